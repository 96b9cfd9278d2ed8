// The state holders, the root window's theme and exit confirmation, the console handlers and the
// key-event correction. No library is loaded here.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_settings.h"
#include "app_shell.h"
#include "l10n/l10n_scope.h"
#include "utilitys/state_builder.h"
#include "utilitys/state_data.h"

using namespace quvo::app;

namespace {

// Widgets and the event loop need an application object. The first caller makes it and it stays
// for the whole run, so the order of the tests does not matter.
void ensure_application() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "app_shell_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

using Seen = std::vector<std::optional<int>>;

}  // namespace

// ---- StateData -------------------------------------------------------------------------------------

TEST(StateData, ListenCallsAtOnceOnlyWithAValueAndBeforeTheSubscriptionExists) {
  StateData<int> empty;
  int calls = 0;
  // The holder has no value yet, so listen() has nothing to report and the callback stays silent
  // until a later set().
  empty.listen([&](const std::optional<int>&) { ++calls; });
  EXPECT_EQ(calls, 0);

  StateData<int> data(1);
  Seen first;
  // The false argument turns off the immediate call, so this listener hears only changes made
  // after it subscribed.
  auto earlier = data.listen([&](const std::optional<int>& v) { first.push_back(v); }, false);
  Seen seen;
  // Worked through: the holder has 1, so listen() calls this callback at once with 1. The set(2)
  // inside it notifies only the earlier listener, because this one is not yet on the list. Hence
  // seen is {1} and first is {2}.
  data.listen([&](const std::optional<int>& v) {
    seen.push_back(v);
    if (seen.size() == 1) data.set(2);  // reaches only the subscriptions made before
  });
  EXPECT_EQ(seen, (Seen{1}));
  EXPECT_EQ(first, (Seen{2}));

  Seen later;
  data.listen([&](const std::optional<int>& v) { later.push_back(v); }, false);
  EXPECT_TRUE(later.empty());
  // Clearing the value is a change like any other: the listeners receive an absent optional. By
  // now seen has two entries, so the callback above does not set again.
  data.set(std::nullopt);
  EXPECT_EQ(seen, (Seen{1, std::nullopt}));
  EXPECT_EQ(later, (Seen{std::nullopt}));
}

TEST(StateData, NotifySkipsTheExceptedInOrderAndCancelRemovesOnce) {
  StateData<int> data(7);
  std::vector<std::string> order;
  auto a = data.listen([&](const std::optional<int>&) { order.push_back("a"); }, false);
  auto b = data.listen([&](const std::optional<int>&) { order.push_back("b"); }, false);
  auto c = data.listen([&](const std::optional<int>&) { order.push_back("c"); }, false);
  // Listeners are left out by their handle, and the remaining ones keep the order in which they
  // subscribed.
  data.notify({b});
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));

  // Cancelling is idempotent, through the listener as well as through the holder: three cancels of
  // b remove one subscription and leave a and c in place.
  b->cancel();
  b->cancel();
  data.cancel(b);
  EXPECT_EQ(data.listenerCount(), 2u);
  order.clear();
  data.notify();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));
}

// Worked through: set(1) calls the first listener, which sets 5. That inner pass runs to its end
// and gives the second listener 5. The outer pass then goes on and hands it the current value, 5
// again, rather than the 1 it began with. A listener may therefore see the newest value twice and
// miss one in between.
TEST(StateData, ANestedSetRunsFirstAndTheRestOfThePassSeesTheNewestValue) {
  StateData<int> data(0);
  Seen second;
  data.listen([&](const std::optional<int>& v) {
    if (v == 1) data.set(5);
  }, false);
  data.listen([&](const std::optional<int>& v) { second.push_back(v); }, false);
  data.set(1);
  EXPECT_EQ(second, (Seen{5, 5}));
}

