// The language menu of the app bar opens 100 from the window's left edge and 40 from its top, on
// the welcome page and on the device configuration host, at the window sizes people use. The screen
// is made larger than the windows, so that only the window's edges are in the way.
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "hidsim_control.h"
#include "l10n/l10n_scope.h"
#include "shell/root_window.h"
#include "support/demo_app.h"
#include "utilitys/devices/device_list.h"
#include "widgets/common/navigator.h"
#include "widgets/device/device_configuration_model.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/welcome_page.h"

namespace quvo::app {
namespace {

using namespace std::chrono_literals;

struct Case {
  QSize window;
  bool onHost;  // the configuration host's app bar, else the welcome page's
};

class LanguageMenuWindow : public ::testing::Test {
 protected:
  // Once for both suites of this file.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() != nullptr) return;
    static QTemporaryDir dir;
    QFile config(dir.filePath("screen.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1920, "height": 1200,
                                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toLocal8Bit());
    static std::vector<hidsim::DeviceId> devices;
    ASSERT_NO_FATAL_FAILURE(testing::startDemoApplication(dir.filePath("settings.ini"), devices));
  }

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(showWindow({1200, 800})); }
  void showWindow(QSize size) {
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(size);
    window_->move(100, 60);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_EQ(window_->size(), size);
  }
  void TearDown() override {
    window_.reset();
    QCoreApplication::processEvents();
  }

  // A click where the pointer is: the window passes it to the control under it.
  void clickAt(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible());
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window_.get(), widget->rect().center()));
  }

  // The shown language button of the page on top (the pages below keep their own).
  QToolButton* languageButton() {
    QToolButton* found = nullptr;
    process_events_until([&] {
      found = nullptr;
      for (auto* w : window_->findChild<Navigator*>()->top()->findChildren<QToolButton*>("languageButton")) {
        if (w->isVisible()) found = w;
      }
      return found != nullptr;
    }, 20s);
    return found;
  }

  void openHost() {
    QPushButton* connect = nullptr;
    ASSERT_TRUE(process_events_until([&] {
      for (DeviceCard* card : window_->findChildren<DeviceCard*>()) {
        auto* main = card->findChild<QPushButton*>("mainButton");
        if (card->device().getProductName() == QString("Quvo K75 Keyboard") && !card->isLoading() && main &&
            main->isVisible())
          connect = main;
      }
      return connect != nullptr;
    }, 20s));
    ASSERT_NO_FATAL_FAILURE(clickAt(connect));
    auto* navigator = window_->findChild<Navigator*>();
    ASSERT_TRUE(process_events_until([&] { return qobject_cast<DeviceConfiguration*>(navigator->top()) != nullptr; }, 20s));
  }

  // The language menu after a click on the language button (it opens at once); `anchor` gets the
  // button's place on the screen.
  QMenu* openMenu(QRect& anchor) {
    QToolButton* button = languageButton();
    if (button == nullptr) return nullptr;
    anchor = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    clickAt(button);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu != nullptr && menu->isVisible() && menu->objectName() == "languageMenu" ? menu : nullptr;
  }

  std::unique_ptr<QuvoDriverApp> window_;
};

class LanguageMenu : public LanguageMenuWindow, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(showWindow(GetParam().window)); }
};

TEST_P(LanguageMenu, OpensAtItsPlaceInTheWindow) {
  if (GetParam().onHost) {
    ASSERT_NO_FATAL_FAILURE(openHost());
  }
  QRect anchor;
  QPointer<QMenu> menu = openMenu(anchor);
  ASSERT_NE(menu, nullptr) << "no language menu";
  const QRect at = menu->geometry();
  menu->close();

  const QRect window(window_->mapToGlobal(QPoint(0, 0)), window_->size());
  EXPECT_EQ(at.topLeft(), window.topLeft() + QPoint(100, 40));
  EXPECT_TRUE(window.contains(at)) << "inside the window";
  EXPECT_TRUE(process_events_until([&] { return menu.isNull(); }, 5s)) << "a closed menu is deleted";
}

// The five languages under their own names, in the offered order; a choice is the application's
// language.
TEST_F(LanguageMenuWindow, ListsTheFiveUnderTheirOwnNamesAndSetsTheChoice) {
  QRect anchor;
  QPointer<QMenu> menu = openMenu(anchor);
  ASSERT_NE(menu, nullptr) << "no language menu";
  QStringList names;
  for (QAction* action : menu->actions()) names << action->text();
  EXPECT_EQ(names, QStringList({"English", "Español", "Русский", "Tiếng Việt", "中文"}));
  for (QAction* action : menu->actions()) EXPECT_EQ(menu->actionGeometry(action).height(), 48) << action->text().toStdString();
  auto* opening = menu->findChild<QPropertyAnimation*>("opening");
  ASSERT_NE(opening, nullptr) << "the menu opens with an animation";
  EXPECT_EQ(opening->duration(), 200);
  EXPECT_EQ(opening->propertyName(), "windowOpacity");
  EXPECT_TRUE(process_events_until([&] { return menu->windowOpacity() == 1.0; }, 5s)) << "fully shown once opened";
  QAction* vietnamese = menu->actions().value(3);
  ASSERT_NE(vietnamese, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(vietnamese).center());
  EXPECT_TRUE(process_events_until([&] {
    return QuvoDriverApp::locale().value() == l10n::Language::vi && window_->l10nScope()->language() == l10n::Language::vi;
  }, 10s));
  QuvoDriverApp::setLocate(l10n::Language::en);
}

// The host rebuilds its bar when it has loaded or changes its layout: an open menu stays open and
// still changes the language.
TEST_F(LanguageMenuWindow, AnOpenMenuOutlivesARebuildOfTheHostBar) {
  ASSERT_NO_FATAL_FAILURE(openHost());
  QPointer<QToolButton> button = languageButton();
  QRect anchor;
  QPointer<QMenu> menu = openMenu(anchor);
  ASSERT_NE(menu, nullptr) << "no language menu";
  window_->resize(static_cast<int>(kNarrowBelowWidth) - 100, 800);
  ASSERT_TRUE(process_events_until([&] { return button.isNull(); }, 10s)) << "the bar was not rebuilt";
  ASSERT_FALSE(menu.isNull());
  EXPECT_TRUE(menu->isVisible());
  QAction* spanish = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == QString::fromUtf8("Español")) spanish = action;
  }
  ASSERT_NE(spanish, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(spanish).center());
  EXPECT_TRUE(process_events_until([] { return QuvoDriverApp::locale().value() == l10n::Language::es; }, 10s));
  QuvoDriverApp::setLocate(l10n::Language::en);
}

INSTANTIATE_TEST_SUITE_P(WindowSizesAndBars, LanguageMenu,
                         ::testing::Values(Case{{1200, 800}, false}, Case{{1024, 700}, false},
                                           Case{{1200, 800}, true}, Case{{1024, 700}, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::to_string(info.param.window.width()) + "x" +
                                  std::to_string(info.param.window.height()) +
                                  (info.param.onHost ? "Host" : "Welcome");
                         });

}  // namespace
}  // namespace quvo::app
