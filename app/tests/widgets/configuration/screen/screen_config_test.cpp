// The screen page against the simulated device, with a timer and a clock the test drives: the
// screen mode of each layer, the timer, leaving the page (also at quit and around the shell's
// Save), and the writes of edited items.
#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>

#include "screen_support.h"
#include "utilitys/devices/save_hooks.h"
#include "utilitys/keys/keyboard_globals.h"
#include "widgets/configuration/screen/screen_config_page.h"
#include "widgets/configuration/screen_options/lcd_data_configuration.h"
#include "widgets/configuration/screen_options/screen_options.h"
#include "widgets/configuration/screen_options/screen_stream.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

// Shared set-up for the page tests. The fixture owns the clock and the counter that the page's
// callbacks reach through `this`. A page and its SimDevice are locals of the test body, so both
// are gone before the fixture is.
class ScreenPage : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureLibrary();
    // A global that another test resets to none, so it is set again before each test here.
    fnLayerCount = 4;
  }

  // Builds and shows the page, then runs the event loop until loading has got as far as the first
  // timer start. Returns null after 10 s without that, so callers assert on the result first. The
  // page takes over the timer; `timer_` is only a borrowed pointer to the latest page's timer and
  // must not be used once that page is gone.
  std::unique_ptr<ScreenConfig> open(test::SimDevice& sim) {
    auto timer = std::make_unique<test::FakeTimer>();
    timer_ = timer.get();
    auto page = std::make_unique<ScreenConfig>(sim.device(), [this] { ++changed; }, nullptr, std::move(timer),
                                               [this] { return now; });
    page->resize(1100, 700);
    page->show();
    // Both conditions are needed: the options hold the value to put back later, and a running
    // timer shows that a screen mode was applied.
    if (!process_events_until([&] { return page->model().deviceOptions().has_value() && timer_->active(); }, 10s))
      return nullptr;
    return page;
  }
  // Waits until the device has `n` writes of `cmd`, then answers them.
  static std::vector<hidsim::FirmwareModel::Request> awaitWrites(const test::SimDevice& sim, std::uint8_t cmd, std::size_t n) {
    // The outcome of the wait is dropped: after 5 s the caller gets whatever is there and must
    // check the size. The list counts from the last clear_requests(), so a second write is awaited
    // with n = 2, not 1.
    process_events_until([&] { return test::writesOf(sim, cmd).size() >= n; }, 5s);
    // One more pass over the queued events gives a surplus write the chance to show up in the
    // count.
    QCoreApplication::processEvents();
    return test::writesOf(sim, cmd);
  }

  // In microseconds: advancing it by 2'500'000 moves the device's expected system time by two
  // whole seconds. The page reads it through a lambda at each call, so changing the member is
  // enough to let time pass.
  std::int64_t now = 1'000'000'000;
  test::FakeTimer* timer_ = nullptr;
  // How often the page has called its change callback.
  int changed = 0;
};

TEST_F(ScreenPage, OpeningForcesTheMainScreenAndTheTimerKeepsIt) {
  test::SimDevice sim("SCREEN-OPEN", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), "ScreenConfig");
  auto options = awaitWrites(sim, 0x03, 1);
  ASSERT_EQ(options.size(), 1u);
  // Byte 10 is the timeout that prepareScreen sets to 30; on Main the page overrides it with 255.
  EXPECT_EQ(options[0].payload[10], 255);
  // No time has passed on the test clock, so the computed time is still the 1000 that
  // prepareScreen stored, and an equal value is not written.
  EXPECT_TRUE(test::writesOf(sim, 0x02).empty()) << "the system time already holds the computed value";
  EXPECT_EQ(timer_->interval(), 2000);

  // 2.5 s after loading, 1000 + 2.5 is cut to 1002, which now differs from the stored 1000 and so
  // has to be written.
  now += 2'500'000;
  timer_->fire();
  options = awaitWrites(sim, 0x03, 2);
  const auto info = awaitWrites(sim, 0x02, 1);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[1].payload[10], 255);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(test::sysTimeOf(info[0].payload), 1002u);
}

