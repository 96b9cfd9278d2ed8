// The application as a user drives it, on the demo keyboard of `make run`: theme and language
// switches with a device page open, every page's texts in every language, a translation file that
// cannot be used, a settings store that cannot be written, and quitting with the Screen page open.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "app_settings.h"
#include "hidsim_control.h"
#include "l10n/app_l10n.h"
#include "l10n/custom_translations.h"
#include "l10n/l10n_scope.h"
#include "shell/exit_guard.h"
#include "shell/root_window.h"
#include "themes.h"
#include "utilitys/devices/device_list.h"
#include "widgets/common/navigator.h"
#include "widgets/common/popups.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/settings_page.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;
using l10n::Language;

namespace {

template <class T>
T await(const Future<T>& future) {
  if (!future.waitFor(10s)) throw std::runtime_error("no answer in time");
  return future.result();
}

std::optional<QuvoDevice> byName(const QString& name) {
  for (const QuvoDevice& d : DeviceList::devices().value().value_or(std::vector<QuvoDevice>{})) {
    if (d.getProductName() == name) return d;
  }
  return std::nullopt;
}

constexpr const char* kKeyboard = "Quvo K75 Keyboard";

void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Runs `answer` on the next popup or modal dialog once it is shown (menus and dialogs run event
// loops of their own).
void answerNext(std::function<bool(QWidget*)> answer) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    QWidget* shown = QApplication::activePopupWidget();
    if (shown == nullptr) shown = QApplication::activeModalWidget();
    if (shown == nullptr || !shown->isVisible()) return;
    if (!answer(shown)) return;
    timer->stop();
    timer->deleteLater();
  });
  timer->start(10);
}

void clearSnack() {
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
    settingsDir_ = new QTemporaryDir;
    useStore(settingsDir_->filePath("settings.ini"));
    ASSERT_TRUE(CoreLib::instance().init().waitFor(20s));
    AppSettings::init();
    ASSERT_TRUE(DeviceList::init().waitFor(10s));
    const char* profile = std::getenv("QUVO_DEMO_PROFILE");
    ASSERT_NE(profile, nullptr);
    hidsim::load_profile(profile);
    ASSERT_TRUE(process_events_until([] { return byName(kKeyboard).has_value(); }, 10s));
    static StateListenerPtr<std::set<u128>> follower = followUnsavedChanges(DeviceList::hasUnsavedChanges());
  }

  static void useStore(const QString& path) {
    AppSettings::setStore(std::make_unique<QSettings>(path, QSettings::IniFormat));
  }

  void SetUp() override {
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
  }

  Navigator* navigator() const { return window_->findChild<Navigator*>(); }
  DeviceConfiguration* host() const { return qobject_cast<DeviceConfiguration*>(navigator()->top()); }

  // The keyboard's card pressed on the welcome page: its host opens and has read the device.
  DeviceConfiguration* openKeyboard() {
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
    QWidget* top = navigator()->top();
    auto* button = top->findChild<QToolButton*>("languageButton");
    ASSERT_NE(button, nullptr);
    answerNext([label](QWidget* shown) {
      auto* menu = qobject_cast<QMenu*>(shown);
      if (menu == nullptr) return false;
      for (QAction* action : menu->actions()) {
        if (action->text() == label) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      }
      return true;
    });
    QTest::mouseClick(button, Qt::LeftButton);
  }

  static QTemporaryDir* settingsDir_;
  std::unique_ptr<QuvoDriverApp> window_;
};

QTemporaryDir* ShellPages::settingsDir_ = nullptr;

// ---- Theme and language switches with a page open -----------------------------------------------

