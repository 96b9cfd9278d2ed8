// The application window on the demo devices of `make run`, driven as a user does: the
// keyboard's card pressed, side-menu entries clicked, menus and dialogs answered while they run.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "app_settings.h"
#include "hidsim_control.h"
#include "l10n/app_l10n.h"
#include "l10n/custom_translations.h"
#include "l10n/l10n_scope.h"
#include "shell/exit_guard.h"
#include "shell/root_window.h"
#include "support/dialog_answers.h"
#include "themes.h"
#include "utilitys/devices/device_list.h"
#include "widgets/common/navigator.h"
#include "widgets/common/popups.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/keyboard/held_keys.h"
#include "widgets/keyboard/keyboard.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/settings_page.h"
#include "widgets/welcome/welcome_page.h"


namespace quvo::app::test {

using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;
using l10n::Language;


template <class T>
inline T await(const Future<T>& future) {
  if (!future.waitFor(10s)) throw std::runtime_error("no answer in time");
  return future.result();
}

inline std::optional<QuvoDevice> byName(const QString& name) {
  for (const QuvoDevice& d : DeviceList::devices().value().value_or(std::vector<QuvoDevice>{})) {
    if (d.getProductName() == name) return d;
  }
  return std::nullopt;
}

inline constexpr const char* kKeyboard = "Quvo K75 Keyboard";

// The shown one of the widgets of that name below `root` (a rebuilt bar may still be going).
template <class T>
T* shown(QWidget* root, const char* name) {
  for (T* w : root->findChildren<T*>(name)) {
    if (w->isVisible()) return w;
  }
  return nullptr;
}

// The same, waiting for it to be shown: a page or bar being rebuilt shows its controls from the
// event loop.
template <class T>
T* shownSoon(QWidget* root, const char* name) {
  QPointer<QWidget> guarded(root);
  T* found = nullptr;
  process_events_until([&] { return guarded && (found = shown<T>(guarded, name)) != nullptr; }, 10s);
  return found;
}

inline void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

inline void clearSnack() {
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->objectName() == "SnackBar") delete w;
  }
}