// Adding a listener from within a callback makes the running pass throw before it reaches the next
// listener, so lastCalls stays 0.
TEST(StateData, ChangingTheSubscriptionsDuringAPassStopsIt) {
  StateData<int> data(0);
  int lastCalls = 0;
  StateListenerPtr<int> added;
  data.listen([&](const std::optional<int>&) {
    // The check for added limits this to one subscription, so the pass is disturbed exactly once.
    if (!added) added = data.listen([](const std::optional<int>&) {}, false);
  }, false);
  data.listen([&](const std::optional<int>&) { ++lastCalls; }, false);
  EXPECT_THROW(data.set(1), ConcurrentModificationError);
  EXPECT_EQ(lastCalls, 0);

  // A failing callback ends the pass; the value stays stored.
  StateData<int> failing(0);
  failing.listen([](const std::optional<int>&) { throw std::runtime_error("boom"); }, false);
  // The value is stored before the listeners run, so an exception from one of them reaches the
  // caller of set() without undoing the change.
  EXPECT_THROW(failing.set(3), std::runtime_error);
  EXPECT_EQ(failing.value(), 3);
}

// ---- StateBuilder ------------------------------------------------------------------------------------

namespace {
// Counts how often a view calls its builder. The builder captures this object by address, so a
// Counted must outlive the views made from it; the tests declare it first for that reason.
struct Counted {
  int builds = 0;
  StateBuilder<int>::Builder builder() {
    return [this](QWidget* parent, const std::optional<int>& v, StateListener<int>&) {
      ++builds;
      return new QLabel(v ? QString::number(*v) : QString("none"), parent);
    };
  }
};
QString shown(const StateBuilderBase& b) { return qobject_cast<QLabel*>(b.child())->text(); }
}  // namespace

TEST(StateBuilder, RebuildsOnceFromTheEventLoopWithTheCurrentValue) {
  ensure_application();
  StateData<int> data(1);
  Counted counted;
  StateBuilder<int> view(data, counted.builder());
  QCoreApplication::processEvents();
  EXPECT_EQ(counted.builds, 1);
  EXPECT_EQ(shown(view), "1");

  // Two changes before the event loop runs lead to one rebuild: the count goes from 1 to 2 and the
  // label from 1 to 3, without ever showing 2.
  data.set(2);
  data.set(3);
  EXPECT_EQ(counted.builds, 1) << "the rebuild waits for the event loop";
  QCoreApplication::processEvents();
  EXPECT_EQ(counted.builds, 2);
  EXPECT_EQ(shown(view), "3");
}

TEST(StateBuilder, AConditionFiltersNotificationsButABuildShowsTheCurrentValue) {
  ensure_application();
  StateData<int> data(1);
  Counted counted;
  // The condition lets only even values cause a rebuild. It does not hold back the first build,
  // which shows the odd 1.
  StateBuilder<int> view(data, counted.builder(), [](const std::optional<int>& v) { return v && *v % 2 == 0; });
  data.set(3);
  QCoreApplication::processEvents();
  EXPECT_EQ(counted.builds, 1);
  EXPECT_EQ(shown(view), "1");
  // The 3 was filtered out as a notification but is in the holder all the same. A build asked for
  // directly reads the holder, so it shows 3 although the condition rejects it.
  view.markNeedsBuild();
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(view), "3");
  data.set(4);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(view), "4");
}

TEST(StateBuilder, ARemovedViewNeitherRebuildsNorStaysSubscribed) {
  ensure_application();
  StateData<int> data(1);
  Counted counted;
  auto* view = new StateBuilder<int>(data, counted.builder());
  EXPECT_EQ(data.listenerCount(), 1u);
  data.set(2);
  // Deleting the view has to drop both the pending rebuild and the subscription, otherwise the
  // builder would run for a widget that is gone.
  delete view;  // a rebuild was pending
  QCoreApplication::processEvents();
  EXPECT_EQ(counted.builds, 1);
  EXPECT_EQ(data.listenerCount(), 0u);
  // A subscription left behind would be called here, on the deleted view.
  data.set(3);
}

// ---- Console -----------------------------------------------------------------------------------------