TEST_F(ShellPages, ThemeAndLanguageSwitchesKeepTheOpenDeviceAndPage) {
  struct Switch {
    const char* name;
    std::function<void(ShellPages&)> run;
    // What the switch changed, once it has been shown.
    std::function<bool(ShellPages&)> shown;
  };
  const auto textsNow = [](ShellPages& t) { return l10n::AppL10n::of(t.window_.get()); };
  const std::vector<Switch> switches = {
      {"theme button",
       [](ShellPages& t) { click(t.navigator()->top()->findChild<QToolButton*>("themeButton")); },
       [](ShellPages& t) { return t.window_->palette().color(QPalette::Window) == Themes::darkMode().palette.color(QPalette::Window); }},
      {"theme button again",
       [](ShellPages& t) { click(t.navigator()->top()->findChild<QToolButton*>("themeButton")); },
       [](ShellPages& t) { return AppSettings::darkMode == 0; }},
      {"Русский", [](ShellPages& t) { t.chooseLanguage("Русский"); },
       [textsNow](ShellPages& t) {
         auto* save = t.host()->sideMenu() ? t.host()->sideMenu()->saveButton() : nullptr;
         return t.window_->l10nScope()->language() == Language::ru && save != nullptr &&
                save->text().contains(textsNow(t).save());
       }},
      {"中文", [](ShellPages& t) { t.chooseLanguage("中文"); },
       [](ShellPages& t) { return t.window_->l10nScope()->language() == Language::zh; }},
      {"English", [](ShellPages& t) { t.chooseLanguage("English"); },
       [](ShellPages& t) { return t.window_->l10nScope()->language() == Language::en; }},
  };

  DeviceConfiguration* opened = openKeyboard();
  ASSERT_NE(opened, nullptr);
  const u128 device = opened->device().uuid();
  for (ConfigPage page : {ConfigPage::lightConfig, ConfigPage::screenConfig}) {
    ASSERT_NE(showPage(page), nullptr);
    for (const Switch& s : switches) {
      const int before = window_->refreshCount();
      s.run(*this);
      EXPECT_TRUE(process_events_until([&] { return s.shown(*this); }, 10s)) << s.name;
      // Whatever the switch rebuilt has been rebuilt.
      process_events_until([&] { return window_->refreshCount() >= before; }, 2s);
      QTest::qWait(50);
      ASSERT_NE(host(), nullptr) << s.name << ": the host is still open";
      EXPECT_EQ(host(), opened) << s.name << ": the same host";
      EXPECT_EQ(host()->device().uuid(), device) << s.name;
      EXPECT_EQ(host()->selectedPage(), page) << s.name;
      EXPECT_TRUE(process_events_until([&] { return host()->pageWidget() != nullptr && host()->pageWidget()->isVisible(); }, 10s))
          << s.name << ": the page is shown";
    }
  }

  // The settings page over the host: a seed colour typed in, Translation Mode on and off, Clear All.
  click(host()->findChild<QToolButton*>("settingsButton"));
  ASSERT_TRUE(process_events_until([&] { return qobject_cast<AppSettingsPage*>(navigator()->top()) != nullptr; }, 5s));
  auto* settings = qobject_cast<AppSettingsPage*>(navigator()->top());
  auto* seed = settings->findChild<QWidget*>("colorSeed")->findChild<QLineEdit*>();
  ASSERT_NE(seed, nullptr);
  seed->setFocus();
  seed->selectAll();
  QTest::keyClicks(seed, "#FF0000");
  QTest::keyClick(seed, Qt::Key_Return);
  EXPECT_TRUE(process_events_until([&] { return Themes::primaryColor().rgb() == QColor(0xFF, 0, 0).rgb(); }, 5s));
  for (int i = 0; i < 2; ++i) {
    auto* l10nSwitch = navigator()->top()->findChild<QCheckBox*>("enableL10nDev");
    ASSERT_NE(l10nSwitch, nullptr);
    const bool was = AppSettings::enableL10nDev;
    click(l10nSwitch);
    EXPECT_TRUE(process_events_until([&] { return AppSettings::enableL10nDev != was; }, 5s));
    QTest::qWait(50);
    EXPECT_EQ(navigator()->top(), settings) << "the settings page stays open";
  }
  click(navigator()->top()->findChild<QPushButton*>("clearAll"));
  EXPECT_TRUE(process_events_until([&] { return Themes::primaryColor().rgb() == QColor(0x21, 0x96, 0xF3).rgb(); }, 5s));
  QTest::qWait(50);
  EXPECT_EQ(navigator()->top(), settings);
  click(settings->findChild<QToolButton*>("back"));
  ASSERT_TRUE(process_events_until([&] { return host() != nullptr; }, 5s));
  EXPECT_EQ(host(), opened);
  EXPECT_EQ(host()->selectedPage(), ConfigPage::screenConfig);
  AppSettings::useSpeedNotification = false;
  AppSettings::firmwareServer = "http://127.0.0.1:1/";

  // Back on the welcome page, which reads its texts again: the device's card is there.
  click(host()->findChild<QToolButton*>("back"));
  EXPECT_TRUE(process_events_until([&] { return window_->findChildren<DeviceCard*>().size() >= 1; }, 10s));
}

// ---- Every text that has a translation shows it ------------------------------------------------

