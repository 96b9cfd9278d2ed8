// The application as a user drives it, on the demo keyboard of `make run`: theme and language
// switches with a device page open, a translation file that cannot be used, a settings store that
// cannot be written, and quitting with the Screen page open.
#include "shell/app_window_fixture.h"

using namespace quvo::app;
using namespace quvo::app::test;

namespace {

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
       [](ShellPages& t) { click(shownSoon<QToolButton>(t.navigator()->top(), "themeButton")); },
       [](ShellPages& t) { return t.window_->palette().color(QPalette::Window) == Themes::darkMode().palette.color(QPalette::Window); }},
      {"theme button again",
       [](ShellPages& t) { click(shownSoon<QToolButton>(t.navigator()->top(), "themeButton")); },
       [](ShellPages&) { return AppSettings::darkMode == 0; }},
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
    // Each page starts from the light mode: the button steps light, dark, the system's.
    QuvoDriverApp::setThemeMode(1);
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
  click(shownSoon<QToolButton>(host(), "settingsButton"));
  ASSERT_TRUE(process_events_until([&] { return qobject_cast<AppSettingsPage*>(navigator()->top()) != nullptr; }, 5s));
  auto* settings = qobject_cast<AppSettingsPage*>(navigator()->top());
  auto* seed = shownSoon<QWidget>(settings, "colorSeed")->findChild<QLineEdit*>();
  ASSERT_NE(seed, nullptr);
  seed->setFocus();
  seed->selectAll();
  QTest::keyClicks(seed, "#FF0000");
  QTest::keyClick(seed, Qt::Key_Return);
  EXPECT_TRUE(process_events_until([&] { return Themes::primaryColor().rgb() == QColor(0xFF, 0, 0).rgb(); }, 5s));
  for (int i = 0; i < 2; ++i) {
    auto* l10nSwitch = shownSoon<QCheckBox>(navigator()->top(), "enableL10nDev");
    ASSERT_NE(l10nSwitch, nullptr);
    const bool was = AppSettings::enableL10nDev;
    click(l10nSwitch);
    EXPECT_TRUE(process_events_until([&] { return AppSettings::enableL10nDev != was; }, 5s));
    QTest::qWait(50);
    EXPECT_EQ(navigator()->top(), settings) << "the settings page stays open";
  }
  click(shownSoon<QPushButton>(navigator()->top(), "clearAll"));
  EXPECT_TRUE(process_events_until([&] { return Themes::primaryColor().rgb() == QColor(0x21, 0x96, 0xF3).rgb(); }, 5s));
  QTest::qWait(50);
  EXPECT_EQ(navigator()->top(), settings);
  click(shownSoon<QToolButton>(settings, "back"));
  ASSERT_TRUE(process_events_until([&] { return host() != nullptr; }, 5s));
  EXPECT_EQ(host(), opened);
  EXPECT_EQ(host()->selectedPage(), ConfigPage::screenConfig);
  AppSettings::useSpeedNotification = false;
  AppSettings::firmwareServer = "http://127.0.0.1:1/";

  // Back on the welcome page, which reads its texts again: the device's card is there.
  click(shownSoon<QToolButton>(host(), "back"));
  EXPECT_TRUE(process_events_until([&] { return window_->findChildren<DeviceCard*>().size() >= 1; }, 10s));
}

// A language chosen on the welcome page while the keyboard's Connect still waits for the device:
// the start page is made anew in the new language, and the click still opens the host.
TEST_F(ShellPages, ALanguageChosenWhileConnectWaitsStillOpensTheHost) {
  QPushButton* connect = keyboardConnect();
  ASSERT_NE(connect, nullptr);
  QPointer<WelcomePage> startPage = qobject_cast<WelcomePage*>(navigator()->top());
  ASSERT_FALSE(startPage.isNull());
  // The keyboard answers late: its writes are held for a while.
  const std::vector<std::string> paths = hidsim::interface_paths(demoDevices_.at(0));
  for (const std::string& path : paths) hidsim::set_faults(path, {.write_delay = 1500ms});
  QTest::mouseClick(connect, Qt::LeftButton);
  const int before = window_->refreshCount();
  chooseLanguage("Español");
  EXPECT_TRUE(process_events_until([&] {
    return window_->l10nScope()->language() == Language::es && window_->refreshCount() > before;
  }, 10s));
  for (const std::string& path : paths) hidsim::clear_faults(path);
  ASSERT_TRUE(process_events_until([&] { return host() != nullptr && host()->loaded(); }, 20s))
      << "the Connect click was lost";
  EXPECT_EQ(host()->device().uuid(), byName(kKeyboard)->uuid());
  // Back on the start page: it is the new one, in the new language, and its card connects again.
  click(shownSoon<QToolButton>(host(), "back"));
  ASSERT_TRUE(process_events_until([&] {
    return startPage.isNull() && qobject_cast<WelcomePage*>(navigator()->top()) != nullptr;
  }, 10s));
  ASSERT_NE(openKeyboard(), nullptr);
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
    auto* load = shownSoon<QPushButton>(window_.get(), "l10nLoad");
    ASSERT_NE(load, nullptr);
    click(load);
    EXPECT_TRUE(process_events_until([] { return SnackBar::current().value_or("").contains("translation file"); }, 5s))
        << c.name;
    EXPECT_TRUE(window_->isVisible());
  }
  l10n::chooseTranslationFile = [](QWidget*) { return QString(); };
  click(shownSoon<QPushButton>(window_.get(), "l10nLoad"));  // cancelled: nothing
  AppSettings::enableL10nDev = false;
}

