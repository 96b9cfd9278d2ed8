// The root window's theme and exit confirmation, the console handlers and the key-event
// correction. No library is loaded here.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_settings.h"
#include "base/console.h"
#include "shell/exit_guard.h"
#include "shell/key_injector.h"
#include "shell/root_window.h"
#include "support/dialog_answers.h"
#include "themes.h"
#include "l10n/l10n_scope.h"
#include "utilitys/state/state_builder.h"
#include "base/state_data.h"

using namespace quvo::app;

namespace {

// Creates the QApplication on first use and returns at once when an instance exists, so every
// fixture set-up can call it. The object is left alive for the rest of the process, which lets the
// tests share it.
void ensure_application() {
  if (QCoreApplication::instance() != nullptr) return;
  // QApplication takes argc by reference and keeps using argv, so both must outlive this call; the
  // list ends with a null pointer as main's does.
  static int argc = 1;
  static char name[] = "shell_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

using Seen = std::vector<std::optional<int>>;

}  // namespace

// ---- Console -----------------------------------------------------------------------------------------

TEST(NativeLog, PrintsOneLineWithDefaultsAndIgnoresOtherMethods) {
  struct Case {
    QString method;
    QVariantMap arguments;
    std::string printed;
  };
  // A missing level prints as d, a missing tag as Native and a missing message as empty text. A
  // method other than log prints nothing, even with a message.
  const std::vector<Case> cases = {
      {"log", {{"level", "w"}, {"message", "x"}}, "[K/w][Native] x\n"},
      {"log", {}, "[K/d][Native] \n"},
      {"log", {{"level", "e"}, {"tag", "usb"}, {"message", "gone"}}, "[K/e][usb] gone\n"},
      {"trace", {{"message", "x"}}, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    handleNativeLogCall(c.method, c.arguments);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.method.toStdString();
  }
}

// ---- Key-event correction ------------------------------------------------------------------------------

TEST(WindowsInjector, TurnsTheControlSequenceWithoutScanCodeIntoControlV) {
  using W = WindowsInjector;
  using T = W::KeyType;
  // One injector serves all the steps, because what it does with an event depends on the flag left
  // by the events before it.
  W injector;
  // Incoming events carry the character "c" and the expected rewritten ones carry none, so the
  // comparison tells a rewritten event from one passed on unchanged.
  auto ev = [](T type, std::uint64_t physical, std::uint64_t logical, bool synthesized) {
    return W::KeyEvent{42, type, physical, logical, synthesized, QString("c")};
  };
  // A rewritten event keeps the 42 and is never marked synthesized, even where the incoming event
  // was.
  auto out = [](T type, std::uint64_t physical, std::uint64_t logical) {
    return std::optional<W::KeyEvent>(W::KeyEvent{42, type, physical, logical, false, std::nullopt});
  };
  // An empty `passed` means that the event is swallowed.
  struct Step {
    W::KeyEvent in;
    std::optional<W::KeyEvent> passed;
    bool flagAfter;
  };
  // An ordinary key with a physical code of its own. Arriving while the flag is set, it passes
  // unchanged and clears the flag, so the synthesized Control up after it is no longer rewritten.
  const W::KeyEvent other = ev(T::down, 0x70004, 0x61, false);
  // The first five steps turn one sequence into Control down, V down, V up, Control up. The
  // all-zero event in the middle is swallowed, and the flag stays set until the last of the five
  // clears it.
  const std::vector<Step> steps = {
      {ev(T::down, W::kWindowsNoScanCode, W::kControlLeftLogical, false), out(T::down, W::kControlLeftPhysical, W::kControlLeftLogical), true},
      {ev(T::down, 0, 0, false), std::nullopt, true},
      {ev(T::up, W::kWindowsNoScanCode, W::kControlLeftLogical, false), out(T::down, W::kKeyVPhysical, W::kKeyVLogical), true},
      {ev(T::down, W::kWindowsNoScanCode, W::kControlLeftLogical, true), out(T::up, W::kKeyVPhysical, W::kKeyVLogical), true},
      {ev(T::up, W::kWindowsNoScanCode, W::kControlLeftLogical, true), out(T::up, W::kControlLeftPhysical, W::kControlLeftLogical), false},
      // An interrupted sequence starts afresh.
      {ev(T::down, W::kWindowsNoScanCode, W::kControlLeftLogical, false), out(T::down, W::kControlLeftPhysical, W::kControlLeftLogical), true},
      {other, other, false},
      {ev(T::up, W::kWindowsNoScanCode, W::kControlLeftLogical, true), ev(T::up, W::kWindowsNoScanCode, W::kControlLeftLogical, true), false},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(injector.rewrite(steps[i].in), steps[i].passed) << "step " << i;
    EXPECT_EQ(injector.rewriteFlag(), steps[i].flagAfter) << "step " << i;
  }
}

// ---- Root window -----------------------------------------------------------------------------------------

namespace {

// Theme, mode and settings store are shared by the whole process, so each test starts from an
// empty store, the style's own palette and mode 0.
class RootWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_application();
    ASSERT_TRUE(dir_.isValid());
    AppSettings::setStore(std::make_unique<QSettings>(dir_.filePath("settings.ini"), QSettings::IniFormat));
    // Needed because a test may end with the dark palette set, which mode 0 would take for a dark
    // system.
    QApplication::setPalette(QApplication::style()->standardPalette());
    AppSettings::darkMode = 0;
  }
  // Drops a hook that a test stopped halfway may have left, and lets go of the store before dir_
  // removes its directory.
  void TearDown() override {
    unhookBeforeLeave();
    AppSettings::setStore(nullptr);
  }
  // Reads from the store, so a test can tell a saved value from the one held in memory.
  static QVariant stored(const char* key) { return AppSettings::asyncPrefs().value(key); }

  QTemporaryDir dir_;
};

QPalette darkPalette() {
  QPalette p = QApplication::style()->standardPalette();
  p.setColor(QPalette::Window, QColor(20, 20, 20));
  return p;
}

// Answers the next modal dialog with the button of that name (until it closes); tells whether one
// was shown.
quvo::app::test::Answering answerNextDialog(const QString& button) {
  // Widgets other than the active modal one are declined, so they do not count as the awaited
  // dialog.
  return quvo::app::test::answerNext([button](QWidget* dialog) {
    if (QApplication::activeModalWidget() != dialog) return false;
    if (auto* b = dialog->findChild<QPushButton*>(button)) b->click();
    return true;
  });
}

}  // namespace