// Every text a user reads on `root`: labels, buttons, tabs, group titles, combo items.
QStringList shownTexts(QWidget* root) {
  QStringList texts;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root)) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << QString(button->text()).replace("&&", "&");
    if (auto* group = qobject_cast<QGroupBox*>(w)) texts << group->title();
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    }
  }
  for (QString& t : texts) t = t.trimmed();
  return texts;
}

TEST_F(ShellPages, EveryPageShowsTheTranslationOfEveryTextThatHasOne) {
  ASSERT_NE(openKeyboard(), nullptr);
  std::vector<ConfigPage> pages;
  for (int p = 0; p <= static_cast<int>(ConfigPage::osServiceCfg); ++p) {
    if (host()->sideMenu()->entry(static_cast<ConfigPage>(p)) != nullptr) pages.push_back(static_cast<ConfigPage>(p));
  }
  ASSERT_GE(pages.size(), 10u);
  const std::pair<Language, const char*> languages[] = {
      {Language::es, "Español"}, {Language::ru, "Русский"}, {Language::vi, "Tiếng Việt"}, {Language::zh, "中文"}};
  for (const auto& [language, label] : languages) {
    chooseLanguage(label);
    ASSERT_TRUE(process_events_until([&, language = language] { return window_->l10nScope()->language() == language; }, 10s));
    // English texts that this language words otherwise.
    std::map<QString, std::string> untranslated;
    for (l10n::TextKey key : l10n::allTextKeys()) {
      const QString english = QString::fromUtf8(l10n::englishText(key));
      const QString own = QString::fromUtf8(l10n::tableText(language, key));
      if (own != english && !english.trimmed().isEmpty()) untranslated[english.trimmed()] = std::string(l10n::keyName(key));
    }
    const l10n::AppL10n texts = l10n::AppL10n::of(window_.get());
    for (ConfigPage page : pages) {
      QWidget* shown = showPage(page);
      ASSERT_NE(shown, nullptr) << label << " page " << int(page);
      // Loaded: nothing says "Loading..." any more (some pages wait for the device).
      process_events_until([&] { return !shownTexts(host()).contains(texts.loading()); }, 5s);
      QTest::qWait(100);
      for (const QString& text : shownTexts(host())) {
        const auto found = untranslated.find(text);
        EXPECT_TRUE(found == untranslated.end())
            << label << ", page " << shown->objectName().toStdString() << ": \"" << text.toStdString()
            << "\" is the English text of " << (found != untranslated.end() ? found->second : "");
      }
    }
  }
}

// ---- Failures that are messages -----------------------------------------------------------------

TEST_F(ShellPages, ATranslationFileThatCannotBeUsedIsAMessage) {
  AppSettings::enableL10nDev = true;
  window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
  window_->show();
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {{"not UTF-8", QByteArray("{\"cancel\": \"\xC3\x28\"}")},
                        {"not JSON", QByteArray("{\"cancel\": ")},
                        {"not an object", QByteArray("[1, 2]")}};
  for (const Case& c : cases) {
    const QString path = dir.filePath(QString(c.name).replace(' ', '_') + ".arb");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    file.close();
    l10n::chooseTranslationFile = [path](QWidget*) { return path; };
    clearSnack();
    auto* load = window_->findChild<QPushButton*>("l10nLoad");
    ASSERT_NE(load, nullptr);
    click(load);
    EXPECT_TRUE(process_events_until([] { return SnackBar::current().value_or("").contains("translation file"); }, 5s))
        << c.name;
    EXPECT_TRUE(window_->isVisible());
  }
  l10n::chooseTranslationFile = [](QWidget*) { return QString(); };
  click(window_->findChild<QPushButton*>("l10nLoad"));  // cancelled: nothing
  AppSettings::enableL10nDev = false;
}

