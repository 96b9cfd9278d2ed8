// The whole start-up against the real library and a simulated device.
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_settings.h"
#include "base/console.h"
#include "shell/exit_guard.h"
#include "shell/lifecycle.h"
#include "shell/startup.h"
#include "themes.h"
#include "bridge/modules.h"
#include "firmware_model.h"
#include "hidsim_control.h"

using namespace quvo::app;
namespace hidsim = quvo::hidsim;

namespace {

// Processes events until `done` answers true (asked once per round) or 10 s passed.
template <class F>
bool spinUntil(F done) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    // A round spends at most about 10 ms on events before asking, so even a condition that already
    // holds is asked after one round.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (done()) return true;
    // The clock is read after the condition, so one met in the last round still counts.
    if (clock.elapsed() >= 10000) return false;
  }
}

// The newline keeps a longer line that merely begins with the text from matching; a missing line
// gives npos.
std::size_t lineAt(const std::string& console, const std::string& line) { return console.find(line + "\n"); }

}  // namespace

TEST(AppStartup, ReachesTheRootWindowWithTheLibraryLogOnTheConsole) {
  int argc = 1;
  char name[] = "app_startup_test";
  char* argv[] = {name, nullptr};
  auto* application = new QApplication(argc, argv);  // kept: library threads may still post
  (void)application;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Set before the start-up, which loads the settings and writes their defaults into this store.
  AppSettings::setStore(std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat));

  // The device is there before the start-up, so the subscription below has a connection to report.
  hidsim::DeviceSpec spec;
  spec.serial_number = "QSIM-START";
  hidsim::InterfaceSpec iface;
  iface.report_descriptor = hidsim::descriptors::protocol_21();
  spec.interfaces.push_back(iface);
  const hidsim::DeviceId sim = hidsim::add_device(spec);
  hidsim::FirmwareModel firmware(sim);

  StateData<std::set<int>> unsaved(std::set<int>{});
  std::vector<std::string> deviceListCalls;
  // Declared outside the callback that fills it, so that the following lasts until it is cancelled
  // at the end.
  StateListenerPtr<std::set<int>> follower;
  StartupOptions options;
  // The two device list callbacks only record their calls, so their number and order can be
  // compared.
  options.initDeviceList = [&] { deviceListCalls.push_back("init"); };
  options.disposeDeviceList = [&] { deviceListCalls.push_back("dispose"); };
  options.followUnsavedChanges = [&] { follower = followUnsavedChanges(unsaved); };

  // Capturing begins before the start-up so that its first line is included.
  testing::internal::CaptureStdout();
  StartupOutcome outcome = startApplication(options);
  // A library call that logs: its lines arrive on the console behind the library's prefix.
  std::vector<std::pair<u128, bool>> connections;
  device::subConnectionChanged(utility::createSafeCallbackU128Bool([&](u128 id, bool connected) {
    connections.emplace_back(id, connected);
    return true;
  }));
  // Goes through the message handler in force after the start-up, which prints it as a Native
  // warning.
  qWarning("toolkit %s", "message");
  // Library lines reach the console through the user-interface thread: read what was printed
  // until the subscription's line is there.
  const std::string forwarded = std::string(kCoreLogPrefix) + "sub_connection_changed called";
  std::string console;
  // Reading the captured text ends the capture, so each round adds it to the console text and
  // starts another. The connection and the log line may arrive in either order; both are awaited.
  const bool arrived = spinUntil([&] {
    console += testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return !connections.empty() && console.find(forwarded) != std::string::npos;
  });
  // Ends the capture that the last round left open and adds what it holds.
  console += testing::internal::GetCapturedStdout();

  ASSERT_EQ(outcome.result, StartupResult::root) << outcome.error.toStdString() << "\n" << console;
  auto* root = qobject_cast<QuvoDriverApp*>(outcome.window.get());
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->isVisible());
  ASSERT_NE(root->page(), nullptr);
  EXPECT_EQ(root->page()->objectName(), "homePlaceholder");

  const std::vector<std::string> steps = {
      "Toolkit bindings initialized.",  "Core library initialized.",
      "Is HID Supported: true",         "devMode is null",
      "App settings initialized.",      "Device list initialized.",
      "App lifecycle manager initialized.", "Windows key data injector initialized if applicable.",
      "BeforeLeave hooks set based on unsaved changes."};
  // The first line may stand at position 0, hence the comparison with "or equal". Other lines may
  // come between the steps; only their order counts.
  std::size_t previous = 0;
  for (const std::string& step : steps) {
    const std::size_t at = lineAt(console, step);
    ASSERT_NE(at, std::string::npos) << step << "\n" << console;
    EXPECT_GE(at, previous) << step << " out of order\n" << console;
    previous = at;
  }
  ASSERT_TRUE(arrived) << console;
  EXPECT_TRUE(connections.front().second);
  EXPECT_NE(console.find("[K/w][Native] toolkit message\n"), std::string::npos) << console;

  // The settings were loaded with their defaults written; the theme mode was applied.
  EXPECT_EQ(AppSettings::asyncPrefs().value("vidPids").toString(), R"({"32905":[]})");
  EXPECT_EQ(AppSettings::asyncPrefs().value("darkMode").toInt(), 0);
  EXPECT_EQ(Themes::primaryColor(), QColor(0x21, 0x96, 0xF3));

  // The exit confirmation follows the set of devices with unsaved changes.
  EXPECT_EQ(deviceListCalls, (std::vector<std::string>{"init"}));
  // The set starts empty, so no hook is expected; filling and emptying it must set and remove the
  // hook without another call.
  EXPECT_FALSE(isBeforeLeaveHooked());
  unsaved.set(std::set<int>{1});
  EXPECT_TRUE(isBeforeLeaveHooked());
  unsaved.set(std::set<int>{});
  EXPECT_FALSE(isBeforeLeaveHooked());

  // Detaching the application clears the device list.
  testing::internal::CaptureStdout();
  // The signal is raised directly, so its handlers have run when the call returns, and the
  // application itself does not quit.
  ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
  const std::string detached = testing::internal::GetCapturedStdout();
  // The whole output is compared, so nothing else may be printed while detaching.
  EXPECT_EQ(detached, "App is being detached, cleaning up DeviceList...\n");
  EXPECT_EQ(deviceListCalls, (std::vector<std::string>{"init", "dispose"}));

  // The follower stops first and the window goes next; a null handler then restores Qt's own, and
  // the store is let go before its directory is removed.
  follower->cancel();
  outcome.window.reset();
  qInstallMessageHandler(nullptr);
  AppSettings::setStore(nullptr);
}
