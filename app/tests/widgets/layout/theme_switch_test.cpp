// A theme switch recolours what is already built: a page shown while the theme button switches the
// theme looks, pixel for pixel, as the same page built in the new theme, in both directions.
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <memory>

#include "app_settings.h"
#include "bridge/core_lib.h"
#include "hidsim_control.h"
#include "shell/root_window.h"
#include "support/demo_app.h"
#include "utilitys/devices/device_list.h"
#include "widgets/common/navigator.h"
#include "widgets/configuration/advanced_key/advanced_key_page.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

using quvo::app::testing::demoDevice;

// The pixels of two pictures of one size that differ by more than `tolerance` in a channel.
int differingPixels(const QImage& a, const QImage& b, int tolerance = 16) {
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  int out = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance)
        ++out;
    }
  }
  return out;
}

// The picture of `w` as the window shows it.
QImage pictureOf(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

class ThemeSwitch;

// A page of the demo keyboard and the part of it compared: `open` shows the page in the window
// and answers the widget whose picture is compared.
struct SwitchCase {
  const char* name;
  std::function<QWidget*(ThemeSwitch&)> open;
};

struct Direction {
  int from;  // theme mode before the click: 1 light, 2 dark
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const Direction& d, std::ostream* out) { *out << (d.from == 1 ? "light to dark" : "dark to light"); }

class ThemeSwitch : public ::testing::TestWithParam<std::tuple<SwitchCase, Direction>> {
 public:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(quvo::app::testing::startDemoApplicationOnce());
    ASSERT_TRUE(process_events_until([] { return keyboard().has_value(); }, 20s));
  }

  static std::optional<QuvoDevice> keyboard() { return demoDevice("Quvo K75 Keyboard"); }


  // The keyboard marked as having unsaved changes: its card and the Save button show the mark.
  static void markUnsaved() {
    auto unsaved = DeviceList::hasUnsavedChanges().value().value_or(std::set<u128>{});
    unsaved.insert(keyboard()->uuid());
    DeviceList::hasUnsavedChanges().set(unsaved);
  }

  static DeviceCard* card(QWidget* window, const QString& product) {
    if (window == nullptr) return nullptr;
    for (DeviceCard* c : window->findChildren<DeviceCard*>()) {
      auto* name = c->findChild<QLabel*>("productName");
      if (name && name->text() == product && !c->isLoading()) return c;
    }
    return nullptr;
  }

  void TearDown() override {
    window_.reset();
    DeviceList::hasUnsavedChanges().set(std::set<u128>{});
    QCoreApplication::processEvents();
  }

  void openWindow(int mode) {
    window_.reset();
    AppSettings::darkMode = mode;
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(1200, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  Navigator* navigator() const { return window_->findChild<Navigator*>(); }
  DeviceConfiguration* host() const { return qobject_cast<DeviceConfiguration*>(navigator()->top()); }

  DeviceCard* keyboardCard() {
    DeviceCard* c = nullptr;
    EXPECT_TRUE(process_events_until([&] { return (c = card(window_.get(), "Quvo K75 Keyboard")) != nullptr; }, 30s));
    return c;
  }

  // Opens the keyboard's host on `page` and answers the page.
  QWidget* openPage(ConfigPage page) {
    DeviceCard* c = keyboardCard();
    if (c == nullptr) return nullptr;
    QTest::mouseClick(c->findChild<QPushButton*>("mainButton"), Qt::LeftButton);
    if (!process_events_until([&] { return host() != nullptr && host()->loaded(); }, 20s)) return nullptr;
    QToolButton* entry = host()->sideMenu()->entry(page);
    if (entry == nullptr) return nullptr;
    QTest::mouseClick(entry, Qt::LeftButton);
    if (!process_events_until([&] { return host()->pageWidget() && host()->selectedPage() == page; }, 10s)) return nullptr;
    QWidget* shown = host()->pageWidget();
    process_events_until([&] {
      for (QProgressBar* bar : shown->findChildren<QProgressBar*>()) {
        if (bar->isVisible() && bar->maximum() == 0) return false;
      }
      return true;
    }, 15s);
    return shown;
  }

  // Waits for `name` below the page, until the page has stopped making it anew (pages rebuild
  // their parts while they load), and answers it.
  template <class W = QWidget>
  W* partOf(QWidget* page, const QString& name) {
    if (page == nullptr) return nullptr;
    QPointer<QWidget> alive(page);
    W* found = nullptr;
    int same = 0;
    process_events_until([&] {
      if (!alive) return true;
      W* now = page->findChild<W*>(name);
      same = now != nullptr && now == found && now->isVisible() ? same + 1 : 0;
      found = now;
      QTest::qWait(50);
      return same >= 5;
    }, 15s);
    return alive && same >= 5 ? found : nullptr;
  }

  // The picture of `w` once it stops changing (pages settle their layout and load their contents
  // over a few turns of the event loop); the keyboard focus is taken away first, so no caret blinks.
  QImage settledPicture(QWidget* w) {
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    QPointer<QWidget> alive(w);
    QImage last;
    QImage now = pictureOf(w);
    int same = 0;
    process_events_until([&] {
      last = now;
      QTest::qWait(50);
      if (!alive) return true;
      now = pictureOf(w);
      same = last == now ? same + 1 : 0;
      return same >= 3;
    }, 10s);
    return now;
  }

  void clickThemeButton() {
    QToolButton* button = nullptr;
    for (QToolButton* b : window_->findChildren<QToolButton*>("themeButton")) {
      if (b->isVisible()) button = b;
    }
    ASSERT_NE(button, nullptr);
    const int before = AppSettings::darkMode;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(AppSettings::darkMode, (before + 1) % 3);
  }

  std::unique_ptr<QuvoDriverApp> window_;
};

// Where a failing case leaves its pictures (the folder of QUVO_SCREENSHOT_DIR, else a temporary one).
QString pictureFolder() {
  if (const char* folder = std::getenv("QUVO_SCREENSHOT_DIR")) return QString::fromLocal8Bit(folder);
  static QTemporaryDir kept;
  kept.setAutoRemove(false);
  return kept.path();
}

TEST_P(ThemeSwitch, APageShownDuringTheSwitchLooksAsOneBuiltInTheNewTheme) {
  const auto& [shown, direction] = GetParam();
  markUnsaved();
  ASSERT_NO_FATAL_FAILURE(openWindow(direction.from));
  QPointer<QWidget> part = shown.open(*this);
  ASSERT_NE(part, nullptr) << shown.name;
  settledPicture(part);
  ASSERT_NO_FATAL_FAILURE(clickThemeButton());
  const bool dark = QuvoDriverApp::theme().value()->dark;
  ASSERT_NE(dark, direction.from == 2) << "the click switched the theme";
  QApplication::processEvents();
  ASSERT_FALSE(part.isNull()) << shown.name << " was made anew: the switch recolours what is built";
  const QImage switched = settledPicture(part);
  ASSERT_FALSE(part.isNull()) << shown.name << " was made anew: the switch recolours what is built";

  // The same page built in the theme the click put in force (mode 0 follows the platform: light).
  const int mode = AppSettings::darkMode;
  ASSERT_NO_FATAL_FAILURE(openWindow(mode));
  ASSERT_EQ(QuvoDriverApp::theme().value()->dark, dark);
  QWidget* fresh = shown.open(*this);
  ASSERT_NE(fresh, nullptr) << shown.name;
  const QImage built = settledPicture(fresh);

  const int differing = differingPixels(switched, built);
  // A few pixels of smoothing may differ; a colour kept from the old theme covers whole areas.
  EXPECT_LE(differing, 40) << shown.name << ": " << differing << " pixels keep the theme before the switch";
  if (differing > 40) {
    const QString base = QString("%1/switch-%2-%3").arg(pictureFolder(), QString(shown.name)).arg(direction.from);
    switched.save(base + "-switched.png");
    built.save(base + "-built.png");
    ADD_FAILURE() << "pictures: " << base.toStdString() << "-{switched,built}.png";
  }
}

const SwitchCase kCases[] = {
    {"welcomeCard", [](ThemeSwitch& t) -> QWidget* { return t.keyboardCard(); }},
    {"sideMenu",
     [](ThemeSwitch& t) -> QWidget* { return t.openPage(ConfigPage::keyConfig) ? t.host()->sideMenu() : nullptr; }},
    {"advancedKeyMenu",
     [](ThemeSwitch& t) { return t.partOf(t.openPage(ConfigPage::advancedKey), "AdvancedKeyMenu"); }},
    {"advancedKeyList",
     [](ThemeSwitch& t) { return t.partOf(t.openPage(ConfigPage::advancedKey), "AdvancedKeyList"); }},
    {"advancedKeyEntry",
     [](ThemeSwitch& t) -> QWidget* {
       QWidget* page = t.openPage(ConfigPage::advancedKey);
       auto* mt = t.partOf<QPushButton>(page, "kindMT");
       if (mt == nullptr) return nullptr;
       QTest::mouseClick(mt, Qt::LeftButton);
       return t.partOf(page, "AdvancedKeyMTEntry");
     }},
    {"gamepadPalette", [](ThemeSwitch& t) { return t.partOf(t.openPage(ConfigPage::gamepadConfig), "gamepadPalette"); }},
    {"scriptEditor", [](ThemeSwitch& t) { return t.partOf(t.openPage(ConfigPage::script), "ScriptEditor"); }},
};

INSTANTIATE_TEST_SUITE_P(Pages, ThemeSwitch,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(Direction{1}, Direction{2})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param).from == 1 ? "LightToDark" : "DarkToLight");
                         });

}  // namespace