TEST(NativeLog, PrintsOneLineWithDefaultsAndIgnoresOtherMethods) {
  struct Case {
    QString method;
    QVariantMap arguments;
    std::string printed;
  };
  // A missing level prints as d, a missing tag as Native and a missing message as nothing, with
  // the line end still there. A method other than log prints no output at all.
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
  // An injector of the test's own, so the flag starts lowered and the events here do not disturb
  // the shared instance.
  W injector;
  auto ev = [](T type, std::uint64_t physical, std::uint64_t logical, bool synthesized) {
    return W::KeyEvent{42, type, physical, logical, synthesized, QString("c")};
  };
  // An event the injector makes is never marked as synthesized and carries no character, even
  // though each input has "c".
  auto out = [](T type, std::uint64_t physical, std::uint64_t logical) {
    return std::optional<W::KeyEvent>(W::KeyEvent{42, type, physical, logical, false, std::nullopt});
  };
  struct Step {
    W::KeyEvent in;
    std::optional<W::KeyEvent> passed;
    bool flagAfter;
  };
  const W::KeyEvent other = ev(T::down, 0x70004, 0x61, false);
  // The steps share one injector, so their order matters. Four control events without a scan code
  // become control down, V down, V up and control up, told apart by their type and synthesized
  // mark. The flag rises with the first and falls with the last, and the all-zero event between
  // them is swallowed. After the interruption the flag is down, so the event that closed the first
  // sequence now passes unchanged.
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

// The store, the application palette, the dark mode and the exit hook belong to the process, not
// to a window. The fixture sets the first three before each test and takes the hook off
// afterwards, so that no later window asks on closing.
class RootWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_application();
    ASSERT_TRUE(dir_.isValid());
    AppSettings::setStore(std::make_unique<QSettings>(dir_.filePath("settings.ini"), QSettings::IniFormat));
    // In mode 0 the theme is taken from this palette, so a dark one left by an earlier test would
    // change the starting point.
    QApplication::setPalette(QApplication::style()->standardPalette());
    AppSettings::darkMode = 0;
  }
  void TearDown() override {
    unhookBeforeLeave();
    AppSettings::setStore(nullptr);
  }
  static QVariant stored(const char* key) { return AppSettings::asyncPrefs().value(key); }

  QTemporaryDir dir_;
};

QPalette darkPalette() {
  QPalette p = QApplication::style()->standardPalette();
  p.setColor(QPalette::Window, QColor(20, 20, 20));
  return p;
}

// Answers the next modal dialog with the button of that name; tells whether one was shown.
std::shared_ptr<bool> answerNextDialog(const QString& button) {
  // Shared between the caller and the timer's callback, because the flag is set after this
  // function has returned.
  auto shown = std::make_shared<bool>(false);
  auto* timer = new QTimer;
  // A modal dialog keeps the caller inside close() until it is answered, so the answer must come
  // from a timer that fires in the dialog's own event loop. Call this function before the action
  // that opens the dialog; the timer tries again every 5 ms until one is there.
  QObject::connect(timer, &QTimer::timeout, [timer, shown, button] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) return;
    *shown = true;
    if (auto* b = dialog->findChild<QPushButton*>(button)) b->click();
    timer->stop();
    timer->deleteLater();
  });
  timer->start(5);
  return shown;
}

}  // namespace

TEST_F(RootWindow, ThemeModesFollowTheBrightnessOnlyInModeZero) {
  QuvoDriverApp app;
  // A mode outside the known ones ends as mode 0, in memory as well as in the store.
  QuvoDriverApp::setThemeMode(5);
  EXPECT_EQ(AppSettings::darkMode, 0);
  EXPECT_EQ(stored("darkMode").toInt(), 0);
  EXPECT_FALSE(QuvoDriverApp::theme().value()->dark);

  // The new brightness is in the published theme as soon as setPalette() returns; no event loop
  // runs before the check.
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
  // The published theme is checked before this call and the window's palette after it, since the
  // widgets may take up a new theme only from the event loop.
  QCoreApplication::processEvents();
  EXPECT_EQ(app.palette().color(QPalette::Window), Themes::darkMode().palette.color(QPalette::Window))
      << "the window shows the published theme";
  // The bytes are alpha, red, green and blue from the highest down: FF, 21, 96, F3.
  EXPECT_EQ(Themes::colorFromArgb(0xFF2196F3), QColor(0x21, 0x96, 0xF3, 0xFF));
}