TEST_F(ScreenPage, TheLayerAlreadyShownSendsNothingAndBootupForcesTimeZero) {
  test::SimDevice sim("SCREEN-LAYERS", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  awaitWrites(sim, 0x03, 1);
  // The opening writes must be finished before the record is cleared; one arriving later would be
  // taken for a result of the tap below.
  ASSERT_TRUE(process_events_until([&] { return page->model().restoresSettled(); }, 5s));
  sim.fw->clear_requests();
  page->options()->tapTab(1);  // Main again
  // A read asked after the tap is answered after anything the tap sent.
  ASSERT_TRUE(test::await(sim.device().getOptionalBytes()).has_value());
  QCoreApplication::processEvents();
  EXPECT_TRUE(test::writesOf(sim, 0x03).empty());
  EXPECT_TRUE(test::writesOf(sim, 0x02).empty());
  EXPECT_EQ(timer_->interval(), 2000);
  EXPECT_TRUE(timer_->active());

  page->options()->tapTab(0);  // Bootup
  auto info = awaitWrites(sim, 0x02, 1);
  ASSERT_EQ(info.size(), 1u);
  // Bootup holds the system time at 0 whatever the clock says, with a longer timer interval than
  // Main.
  EXPECT_EQ(test::sysTimeOf(info[0].payload), 0u);
  EXPECT_EQ(timer_->interval(), 3000);
  // The requests were cleared while Main was shown, so the first write of this command since then
  // comes from leaving Main.
  const auto restored = awaitWrites(sim, 0x03, 1);
  ASSERT_EQ(restored.size(), 1u) << "lcd_timeout goes back to the value read at load";
  EXPECT_EQ(restored[0].payload[10], 30);
  EXPECT_FALSE(page->model().selectedData().value().has_value()) << "nothing was selected on Bootup";
}

TEST_F(ScreenPage, LeavingAfterSleepPutsTheSettingsBack) {
  test::SimDevice sim("SCREEN-LEAVE", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  page->options()->tapTab(2);
  // Checked without running the event loop: the tap itself has to stop the timer.
  EXPECT_FALSE(timer_->active()) << "no timer after a switch to sleep";
  // Sleep forces the timeout to 0. Waiting for it on the device matters, because the record starts
  // at 30 and the later wait for 30 would otherwise pass before anything was put back.
  ASSERT_TRUE(process_events_until([&] { return sim.fw->record(0x03, 0)->at(10) == 0; }, 5s));
  // Seven seconds on the test clock turn the stored 1000 into 1007 when the page is left.
  now += 7'000'000;
  // Destroying the page is what leaving means here. Its restoring writes are still under way
  // afterwards, so the checks below poll the device's records instead of asking the page.
  page.reset();
  ASSERT_TRUE(process_events_until([&] { return sim.fw->record(0x03, 0)->at(10) == 30; }, 5s));
  ASSERT_TRUE(process_events_until([&] { return test::sysTimeOf(*sim.fw->record(0x02, 0)) == 1007; }, 5s));
}

// A page opened again after one was left reads the device once the settings put back are
// answered, without waiting for a fallback of its own.
TEST_F(ScreenPage, APageOpenedAgainLoadsOnceTheLastOnesSettingsAreBack) {
  test::SimDevice sim("SCREEN-AGAIN", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  // Makes sure the forced value has really reached the device, so that finding 30 later proves a
  // write back.
  ASSERT_TRUE(process_events_until([&] { return sim.fw->record(0x03, 0)->at(10) == 255; }, 5s));
  page.reset();
  // The page and its model are gone by now, so the pending restores are looked up by device.
  const Future<Unit> restored = ScreenConfigModel::restoresOf(sim.device());
  ASSERT_TRUE(process_events_until([&] { return restored.isFinished(); }, 5s))
      << "the left page's restoring writes were answered";
  // This has to hold before the second page loads, since that page remembers the value it reads as
  // the one to put back; reading 255 would make the forced value permanent.
  EXPECT_EQ(sim.fw->record(0x03, 0)->at(10), 30);
  auto again = open(sim);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(process_events_until([&] { return sim.fw->record(0x03, 0)->at(10) == 255; }, 5s));
  again.reset();
  ASSERT_TRUE(process_events_until([&] { return sim.fw->record(0x03, 0)->at(10) == 30; }, 5s))
      << "the second page took the device's own value, not the forced one";
}

TEST_F(ScreenPage, QuittingWithThePageOpenPutsTheSettingsBack) {
  test::SimDevice sim("SCREEN-QUIT", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(process_events_until([&] { return sim.fw->record(0x03, 0)->at(10) == 255; }, 5s));
  // Raises the signal by name and runs its handlers before returning, without ending the
  // application, so the remaining tests can still run.
  ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
  // The quit handler waits for the device's answer itself.
  EXPECT_EQ(sim.fw->record(0x03, 0)->at(10), 30);
  EXPECT_TRUE(page->model().restoresSettled());
}

TEST_F(ScreenPage, QuittingOnBootupPutsTheSystemTimeBack) {
  test::SimDevice sim("SCREEN-QUIT-BOOT", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  page->options()->tapTab(0);
  ASSERT_TRUE(process_events_until([&] { return test::sysTimeOf(*sim.fw->record(0x02, 0)) == 0; }, 5s));
  // Lets the writes caused by the tab change finish, so that the quit starts with none of them
  // pending.
  ASSERT_TRUE(process_events_until([&] { return page->model().restoresSettled(); }, 5s));
  // Four seconds on: the time to put back is 1000 + 4 = 1004, not the 1000 read at load.
  now += 4'000'000;
  ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
  // The quit handler waits for the restoring SystemInfo write too.
  EXPECT_EQ(test::sysTimeOf(*sim.fw->record(0x02, 0)), 1004u);
  EXPECT_EQ(sim.fw->record(0x03, 0)->at(10), 30);
  EXPECT_TRUE(page->model().restoresSettled());
}

TEST_F(ScreenPage, TheShellsSaveNeverStoresTheForcedTimeout) {
  test::SimDevice sim("SCREEN-SAVE", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(process_events_until([&] { return sim.fw->record(0x03, 0)->at(10) == 255; }, 5s));
  ASSERT_TRUE(page->model().timer().active());
  const int interval = page->model().timer().interval();
  // Starts empty so that a save that never ran fails the comparison with 30.
  std::optional<std::uint8_t> atSave;
  // Starts true for the same reason: only a save that ran and saw a stopped timer can clear it.
  bool tickingAtSave = true;
  bool done = false;
  // The first callback stands for the shell's save and records what the device holds at that
  // moment; the second reports that the whole sequence, with the page's own steps around the save,
  // is over.
  SaveHooks::around(
      [&] {
        atSave = sim.fw->record(0x03, 0)->at(10);
        tickingAtSave = page->model().timer().active();
        return Future<bool>::ready(true);
      },
      [&](const Future<bool>&) { done = true; });
  ASSERT_TRUE(process_events_until([&] { return done; }, 5s));
  EXPECT_EQ(atSave, 30) << "the saved value is on the device when the save starts";
  EXPECT_FALSE(tickingAtSave) << "no tick forces the value again before the save";
  EXPECT_TRUE(page->model().timer().active());
  EXPECT_EQ(page->model().timer().interval(), interval);
  ASSERT_TRUE(process_events_until([&] { return sim.fw->record(0x03, 0)->at(10) == 255; }, 5s)) << "and forced again after";
}

TEST_F(ScreenPage, AnEditOfItemThreeOnSleepWritesCommand23Index3) {
  test::SimDevice sim("SCREEN-EDIT", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  // Each list arrives on its own, and layers() gives null until then; the taps and selections
  // below use all three.
  ASSERT_TRUE(process_events_until([&] {
    ScreenOptions* options = page->options();
    return options->layers(ScreenLayer::bootup) && options->layers(ScreenLayer::main) && options->layers(ScreenLayer::sleep);
  }, 10s));
  page->options()->tapTab(2);
  AssetLayers* sleep = page->options()->layers(ScreenLayer::sleep);
  sleep->select(3);
  ASSERT_TRUE(page->model().selectedData().value().has_value());
  EXPECT_EQ(page->model().selectedIndex(), 3);
  ASSERT_NE(page->editor(), nullptr);
  const LcdDrawData item = *page->model().selectedData().value();
  // Copies of a draw item share its bytes, which is why a const copy can be edited and the
  // selected item changes along with it.
  item.siteX(42);
  // Drops the calls made while loading and switching tabs, so the count below belongs to this edit
  // alone.
  changed = 0;
  page->model().onLcdDataChanged(page->model().selectedIndex(), item);
  const auto writes = awaitWrites(sim, 0x23, 1);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].index, 3);
  // Bytes 8 and 9 hold x with the low byte first; 42 fits in the low one.
  EXPECT_EQ(writes[0].payload[8], 42);
  EXPECT_EQ(changed, 1);

  // Back on Main, item 1 selected there, then Bootup and Main again: the item is selected again.
  page->options()->tapTab(1);
  page->options()->layers(ScreenLayer::main)->select(1);
  page->options()->tapTab(0);
  page->options()->tapTab(1);
  EXPECT_EQ(page->model().selectedIndex(), 1);
  ASSERT_TRUE(page->model().selectedData().value().has_value());
  // Type 3 identifies the layer as well as the index: item 1 on Main has type 3, while item 1 on
  // Bootup and on Sleep has type 4.
  EXPECT_EQ(page->model().selectedData().value()->type_(), 3);
}

// The left column is centred in the page's height: the mirror with the hint below it, or with the
// editor of the selected item below it, centred across under the mirror; the room above the
// mirror equals the room below the last of them.
TEST_F(ScreenPage, TheLeftColumnIsCentredInTheHeight) {
  test::SimDevice sim("SCREEN-COLUMN", [](hidsim::FirmwareModel& fw) { test::prepareScreen(fw); });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(process_events_until([&] { return page->stream() && page->options()->layers(ScreenLayer::main); }, 10s));
  QLabel* hint = nullptr;
  for (QLabel* l : page->findChildren<QLabel*>())
    if (l->text() == "Select a layer to edit.") hint = l;
  ASSERT_NE(hint, nullptr);
  // Positions are mapped into the page's coordinates because the widgets compared have different
  // parents.
  auto top = [&](QWidget* w) { return w->mapTo(page.get(), QPoint(0, 0)).y(); };
  auto bottom = [&](QWidget* w) { return w->mapTo(page.get(), QPoint(0, w->height())).y(); };
  auto expectCentred = [&](QWidget* last, const char* what) {
    SCOPED_TRACE(what);
    // Showing or hiding a widget changes the layout through posted events, which must run before
    // positions are measured.
    QCoreApplication::processEvents();
    ASSERT_TRUE(last->isVisible());
    EXPECT_GE(top(last), bottom(page->stream())) << "below the mirror";
    // Two pixels of tolerance cover the rounding when the spare height is halved.
    EXPECT_NEAR(top(page->stream()), page->height() - bottom(last), 2) << "as much room above as below";
  };
  expectCentred(hint, "the hint");
  EXPECT_GT(top(page->stream()), page->height() / 4) << "not pinned to the top";
  EXPECT_FALSE(page->editor()->isVisible());

  page->options()->layers(ScreenLayer::main)->select(2);
  ASSERT_TRUE(process_events_until([&] { return page->editor()->isVisible() && page->editor()->content(); }, 5s));
  expectCentred(page->editor(), "the editor");
  EXPECT_FALSE(hint->isVisible());
  const int mirrorCentre = page->stream()->mapTo(page.get(), page->stream()->rect().center()).x();
  EXPECT_NEAR(page->editor()->mapTo(page.get(), page->editor()->rect().center()).x(), mirrorCentre, 2);
  EXPECT_GT(page->editor()->mapTo(page.get(), QPoint(0, 0)).x(), 50) << "as wide as its editors, not the column";
  // A missing scroll bar and a hidden one are both fine; only a visible one means that the content
  // was cut.
  const auto* scroll = page->editor()->content()->findChild<QScrollBar*>();
  EXPECT_TRUE(scroll == nullptr || !scroll->isVisible()) << "the editor has the room it needs";
}

// A device that gives no SystemInfo, because it was locked (it then refuses every command with
// status 0x3F) or because it never answers, ends the loading with the page's failure text in the
// mirror's place; no screen mode is forced and no timer runs.
TEST_F(ScreenPage, ADeviceThatGivesNoSystemInfoSaysSoAndSendsNothing) {
  struct Case {
    const char* what;
    bool locked;
  };
  for (const Case& c : {Case{"locked", true}, Case{"silent", false}}) {
    SCOPED_TRACE(c.what);
    test::SimDevice sim(c.locked ? "SCREEN-LOCKED" : "SCREEN-SILENT", [&](hidsim::FirmwareModel& fw) {
      test::prepareScreen(fw);
      fw.emulate_firmware();
      if (!c.locked) fw.set_fault(0x02, 0, hidsim::FirmwareModel::Fault::silence(-1));
    });
    if (c.locked) {
      const StringContent password = StringContent::create(RwBytes::create({4, 'q', 'w', 'e', 'r', 0}));
      ASSERT_EQ(test::await(sim.device().lockDevice(password)), true);
    }
    // Forgets the lock exchange, so that only what the page sends is counted.
    sim.fw->clear_requests();
    // open() is no use here: it waits for loaded options and a running timer, neither of which
    // comes about in these cases.
    auto timer = std::make_unique<test::FakeTimer>();
    auto* t = timer.get();
    ScreenConfig page(sim.device(), {}, nullptr, std::move(timer), [this] { return now; });
    page.resize(1100, 700);
    page.show();
    auto shown = [&](const QString& text) {
      const auto labels = page.findChildren<QLabel*>();
      return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->isVisible() && l->text() == text; });
    };
    // The allowance is longer than elsewhere because a silent device is only given up on after
    // waiting for its answer.
    EXPECT_TRUE(process_events_until([&] { return shown("Can't get device info.") && !shown("Loading..."); }, 20s))
        << "nothing is left loading";
    EXPECT_EQ(page.stream(), nullptr);
    EXPECT_FALSE(t->active());
    // writesOf() skips requests without a payload, so the page's attempts to read SystemInfo do
    // not count as writes.
    EXPECT_TRUE(test::writesOf(sim, 0x03).empty());
    EXPECT_TRUE(test::writesOf(sim, 0x02).empty());
  }
}

}  // namespace