TEST_F(RootWindow, ThemeModesFollowTheBrightnessOnlyInModeZero) {
  QuvoDriverApp app;
  // 5 is none of the modes 0 to 2; memory and store must both read 0 afterwards.
  QuvoDriverApp::setThemeMode(5);
  EXPECT_EQ(AppSettings::darkMode, 0);
  EXPECT_EQ(stored("darkMode").toInt(), 0);
  EXPECT_FALSE(QuvoDriverApp::theme().value()->dark);

  // No events are processed before the theme is read, so it must have followed by the time
  // setPalette returns.
  QApplication::setPalette(darkPalette());
  EXPECT_TRUE(QuvoDriverApp::theme().value()->dark) << "mode 0 follows the system brightness";
  QApplication::setPalette(QApplication::style()->standardPalette());
  EXPECT_FALSE(QuvoDriverApp::theme().value()->dark);

  QuvoDriverApp::setThemeMode(1);
  QApplication::setPalette(darkPalette());
  EXPECT_FALSE(QuvoDriverApp::theme().value()->dark) << "mode 1 stays light";
  EXPECT_EQ(stored("darkMode").toInt(), 1);

  QuvoDriverApp::setThemeMode(2);
  const QColor seed(0x12, 0x34, 0x56);
  QuvoDriverApp::setThemeColor(seed);
  ASSERT_TRUE(QuvoDriverApp::theme().value()->dark);
  EXPECT_EQ(QuvoDriverApp::theme().value()->seed, seed);
  // The theme's value changes at once, but the window may take it over only when events run.
  QCoreApplication::processEvents();
  EXPECT_EQ(app.palette().color(QPalette::Window), Themes::darkMode().palette.color(QPalette::Window))
      << "the window shows the published theme";
  // The bytes split as alpha FF, red 21, green 96 and blue F3.
  EXPECT_EQ(Themes::colorFromArgb(0xFF2196F3), QColor(0x21, 0x96, 0xF3, 0xFF));
}