TEST_F(RootWindow, ALanguageChangeMakesTheTreeAnewAndTheScopeFollows) {
  QuvoDriverApp app;
  QWidget* before = app.page();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->objectName(), "homePlaceholder");
  // The new tree subscribes to the theme again, so an unchanged count later on means that the old
  // tree gave its subscription up.
  const std::size_t themeSubscriptions = QuvoDriverApp::theme().listenerCount();
  QuvoDriverApp::setLocate(quvo::app::l10n::Language::es);
  QCoreApplication::processEvents();
  // The second round handles events that the first one posted.
  QCoreApplication::processEvents();
  EXPECT_EQ(app.l10nScope()->language(), quvo::app::l10n::Language::es);
  EXPECT_NE(app.page(), nullptr);
  EXPECT_EQ(QuvoDriverApp::theme().listenerCount(), themeSubscriptions) << "the old theme subscription is gone";
  // The language is set through a static function and would carry over into later tests.
  QuvoDriverApp::setLocate(quvo::app::l10n::Language::en);
}

TEST_F(RootWindow, ClosingAsksForConfirmationExactlyWhileChangesAreUnsaved) {
  QuvoDriverApp app;
  app.show();
  // The follower looks at the set as soon as it subscribes: an empty set leaves the exit hook off.
  StateData<std::set<int>> unsaved(std::set<int>{});
  auto follower = followUnsavedChanges(unsaved);
  EXPECT_FALSE(isBeforeLeaveHooked());

  unsaved.value()->insert(1);
  // Changing the set in place goes unnoticed by the holder, so the listeners have to be told by
  // hand. The set(...) further down does both in one call.
  unsaved.notify();
  EXPECT_TRUE(isBeforeLeaveHooked());

  auto asked = answerNextDialog("cancel");
  // With the hook on, close() returns only after the dialog is answered: cancel keeps the window
  // open and gives false, confirm lets it close.
  EXPECT_FALSE(app.close());
  EXPECT_TRUE(*asked);
  EXPECT_TRUE(app.isVisible());

  asked = answerNextDialog("confirm");
  EXPECT_TRUE(app.close());
  EXPECT_TRUE(*asked);

  // The confirmed close hid the window, so it is shown again before the second question is tested.
  app.show();
  unsaved.set(std::set<int>{});
  EXPECT_FALSE(isBeforeLeaveHooked());
  // Prepared with cancel on purpose: an unexpected dialog would then both refuse the close and set
  // the flag.
  asked = answerNextDialog("cancel");
  EXPECT_TRUE(app.close()) << "nothing unsaved: no question";
  QCoreApplication::processEvents();
  EXPECT_FALSE(*asked);
  // Ends the subscription while the holder it belongs to still exists.
  follower->cancel();
}

// The addresses are worked out at each call from the current devMode, with no window needed.
// Developer mode changes the stable base, and its two bases end in different folders for stable
// and nightly firmware.
TEST_F(RootWindow, FirmwareBasesFollowDeveloperMode) {
  AppSettings::devMode = false;
  const QString stable = QuvoDriverApp::firmwareStable();
  AppSettings::devMode = true;
  EXPECT_NE(QuvoDriverApp::firmwareStable(), stable);
  EXPECT_TRUE(QuvoDriverApp::firmwareStable().endsWith("/firmware/update/"));
  EXPECT_TRUE(QuvoDriverApp::firmwareNightly().endsWith("/firmware/beta/"));
  EXPECT_TRUE(QuvoDriverApp::firmwareNightly().startsWith("https://"));
  // devMode is static and would otherwise stay on for the tests that follow.
  AppSettings::devMode = false;
}