class ShellPages : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "shell_pages_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
    // The program's state is made once per test program: a second suite of the same program finds
    // the store, the library and the demo devices of the first.
    if (settingsDir_ != nullptr) return;
    settingsDir_ = new QTemporaryDir;
    useStore(settingsDir_->filePath("settings.ini"));
    ASSERT_TRUE(CoreLib::instance().init().waitFor(20s));
    AppSettings::init();
    ASSERT_TRUE(DeviceList::init().waitFor(10s));
    const char* profile = std::getenv("QUVO_DEMO_PROFILE");
    ASSERT_NE(profile, nullptr);
    demoDevices_ = hidsim::load_profile(profile);
    ASSERT_TRUE(process_events_until([] { return byName(kKeyboard).has_value(); }, 10s));
    static StateListenerPtr<std::set<u128>> follower = followUnsavedChanges(DeviceList::hasUnsavedChanges());
  }

  static void useStore(const QString& path) {
    AppSettings::setStore(std::make_unique<QSettings>(path, QSettings::IniFormat));
  }

  void SetUp() override {
    unanswered_.emplace(failUnansweredDialogs());
    AppSettings::useSpeedNotification = false;
    AppSettings::firmwareServer = "http://127.0.0.1:1/";
    AppSettings::enableL10nDev = false;
    AppSettings::darkMode = 1;
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(1200, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  void TearDown() override {
    // Nothing of this test is left unsaved for the next one.
    DeviceList::hasUnsavedChanges().set(std::set<u128>{});
    window_.reset();
    QuvoDriverApp::setLocate(Language::en);
    l10n::setL10nMode(l10n::L10nMode::original);
    QCoreApplication::processEvents();
    unanswered_.reset();
  }

  Navigator* navigator() const { return window_->findChild<Navigator*>(); }
  DeviceConfiguration* host() const { return qobject_cast<DeviceConfiguration*>(navigator()->top()); }

  // The Connect button of the keyboard's card on the welcome page, once the card has loaded.
  QPushButton* keyboardConnect() {
    const QuvoDevice keyboard = *byName(kKeyboard);
    QPushButton* connect = nullptr;
    process_events_until([&] {
      for (DeviceCard* card : window_->findChildren<DeviceCard*>()) {
        auto* main = card->findChild<QPushButton*>("mainButton");
        if (card->device().uuid() == keyboard.uuid() && !card->isLoading() && main != nullptr && main->isVisible())
          connect = main;
      }
      return connect != nullptr;
    }, 15s);
    return connect;
  }

  // The keyboard's card pressed on the welcome page: its host opens and has read the device.
  DeviceConfiguration* openKeyboard() {
    QPushButton* connect = keyboardConnect();
    if (connect == nullptr) return nullptr;
    QTest::mouseClick(connect, Qt::LeftButton);
    if (!process_events_until([&] { return host() != nullptr && host()->loaded() && host()->sideMenu() != nullptr; }, 15s))
      return nullptr;
    return host();
  }

  // A click on the side-menu entry of `page`; answers the page once it is shown.
  QWidget* showPage(ConfigPage page) {
    QToolButton* entry = host()->sideMenu() != nullptr ? host()->sideMenu()->entry(page) : nullptr;
    if (entry == nullptr) return nullptr;
    QTest::mouseClick(entry, Qt::LeftButton);
    process_events_until([&] {
      return host()->selectedPage() == page && host()->pageWidget() != nullptr && host()->pageWidget()->isVisible();
    }, 10s);
    return host()->pageWidget();
  }

  // The language menu of the app bar shown on top, and `language` chosen in it with the mouse.
  void chooseLanguage(const QString& label) {
    // A language change rebuilds the bar: its button shows again from the event loop.
    QToolButton* button = nullptr;
    process_events_until([&] { return (button = shown<QToolButton>(navigator()->top(), "languageButton")) != nullptr; }, 10s);
    ASSERT_NE(button, nullptr);
    const Answering choosing = answerNext([label](QWidget* shown) {
      auto* menu = qobject_cast<QMenu*>(shown);
      if (menu == nullptr) return false;
      for (QAction* action : menu->actions()) {
        if (action->text() == label) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      }
      return true;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // The menu pops up beside the button: the answer is given from the events that follow.
    ASSERT_TRUE(process_events_until([&] { return choosing.closed(); }, 10s))
        << "the language menu was not shown, or not closed by the choice of " << label.toStdString();
  }

  // The page the host shows, as a `Page`; none when it shows another.
  template <class Page>
  Page* page() const {
    return host() ? qobject_cast<Page*>(host()->pageWidget()) : nullptr;
  }

  // Another language chosen; answers the page made anew in it once `ready` holds for it (none
  // when the old page stayed).
  template <class Page>
  Page* switchLanguage(Page* before, const std::function<bool(Page*)>& ready, const QString& language = "Español") {
    const QPointer<Page> old(before);  // a new page may take the old one's address
    chooseLanguage(language);
    Page* now = nullptr;
    process_events_until([&] {
      now = page<Page>();
      return now != nullptr && old.isNull() && now->isVisible() && ready(now);
    }, 15s);
    return old.isNull() ? now : nullptr;
  }

  // The cells of these values picked as a user does: a click, then Ctrl and a click on each
  // further one.
  static void pick(Keyboard* view, const std::vector<int>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      ctrlKeyHeld = i > 0;
      for (const KeyCellPtr& c : view->keyLayouts())
        if ((*c->value())->value == values[i]) view->clickCell(*c->value());
    }
    ctrlKeyHeld = false;
  }

  // The demo profile's devices, in the profile's order: the keyboard first.
  static inline std::vector<hidsim::DeviceId> demoDevices_;
  static inline QTemporaryDir* settingsDir_ = nullptr;
  std::unique_ptr<QuvoDriverApp> window_;
  // A dialog that the test does not answer fails it instead of holding it.
  std::optional<Answering> unanswered_;
};


}  // namespace quvo::app::test