TEST_F(RootWindow, ALanguageOrThemeChangeKeepsThePageAndTheScopeFollows) {
  QuvoDriverApp app;
  // The pointer is kept because a rebuilt page would show up as a different object.
  QWidget* before = app.page();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->objectName(), "homePlaceholder");
  const std::size_t themeSubscriptions = QuvoDriverApp::theme().listenerCount();
  const int refreshes = app.refreshCount();
  // Both notifications come before events run, so they must end in a single refresh.
  QuvoDriverApp::setLocate(quvo::app::l10n::Language::es);
  QuvoDriverApp::locale().notify();
  QCoreApplication::processEvents();
  EXPECT_EQ(app.l10nScope()->language(), quvo::app::l10n::Language::es);
  EXPECT_EQ(app.page(), before) << "the page stays";
  EXPECT_EQ(app.refreshCount(), refreshes + 1) << "one reading of the texts for both changes";
  // Mode 1 comes last, so the light palette is expected, and the refresh count stays where the
  // language change left it.
  QuvoDriverApp::setThemeMode(2);
  QuvoDriverApp::setThemeMode(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(app.page(), before);
  EXPECT_EQ(app.refreshCount(), refreshes + 1) << "a theme recolours in place";
  EXPECT_EQ(app.palette().color(QPalette::Window), Themes::lightMode().palette.color(QPalette::Window));
  EXPECT_EQ(QuvoDriverApp::theme().listenerCount(), themeSubscriptions);
  // The language outlives this window, so English is put back for later tests.
  QuvoDriverApp::setLocate(quvo::app::l10n::Language::en);
}

TEST_F(RootWindow, ClosingAsksForConfirmationExactlyWhileChangesAreUnsaved) {
  QuvoDriverApp app;
  app.show();
  StateData<std::set<int>> unsaved(std::set<int>{});
  auto follower = followUnsavedChanges(unsaved);
  EXPECT_FALSE(isBeforeLeaveHooked());

  // The set is edited in place, so the follower learns of it only through notify; set() further
  // down needs no such call.
  unsaved.value()->insert(1);
  unsaved.notify();
  EXPECT_TRUE(isBeforeLeaveHooked());

  // The answer is prepared before close(), because the question is asked and answered inside that
  // call. Cancel makes it return false and keeps the window shown.
  auto asked = answerNextDialog("cancel");
  EXPECT_FALSE(app.close());
  EXPECT_TRUE(asked.taken());
  EXPECT_TRUE(app.isVisible());

  asked = answerNextDialog("confirm");
  EXPECT_TRUE(app.close());
  EXPECT_TRUE(asked.taken());

  app.show();
  unsaved.set(std::set<int>{});
  EXPECT_FALSE(isBeforeLeaveHooked());
  // No dialog is expected here. The prepared answer proves it by staying untaken, and would keep
  // an unexpected dialog from blocking the test.
  asked = answerNextDialog("cancel");
  EXPECT_TRUE(app.close()) << "nothing unsaved: no question";
  QCoreApplication::processEvents();
  EXPECT_FALSE(asked.taken());
  follower->cancel();
}

TEST_F(RootWindow, FirmwareBasesFollowDeveloperMode) {
  AppSettings::devMode = false;
  // Read before the flag changes, to show that the base is worked out anew on each call.
  const QString stable = QuvoDriverApp::firmwareStable();
  AppSettings::devMode = true;
  EXPECT_NE(QuvoDriverApp::firmwareStable(), stable);
  EXPECT_TRUE(QuvoDriverApp::firmwareStable().endsWith("/firmware/update/"));
  EXPECT_TRUE(QuvoDriverApp::firmwareNightly().endsWith("/firmware/beta/"));
  EXPECT_TRUE(QuvoDriverApp::firmwareNightly().startsWith("https://"));
  // The flag is shared by the process, so it is put back.
  AppSettings::devMode = false;
}