TEST_F(ShellPages, AnUnwritableSettingsStoreIsAMessageAndTheValueStaysInForce) {
  QTemporaryDir dir;
  QFile blocker(dir.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A store below a plain file can never be written, whoever runs the test.
  useStore(dir.filePath("blocker/settings.ini"));
  auto message = [] { return SnackBar::current().value_or(""); };
  clearSnack();

  click(window_->findChild<QToolButton*>("themeButton"));
  EXPECT_TRUE(process_events_until([&] { return message().contains("could not be saved"); }, 5s));
  EXPECT_EQ(AppSettings::darkMode, 2) << "the new mode is in force";

  click(window_->findChild<QToolButton*>("settingsButton"));
  ASSERT_TRUE(process_events_until([&] { return qobject_cast<AppSettingsPage*>(navigator()->top()) != nullptr; }, 5s));
  struct Row {
    const char* name;
    std::function<bool()> inForce;
  };
  const bool speed = AppSettings::useSpeedNotification;
  const Row rows[] = {{"enableL10nDev", [] { return AppSettings::enableL10nDev; }},
                      {"useSpeedNotification", [speed] { return AppSettings::useSpeedNotification != speed; }}};
  for (const Row& row : rows) {
    clearSnack();
    auto* toggle = navigator()->top()->findChild<QCheckBox*>(row.name);
    ASSERT_NE(toggle, nullptr) << row.name;
    click(toggle);
    EXPECT_TRUE(process_events_until([&] { return message().contains("could not be saved"); }, 5s)) << row.name;
    EXPECT_TRUE(row.inForce()) << row.name;
  }
  clearSnack();
  AppSettings::colorSeed = 0xFF00FF00;
  click(navigator()->top()->findChild<QPushButton*>("clearAll"));
  EXPECT_TRUE(process_events_until([&] { return message().contains("could not be saved"); }, 5s));
  EXPECT_EQ(AppSettings::colorSeed, AppSettings::kDefaultColorSeed) << "the defaults are in force";
  EXPECT_FALSE(AppSettings::enableL10nDev);
  EXPECT_TRUE(process_events_until([&] { return navigator()->top()->findChild<QCheckBox*>("enableL10nDev") != nullptr; }, 5s))
      << "the page goes on";
  useStore(settingsDir_->filePath("settings.ini"));
}

// ---- Quitting with the Screen page open ---------------------------------------------------------

// The keyboard's lcd_timeout as the device holds it.
int storedLcdTimeout(const QuvoDevice& keyboard) {
  const auto options = await(keyboard.getOptionalBytes());
  return options ? options->lcdTimeout().value_or(-1) : -1;
}

TEST_F(ShellPages, EveryWayOfQuittingPutsTheScreenTimeoutBack) {
  const QuvoDevice keyboard = *byName(kKeyboard);
  const int stored = storedLcdTimeout(keyboard);
  ASSERT_NE(stored, 255);
  struct Way {
    const char* name;
    bool unsaved;
    std::function<void(ShellPages&)> quit;
  };
  const Way ways[] = {
      {"window closed", false, [](ShellPages& t) { t.window_->close(); }},
      {"exit dialog confirmed", true,
       [](ShellPages& t) {
         answerNext([](QWidget* shown) {
           auto* confirm = shown->findChild<QPushButton*>("confirm");
           if (confirm == nullptr) return false;
           QTest::mouseClick(confirm, Qt::LeftButton);
           return true;
         });
         t.window_->close();
       }},
      {"the application's quit", true,
       [](ShellPages& t) {
         answerNext([](QWidget* shown) {
           auto* confirm = shown->findChild<QPushButton*>("confirm");
           if (confirm == nullptr) return false;
           QTest::mouseClick(confirm, Qt::LeftButton);
           return true;
         });
         QCoreApplication::quit();
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    if (!window_) SetUp();
    ASSERT_NE(openKeyboard(), nullptr);
    if (way.unsaved) {
      // An edit on another page: the device's name.
      ASSERT_NE(showPage(ConfigPage::keyConfig), nullptr);
      host()->renameDevice(byName(kKeyboard)->getProductName().value_or("K75"));
      ASSERT_TRUE(process_events_until([] { return isBeforeLeaveHooked(); }, 5s));
    }
    ASSERT_NE(showPage(ConfigPage::screenConfig), nullptr);
    ASSERT_TRUE(process_events_until([&] { return storedLcdTimeout(keyboard) == 255; }, 10s)) << "the page forces the main screen";
    QTest::qWait(2300);  // a tick of the page's timer has sent 255 again
    // As at start-up (last, as it ends the device list): the list is let go when the application
    // quits, before the pages are.
    QMetaObject::Connection disposed;
    if (&way == &ways[std::size(ways) - 1]) {
      disposed = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { DeviceList::dispose(); });
    }
    bool quitAsked = false;
    QTimer::singleShot(0, [&] {
      quitAsked = true;
      way.quit(*this);
    });
    QApplication::exec();
    QObject::disconnect(disposed);
    EXPECT_TRUE(quitAsked);
    TearDown();
    EXPECT_EQ(storedLcdTimeout(keyboard), stored) << "the device holds its own time-out again";
  }
}

}  // namespace
