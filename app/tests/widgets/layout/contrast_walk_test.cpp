// What the window shows, measured in its pixels: the welcome page, the settings page and every page
// of the demo keyboard and receiver, each in the light theme and again after the app bar's theme
// button switched the open window to dark, at the two window sizes of a small screen. Every text
// reads at 4.5:1 against its background, every outline and key cap at 3:1, and no key's label is
// cut. The measuring is support/contrast_probe.h.
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "app_settings.h"
#include "bridge/core_lib.h"
#include "hidsim_control.h"
#include "shell/root_window.h"
#include "support/contrast_probe.h"
#include "support/demo_app.h"
#include "support/demo_window.h"
#include "utilitys/devices/device_list.h"
#include "widgets/common/navigator.h"
#include "widgets/configuration/advanced_key/advanced_key_page.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/settings_page.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;

namespace contrast_walk {

using quvo::app::test::ContrastCounts;
using quvo::app::test::ContrastProbe;
using quvo::app::test::ContrastShortfall;

struct Worst {
  ContrastShortfall shortfall;
  std::string firstSeen;  // the page it was first seen on
  int pages = 0;
};

class ContrastWalk : public quvo::app::testing::DemoWindowTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(quvo::app::testing::startDemoApplicationOnce());
  }

  // Until what the page loads has been drawn and the window holds still for a quarter of a second.
  void settle(QWidget* page) { quvo::app::testing::settleWindow(window_.get(), [page] { return page; }); }

  // Measures the window; a shortfall that stays once the window has settled counts.
  void measure(const std::string& where) {
    std::optional<ContrastProbe> probe;
    process_events_until([&] {
      probe.emplace(window_.get());
      return probe->shortfalls().empty();
    }, 2s);
    const std::string theme = dark() ? "dark" : "light";
    counts_[theme] += probe->counts();
    for (const ContrastShortfall& s : probe->shortfalls()) {
      Worst& w = worst_[theme + " " + s.what + " " + s.where];
      if (w.pages == 0 || s.ratio < w.shortfall.ratio) w.shortfall = s;
      if (w.pages++ == 0) w.firstSeen = where;
    }
    if (const char* folder = std::getenv("QUVO_SCREENSHOT_DIR")) {
      QString name = QString::fromStdString(where + " " + theme).replace(QRegularExpression("[^A-Za-z0-9]+"), "-");
      probe->picture().save(QString("%1/contrast-%2-%3.png").arg(folder, name).arg(GetParam().width()));
    }
  }

  // The page as it is, then after the theme button switched the window to dark; back to light.
  void bothThemes(const std::string& where, const std::function<QWidget*()>& page) {
    ASSERT_FALSE(dark()) << where;
    settle(page());
    measure(where);
    auto* button = window_->findChild<QToolButton*>("themeButton");
    for (QToolButton* b : window_->findChildren<QToolButton*>("themeButton")) button = b->isVisible() ? b : button;
    ASSERT_NE(button, nullptr) << where;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return dark(); }, 5s)) << where;
    settle(page());
    measure(where);
    QuvoDriverApp::setThemeMode(1);
    ASSERT_TRUE(process_events_until([&] { return !dark(); }, 5s)) << where;
  }

  // The advanced key page with Mod-Tap chosen and a key picked: its editor.
  void modTapEditor(const std::string& where) {
    auto* advanced = qobject_cast<advanced_key::AdvancedKey*>(host()->pageWidget());
    ASSERT_NE(advanced, nullptr);
    QPushButton* mt = nullptr;
    ASSERT_TRUE(process_events_until([&] { return (mt = advanced->findChild<QPushButton*>("kindMT")) != nullptr; }, 15s));
    QTest::mouseClick(mt, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return advanced->model().sidePanel() == AdvancedKeyModel::Side::entry; }, 5s));
    for (int key = 1; key < 40 && advanced->model().mainPanel() != AdvancedKeyModel::Main::editor; ++key) {
      advanced->clickKey(key);
      QCoreApplication::processEvents();
    }
    ASSERT_TRUE(process_events_until([&] { return advanced->findChild<QWidget*>("AdvancedKeyMT") != nullptr; }, 5s));
    ASSERT_NO_FATAL_FAILURE(bothThemes(where + " mod-tap editor", [this] { return host()->pageWidget(); }));
  }

  void walk(const QString& product) {
    ASSERT_NO_FATAL_FAILURE(openDevice(product));
    for (int p = 0; p <= int(ConfigPage::osServiceCfg); ++p) {
      const ConfigPage page = ConfigPage(p);
      const std::optional<QString> entry = showEntry(page);
      if (!entry) continue;
      const std::string where = product.toStdString() + " " + entry->toStdString();
      ASSERT_NO_FATAL_FAILURE(bothThemes(where, [this] { return host()->pageWidget(); }));
      if (page == ConfigPage::advancedKey) ASSERT_NO_FATAL_FAILURE(modTapEditor(where));
    }
    navigator()->pop();
    process_events_until([&] { return host() == nullptr; }, 10s);
  }

  void report() {
    const QSize size = GetParam();
    for (const auto& [theme, n] : counts_) {
      std::printf("contrast %dx%d %s: %d texts, %d under 4.5:1; %d outlines, %d under 3:1; %d keys, %d under 3:1, "
                  "%d elided\n",
                  size.width(), size.height(), theme.c_str(), n.texts, n.textShortfalls, n.outlines,
                  n.outlineShortfalls, n.keys, n.keyShortfalls, n.elided);
    }
    std::fflush(stdout);
    for (const auto& [key, w] : worst_) {
      ADD_FAILURE() << key.substr(0, key.find(' ')) << " " << w.shortfall.what << " " << w.shortfall.ratio << ":1 (needs "
                    << w.shortfall.needed << ") " << w.shortfall.where << " " << w.shortfall.detail << " on " << w.pages
                    << " views, first " << w.firstSeen;
    }
  }

  std::map<std::string, ContrastCounts> counts_;
  std::map<std::string, Worst> worst_;
};

TEST_P(ContrastWalk, EveryTextOutlineAndKeyReadsInLightAndAfterTheSwitchToDark) {
  ASSERT_NO_FATAL_FAILURE(bothThemes("welcome", [this] { return navigator()->top(); }));
  ASSERT_NO_FATAL_FAILURE(openSettings());
  ASSERT_NO_FATAL_FAILURE(bothThemes("settings", [this] { return navigator()->top(); }));
  navigator()->pop();
  ASSERT_TRUE(process_events_until([&] { return qobject_cast<AppSettingsPage*>(navigator()->top()) == nullptr; }, 10s));
  ASSERT_NO_FATAL_FAILURE(walk("Quvo K75 Keyboard"));
  ASSERT_NO_FATAL_FAILURE(walk("Quvo R1 Receiver"));
  report();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ContrastWalk, ::testing::Values(QSize(1200, 800), QSize(1024, 700)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                           return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

}  // namespace contrast_walk
