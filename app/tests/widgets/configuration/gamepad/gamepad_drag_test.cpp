// Dragging a gamepad input of the palette onto a key under a real X server: the test starts Xvfb
// on a free display, shows the page there and moves the pointer with xdotool, so the drag runs
// through QDrag and the X drag-and-drop protocol as it does for a user.
#include <QFile>
#include <QGraphicsItem>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "advanced_input_model.h"
#include "keyboard_model.h"
#include "support/sim_device.h"
#include "widgets/configuration/gamepad/gamepad_config_page.h"
#include "widgets/keyboard/keyboard.h"
#include "widgets/keyboard/keyboard_key.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

// An X server of this test, on the first free display from 140 on. Started before the
// application exists, so with fork and exec rather than QProcess; it ends with this program.
struct Xvfb {
  pid_t pid = -1;
  QString display;
  Xvfb() {
    for (int n = 140 + int(getpid() % 40); n < 400; ++n) {
      if (QFile::exists(QString("/tmp/.X%1-lock").arg(n)) || QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n))) continue;
      const std::string name = ":" + std::to_string(n);
      pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server ends with this program
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 1), dup2(quiet, 2);
        execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid < 0) return;
      const QString socket = QString("/tmp/.X11-unix/X%1").arg(n);
      bool running = true;
      for (int i = 0; i < 400 && running && !QFile::exists(socket); ++i) {
        running = waitpid(pid, nullptr, WNOHANG) == 0;
        usleep(25000);
      }
      if (running && QFile::exists(socket)) {
        display = QString::fromStdString(name);
        return;
      }
      stop();
    }
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

Xvfb& xserver() {
  static Xvfb* x = new Xvfb;  // ends with the program, after the application's last event
  return *x;
}

QPoint centreOf(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

QPoint centreOfKey(Keyboard* keyboard, int key) {
  for (QGraphicsItem* item : keyboard->scene()->items()) {
    auto* cell = dynamic_cast<KeyCellItem*>(item);
    if (cell && cell->cell() && int(cell->cell()->value) == key) {
      const QPoint inView = keyboard->mapFromScene(cell->sceneBoundingRect().center());
      return keyboard->viewport()->mapToGlobal(inView);
    }
  }
  return {-1, -1};
}

class GamepadDrag : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (xserver().display.isEmpty()) return;
    qputenv("DISPLAY", xserver().display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  void SetUp() override {
    if (xserver().display.isEmpty()) GTEST_SKIP() << "Xvfb could not be started";
    test::ensureLibrary();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    sim = std::make_unique<test::SimDevice>("GPD-1", [](hidsim::FirmwareModel& fw) {
      hidsim::KeyboardModel(fw, {});
      hidsim::AdvancedInputModel(fw, {});
      hidsim::Bytes record = *fw.record(0x28, 0);
      record[0] = 2;  // Xbox
      for (std::size_t j = 20; j < 56 && j < record.size(); ++j) record[j] = 255;
      fw.set_record(0x28, 0, record);
      fw.emulate_firmware();
    });
    host = std::make_unique<SingleDeviceHost>(sim->device());
    page = std::make_unique<GamepadConfig>(sim->device(), profile, *host);
    page->resize(1100, 1000);
    page->move(0, 0);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    ASSERT_TRUE(process_events_until([&] {
      return page->model().loadsFinished() >= 2 && !page->model().loading() && !page->model().bindingLoading() &&
             page->keyboard() != nullptr && !page->findChildren<KeyboardKey*>().isEmpty();
    }, 30s));
  }
  void TearDown() override {
    page.reset();
    host.reset();
    sim.reset();
  }

  // Moves the pointer with the button held along a path, in small steps, from another process.
  static void dragWithPointer(QPoint from, QPoint to) {
    QStringList args{"mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.3",
                     "mousedown", "1", "sleep", "0.3"};
    for (int i = 1; i <= 12; ++i) {
      const QPoint at = from + (to - from) * i / 12;
      args << "mousemove" << QString::number(at.x()) << QString::number(at.y()) << "sleep" << "0.08";
    }
    args << "sleep" << "0.4" << "mouseup" << "1";
    QProcess xdotool;
    xdotool.start("xdotool", args);
    ASSERT_TRUE(xdotool.waitForStarted(5000));
    // The event loop runs (the drag's own loop included) until the pointer was let go.
    ASSERT_TRUE(process_events_until([&] { return xdotool.state() == QProcess::NotRunning; }, 30s));
  }

  std::unique_ptr<test::SimDevice> sim;
  std::unique_ptr<SingleDeviceHost> host;
  std::unique_ptr<GamepadConfig> page;
  StateData<int> profile{0};
};

int mapOf(const hidsim::Bytes& record, int input) { return record[20 + std::size_t(input)]; }

TEST_F(GamepadDrag, AnInputDraggedOntoAKeyIsBoundThere) {
  KeyboardKey* tile = nullptr;
  // The palette is laid out after the page's records have loaded.
  ASSERT_TRUE(process_events_until([&] {
    for (KeyboardKey* t : page->findChildren<KeyboardKey*>()) {
      if (t->property("paletteIndex").toInt() == 0 && t->isVisible()) tile = t;
    }
    return tile != nullptr;
  }, 30s));
  const int input = int(page->paletteCells()[0]->value);
  const QPoint target = centreOfKey(page->keyboard(), 7);
  ASSERT_GE(target.x(), 0);
  dragWithPointer(centreOf(tile), target);
  EXPECT_TRUE(process_events_until([&] { return mapOf(*sim->fw->record(0x28, 0), input) == 7; }, 30s))
      << "input " << input << " is on " << mapOf(*sim->fw->record(0x28, 0), input);
  EXPECT_FALSE(page->model().dragging().value().value_or(true)) << "the drag has ended";
}

}  // namespace