// The text-mode button of the translation tools steps original, keyStr, custom and back to
// original, its label showing the mode in force, and every text of the window is read again in it.
TEST_F(ShellPages, TheTextModeButtonStepsTheModesAndEveryTextFollows) {
  AppSettings::enableL10nDev = true;
  l10n::AppL10n::customTranslations().clear();
  window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
  window_->show();
  const QString manual = l10n::AppL10n::of(window_.get()).document_url();
  struct Step {
    const char* label;
    l10n::L10nMode mode;
    QString manualText;  // the manual link of the welcome page
  };
  const Step steps[] = {{"Key", l10n::L10nMode::keyStr, "document_url"},
                        {"Custom", l10n::L10nMode::custom, ""},  // nothing loaded: empty texts
                        {"Original", l10n::L10nMode::original, manual}};
  ASSERT_EQ(l10n::l10nMode(), l10n::L10nMode::original);
  for (const Step& step : steps) {
    const int before = window_->refreshCount();
    click(shownSoon<QPushButton>(window_.get(), "l10nMode"));
    EXPECT_EQ(l10n::l10nMode(), step.mode) << step.label;
    EXPECT_TRUE(process_events_until([&] {
      auto* mode = shown<QPushButton>(window_.get(), "l10nMode");
      auto* link = shown<QPushButton>(window_.get(), "documentButton");
      return window_->refreshCount() > before && mode != nullptr && mode->text() == step.label && link != nullptr &&
             link->text() == step.manualText;
    }, 10s)) << step.label;
  }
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

  click(shownSoon<QToolButton>(window_.get(), "themeButton"));
  EXPECT_TRUE(process_events_until([&] { return message().contains("could not be saved"); }, 5s));
  EXPECT_EQ(AppSettings::darkMode, 2) << "the new mode is in force";

  click(shownSoon<QToolButton>(window_.get(), "settingsButton"));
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
    auto* toggle = shownSoon<QCheckBox>(navigator()->top(), row.name);
    ASSERT_NE(toggle, nullptr) << row.name;
    click(toggle);
    EXPECT_TRUE(process_events_until([&] { return message().contains("could not be saved"); }, 5s)) << row.name;
    EXPECT_TRUE(row.inForce()) << row.name;
  }
  clearSnack();
  AppSettings::colorSeed = 0xFF00FF00;
  click(shownSoon<QPushButton>(navigator()->top(), "clearAll"));
  EXPECT_TRUE(process_events_until([&] { return message().contains("could not be saved"); }, 5s));
  EXPECT_EQ(AppSettings::colorSeed, AppSettings::kDefaultColorSeed) << "the defaults are in force";
  EXPECT_FALSE(AppSettings::enableL10nDev);
  EXPECT_TRUE(process_events_until([&] { return shown<QCheckBox>(navigator()->top(), "enableL10nDev") != nullptr; }, 5s))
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
  // The exit dialog's answer: its confirm button, clicked once it is shown.
  const auto confirmNextDialog = [] {
    return answerNext([](QWidget* shown) {
      auto* confirm = shown->findChild<QPushButton*>("confirm");
      if (confirm == nullptr) return false;
      QTest::mouseClick(confirm, Qt::LeftButton);
      return true;
    });
  };
  const Way ways[] = {
      {"window closed", false, [](ShellPages& t) { t.window_->close(); }},
      {"exit dialog confirmed", true, [](ShellPages& t) { t.window_->close(); }},
      {"the application's quit", true, [](ShellPages&) { QCoreApplication::quit(); }},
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
    // With an unsaved change the quit asks first (the question may come after the quit call).
    std::optional<Answering> confirming;
    if (way.unsaved) confirming.emplace(confirmNextDialog());
    QTimer::singleShot(0, [&] {
      quitAsked = true;
      way.quit(*this);
    });
    // A quit that never ends the application's loop fails here instead of waiting for ever.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the application's loop still ran 30 s after the quit";
      QCoreApplication::exit(1);
    });
    stuck.start(30s);
    QApplication::exec();
    stuck.stop();
    confirming.reset();
    QObject::disconnect(disposed);
    EXPECT_TRUE(quitAsked);
    TearDown();
    EXPECT_EQ(storedLcdTimeout(keyboard), stored) << "the device holds its own time-out again";
  }
}

}  // namespace
