// The key lighting page against the simulated keyboard with lights: loading and the first
// selection, labels per side and layer, edits sent per LED, flip, rotation, the profile re-read,
// the key-info fallback and the device's faults.
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

#include "keyboard_model.h"
#include "lighting_model.h"
#include "support/sim_device.h"
#include "utilitys/led/light_cells.h"
#include "widgets/configuration/light/light_config_page.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/configuration/light_options/led_effect_options.h"
#include "widgets/configuration/light_options/option_rows.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

// Starts from the keyboard model's own command list and appends the lighting commands a test
// names, so each test decides which parts the page builds. Leaving out 0x26, for example, gives a
// page without the global effect switch.
std::vector<std::uint8_t> apis(std::initializer_list<std::uint8_t> extra) {
  std::vector<std::uint8_t> out = hidsim::KeyboardModel::api_list();
  out.insert(out.end(), extra);
  return out;
}

// The firmware is set up in a fixed order: the caller's hook, the keyboard model, then the
// lighting model. Tests that set their own LED list in the hook count on the lighting model
// keeping it. The lambda captures the constructor's parameters by reference, so it is good only
// while the constructor runs.
struct LitKeyboard : test::SimDevice {
  explicit LitKeyboard(const std::string& serial, hidsim::LightingOptions options = {},
                       const std::function<void(hidsim::FirmwareModel&)>& before = {})
      : SimDevice(serial, [&](hidsim::FirmwareModel& fw) {
          // Calling an empty std::function throws, and the default for the hook is an empty one.
          if (before) before(fw);
          hidsim::KeyboardModel(fw, {});
          hidsim::LightingModel(fw, options);
        }) {}

  // Picks the requests of one command that carry a payload; those without one are reads and are
  // left out. The result is a copy that counts from the last clear_requests(), so tests clear the
  // log just before the edit they measure.
  std::vector<hidsim::FirmwareModel::Request> writes(std::uint8_t cmd) const {
    std::vector<hidsim::FirmwareModel::Request> out;
    for (const auto& r : fw->requests()) {
      if (r.cmd == cmd && !r.payload.empty()) out.push_back(r);
    }
    return out;
  }
};

// The profile and narrow states belong to the fixture, while pages are locals of the test bodies,
// so the states outlive any page that follows them. Setting the profile is how a test makes an
// open page read the device again.
class LightPage : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }

  // Returns as soon as the page is shown, with the device's answers still to come, so callers go
  // on to waitLoaded() or to a wait of their own. The page has to be shown because some tests ask
  // for visible widgets or send real key events.
  std::unique_ptr<LightConfig> open(const test::SimDevice& sim, SingleDeviceHost& host) {
    auto page = std::make_unique<LightConfig>(sim.device(), profile, narrow, host);
    page->resize(1200, 700);
    page->show();
    return page;
  }
  // Waits for both the count of finished loads and the keyboard widget, since the tests use the
  // two together. The count runs on over the page's life: after a profile change on a loaded page,
  // pass 2, or the first load would satisfy the wait at once.
  static bool waitLoaded(LightConfig& page, int loads = 1, std::chrono::milliseconds timeout = 10s) {
    return process_events_until([&] { return page.model().loadsFinished() >= loads && page.keyboard(); }, timeout);
  }
  // The cells are an optional that is empty until the keys have been read, and it is dereferenced
  // here unchecked, so call this only after waitLoaded().
  static QString label(LightConfig& page, int led) { return (*page.model().cells())[led]->value()->get()->label; }
  // Gives null when there is no options panel, when the panel lacks the row, or when the row is
  // another kind of widget. Tests poll it until it is non-null, and ask again for each use rather
  // than keep a pointer, as the panel can be rebuilt after an edit.
  static LedDropDown* dropDown(LightConfig& page, LedRow row) {
    return page.lightOptions() ? dynamic_cast<LedDropDown*>(page.lightOptions()->row(row)) : nullptr;
  }
  // The device's own copy of an LED record, to compare with the page's. The bytes are copied out
  // because the item is a local that ends with this function; a missing item gives an empty array.
  static QByteArray held(const LitKeyboard& sim, int led) {
    const auto item = sim.fw->list_item(0x11, static_cast<std::uint8_t>(led));
    return item ? QByteArray(reinterpret_cast<const char*>(item->data()), qsizetype(item->size())) : QByteArray();
  }

  StateData<int> profile{0};
  StateData<bool> narrow{false};
};

TEST_F(LightPage, LoadsSelectsEditsAndSendsPerLed) {
  // LED 0 is an under-glow LED (class 1): the first LED of class 0 is LED 1.
  hidsim::LightingOptions options{.keys = 104, .layers = 4, .side_leds = 12};
  // The hook replaces the LED list before the page can read it, so the very first load already
  // sees the changed order.
  LitKeyboard sim("LIGHT-PAGE-1", options, [&](hidsim::FirmwareModel& fw) {
    auto leds = hidsim::LightingModel::led_infos(options);
    // Rotating through reverse iterators moves the last element to the front and shifts the others
    // up by one. With 104 + 12 = 116 LEDs, generated LED 115 becomes LED 0 and generated LED 0
    // becomes LED 1.
    std::rotate(leds.rbegin(), leds.rbegin() + 1, leds.rend());  // the last (class 1) goes first
    fw.set_list(0x11, leds);
  });
  SingleDeviceHost host(sim.device());
  host.apiList = apis({0x11, 0x12, 0x26});
  host.profiles = 2;
  auto page = open(sim, host);
  EXPECT_EQ(page->objectName(), "LightConfig");
  ASSERT_TRUE(waitLoaded(*page));
  // A page that simply took the first LED of the list would select 0 here.
  EXPECT_EQ(page->model().selection(), std::vector<int>{1});
  EXPECT_EQ(page->keyboard()->keyLayouts().size(), 104u) << "the first side only";
  ASSERT_EQ(page->keyboard()->selectedKeyLayouts()->size(), 1u);
  EXPECT_EQ(page->keyboard()->selectedKeyLayouts()->front()->value, 1);
  EXPECT_EQ(host.fnLayerCount(), 4);
  EXPECT_EQ(page->model().colorTableCount(), 3);
  EXPECT_EQ(page->model().usbMarks(), (UsbMarks{{0, 20}, {1, 50}}));
  ASSERT_NE(page->globalEffectSwitch(), nullptr);
  EXPECT_FALSE(page->globalEffectSwitch()->isChecked());
  ASSERT_NE(page->lightOptions(), nullptr);
  ASSERT_NE(page->dragbox()->flipButton(), nullptr) << "class-1 LEDs give a flip button";
  ASSERT_NE(page->fnLayers(), nullptr);
  // Generated LED k (LED k + 1 here) on layer 0: mode {0, 2, 8, 4, 0, 3}[(k / 6) % 6].
  EXPECT_EQ(label(*page, 1), "Static\nStatic Color\n");
  EXPECT_EQ(label(*page, 7), "Breathing\nStatic Color\n");
  // LED 19 is generated LED 18: 18 / 6 = 3, and entry 3 of the mode list is 4, which reads as
  // Wave.
  EXPECT_EQ(label(*page, 19), "Wave\nStatic Color\n");
  page->fnLayers()->onFnLayerChanged(1);
  EXPECT_EQ(label(*page, 1), "Indicator\nStatic Color\n");
  page->fnLayers()->onFnLayerChanged(0);
  // The panel appears some time after the page has loaded, so it is waited for before it is used.
  ASSERT_TRUE(process_events_until([&] { return dropDown(*page, LedRow::Mode) != nullptr; }, 5s));

  // An edit marks the device and sends command 0x11 with the LED's index; the model then holds the
  // page's record.
  sim.fw->clear_requests();
  dropDown(*page, LedRow::Mode)->choose(8);
  EXPECT_EQ(host.changes, 1);
  // The write runs after choose() has returned; reading the request log or the device's record
  // sooner could find neither changed.
  ASSERT_TRUE(process_events_until([&] { return page->model().writesFinished() == 1; }, 10s));
  const auto sent = sim.writes(0x11);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].index, 1);
  EXPECT_EQ(held(sim, 1), page->model().ledInfos()->at(1).intoVec());
  // The record has a 16-byte head followed by 8 bytes per layer, so byte 16 is the mode byte of
  // layer 0. Its low four bits are the mode; the mask drops the colour mode and speed above them.
  EXPECT_EQ(static_cast<std::uint8_t>(held(sim, 1)[16]) & 0x0F, 8);
  ASSERT_TRUE(process_events_until([&] { return label(*page, 1) == "Blink\nStatic Color\n"; }, 5s));

  // Flip shows the other side; its cells are labelled from their own LEDs.
  page->dragbox()->flipButton()->click();
  ASSERT_TRUE(process_events_until([&] { return page->model().currentSide() == 1; }, 5s));
  EXPECT_EQ(page->keyboard()->keyLayouts().size(), 12u);
  EXPECT_TRUE(page->keyboard()->selectedKeyLayouts()->empty());
  EXPECT_EQ(page->model().selection(), std::vector<int>{1}) << "the panel keeps its selection";
  EXPECT_EQ(label(*page, 0), "Breathing\nStatic Color\n") << "generated LED 115";
}

// The options use the height the page has: whether the panel stands beside the keyboard or below
// it, no row is hidden in a small scroll box of its own, and one scroll area at most moves them.
TEST_F(LightPage, TheOptionsScrollInOneAreaAtMost) {
  LitKeyboard sim("LIGHT-PAGE-ROOM");
  SingleDeviceHost host(sim.device());
  host.apiList = apis({0x11, 0x12, 0x26});
  host.profiles = 4;
  auto page = open(sim, host);
  ASSERT_TRUE(waitLoaded(*page));
  ASSERT_TRUE(process_events_until([&] { return dropDown(*page, LedRow::Mode) != nullptr; }, 5s));
  dropDown(*page, LedRow::Mode)->choose(8);  // Blink: trigger event, light and dark durations
  // The dark duration row exists only once the panel has been rebuilt for Blink, so its presence
  // shows that the rebuild is over and the tallest set of rows is in place.
  ASSERT_TRUE(process_events_until([&] { return page->lightOptions() && page->lightOptions()->row(LedRow::DarkTime); }, 5s));

  // Names the areas that can really scroll: visible ones whose bar has a range above 0. An area
  // whose content fits has a maximum of 0 and does not count.
  auto scrolling = [&] {
    QStringList out;
    for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
      if (area->isVisible() && area->verticalScrollBar()->maximum() > 0) out << area->objectName() + "/" + area->metaObject()->className();
    }
    return out;
  };
  // The rows of an options panel, each whole inside what its own area shows.
  auto clipped = [&](QScrollArea* area, const std::vector<QWidget*>& rows) {
    QStringList out;
    for (QWidget* row : rows) {
      const QRect at(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
      if (!area->viewport()->rect().contains(at)) out << row->metaObject()->className();
    }
    return out;
  };
  for (QSize size : {QSize(1200, 800), QSize(1024, 700), QSize(760, 700)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    page->resize(size);
    // A condition that stays false makes this run events for the full 50 ms, which gives the new
    // size time to pass through the layouts before anything is measured.
    process_events_until([] { return false; }, 50ms);
    ASSERT_NE(page->lightOptions(), nullptr);
    EXPECT_LE(scrolling().size(), 1) << scrolling().join(", ").toStdString();
    // Rows and area are fetched anew for each size, since a resize may move or rebuild the panel.
    const auto& rows = page->lightOptions()->rowWidgets();
    OptionScroll* area = page->lightOptions()->scrollArea();
    // An area without a height bound has to show every row whole. A bounded one may scroll, but
    // only under the condition in the next branch; a bounded one with nothing to scroll needs no
    // check.
    if (!area->heightBounded()) {
      EXPECT_TRUE(clipped(area, rows).isEmpty()) << clipped(area, rows).join(", ").toStdString();
    } else if (area->verticalScrollBar()->maximum() > 0) {
      // Rows scroll in the panel only when it reaches down to the page's bottom.
      EXPECT_GE(area->mapTo(page.get(), QPoint(0, area->height())).y(), page->height() - 16);
    }
  }

  // The global effect's editor alike.
  page->resize(1200, 800);
  // Switching the global effect on brings up its editor, a second panel with rows of its own, so
  // the rule is checked again for it.
  page->globalEffectSwitch()->click();
  ASSERT_TRUE(process_events_until([&] { return page->effectOptions() != nullptr; }, 5s));
  process_events_until([] { return false; }, 50ms);
  EXPECT_LE(scrolling().size(), 1) << scrolling().join(", ").toStdString();
}

TEST_F(LightPage, RotationAndProfileReread) {
  LitKeyboard sim("LIGHT-PAGE-2", {.keys = 104, .layers = 1, .side_leds = 0});
  SingleDeviceHost host(sim.device());
  host.apiList = apis({0x11, 0x12});
  auto page = open(sim, host);
  ASSERT_TRUE(waitLoaded(*page));
  EXPECT_EQ(page->dragbox()->flipButton(), nullptr) << "one side only";
  EXPECT_EQ(page->fnLayers(), nullptr) << "one layer, no tabs";
  EXPECT_EQ(page->globalEffectSwitch(), nullptr) << "0x26 not listed";
  EXPECT_EQ(page->model().selection(), std::vector<int>{0});

  std::vector<QPointF> start;
  // Positions are copied by value, because the turns below change what the cells hold.
  for (const KeyCellPtr& c : *page->model().cells()) start.push_back((*c->value())->pos);
  // turn % 4 runs 1, 2, 3, 0, so the fourth click must bring the count back to 0. The drag box is
  // part of the wait and its button is looked up again each time, as a turn may replace them.
  for (int turn = 1; turn <= 4; ++turn) {
    page->dragbox()->rotateButton()->click();
    ASSERT_TRUE(process_events_until([&] { return host.quarterTurns == turn % 4 && page->dragbox(); }, 5s));
  }
  // Four quarter turns must add up to no movement at all. QPointF's == allows for tiny rounding
  // differences, so the rotation need not be exact to the last bit.
  for (std::size_t i = 0; i < start.size(); ++i) EXPECT_EQ((*(*page->model().cells())[i]->value())->pos, start[i]);
  EXPECT_EQ(page->model().usbMarks(), (UsbMarks{{0, 20}, {1, 50}}));

  // Another profile: the device's LED 0 now differs; the next edit goes to the new record.
  hidsim::Bytes led0 = *sim.fw->list_item(0x11, 0);
  // Byte 7 of a function record is its colour table, and layer 0 starts at byte 16. The value
  // marks this record so that it can be recognised in the later write.
  led0[16 + 7] = 2;  // colour table 2
  auto list = hidsim::LightingModel::led_infos({.keys = 104, .layers = 1, .side_leds = 0});
  list[0] = led0;
  // The new list has to be in the device before the profile changes, because the change starts the
  // read that must find it.
  sim.fw->set_list(0x11, list);
  profile.set(1);
  // The first load is already counted, so the page is ready only when the count reaches 2.
  ASSERT_TRUE(waitLoaded(*page, 2));
  ASSERT_TRUE(process_events_until([&] { return dropDown(*page, LedRow::Mode) != nullptr; }, 5s));
  sim.fw->clear_requests();
  dropDown(*page, LedRow::Mode)->choose(3);
  ASSERT_TRUE(process_events_until([&] { return sim.writes(0x11).size() == 1; }, 10s));
  const auto sent = sim.writes(0x11)[0];
  EXPECT_EQ(sent.index, 0);
  // An edit sends the whole record, not just the changed byte. The marked table byte therefore
  // shows that the edit was made on the record just read and not on one kept from the first
  // profile.
  EXPECT_EQ(sent.payload[16 + 7], 2) << "the record read for the new profile";
  EXPECT_EQ(sent.payload[16] & 0x0F, 3);
}

// A profile change while the page still loads: the load starts again and the page finishes.
TEST_F(LightPage, AProfileChangeDuringTheFirstLoadStillLoadsThePage) {
  LitKeyboard sim("LIGHT-PAGE-EARLY", {.keys = 104, .layers = 1, .side_leds = 0});
  SingleDeviceHost host(sim.device());
  host.apiList = apis({0x11, 0x12});
  auto page = open(sim, host);
  profile.set(1);  // before any answer of the load has come
  // One finished load is enough: the load that was cut short need not be counted, but the page
  // must not stay stuck in it.
  ASSERT_TRUE(waitLoaded(*page));
  EXPECT_TRUE(page->model().cells().has_value());
}

TEST_F(LightPage, AProfileChangeBetweenTheKeysAndTheEffectStillLoadsThePage) {
  LitKeyboard sim("LIGHT-PAGE-GAP", {.keys = 104, .layers = 1, .side_leds = 0});
  // The fault is set before the page opens, so the first effect read is already slow. That leaves
  // a gap of about half a second in which the keys are there and the load is still unfinished.
  sim.fw->set_fault(0x26, 0, {.delay = 500ms});  // the effect answers well after the keys
  SingleDeviceHost host(sim.device());
  host.apiList = apis({0x11, 0x12, 0x26});
  auto page = open(sim, host);
  // Waits for the cells alone, not for a finished load, to catch the page inside that gap.
  ASSERT_TRUE(process_events_until([&] { return page->model().cells().has_value(); }, 10s));
  profile.set(1);
  ASSERT_TRUE(waitLoaded(*page));
  // The switch is there only if the effect was read too, so the load after the change went through
  // its last step.
  EXPECT_NE(page->globalEffectSwitch(), nullptr);
}

TEST_F(LightPage, EffectOnlyDeviceShowsItsKeysAndTheEffectEditor) {
  LitKeyboard sim("LIGHT-PAGE-3");
  SingleDeviceHost host(sim.device());
  host.apiList = apis({0x26});
  host.profiles = 3;
  auto page = open(sim, host);
  ASSERT_TRUE(waitLoaded(*page));
  EXPECT_EQ(page->keyboard()->keyLayouts().size(), 104u);
  EXPECT_FALSE(page->model().perKeyLighting());
  // Without 0x11 there are no LED records to describe, so the keys are drawn with empty labels and
  // the per-key panel is absent.
  EXPECT_EQ(label(*page, 0), "");
  ASSERT_NE(page->globalEffectSwitch(), nullptr);
  ASSERT_NE(page->effectOptions(), nullptr);
  EXPECT_EQ(page->lightOptions(), nullptr);
  // A click on a key changes nothing.
  page->keyboard()->onKeyTapped((*page->model().cells())[5]->value().value());
  EXPECT_TRUE(page->model().selection().empty());

  // The switch sends a copy of the effect with sw set and marks the device.
  sim.fw->clear_requests();
  page->globalEffectSwitch()->click();
  ASSERT_TRUE(process_events_until([&] { return sim.writes(0x26).size() == 1; }, 10s));
  EXPECT_EQ(sim.writes(0x26)[0].payload[3], 1);
  EXPECT_EQ(host.changes, 1);
  // The request log and the device's stored record are waited for separately: the first shows what
  // was sent, the second that the device took it.
  ASSERT_TRUE(process_events_until([&] { return sim.fw->record(0x26, 0)->at(3) == 1; }, 5s));
}

// A keystroke that the effect colour field refuses sends nothing; the next digit it keeps sends the
// effect once.
TEST_F(LightPage, ARefusedKeystrokeInAColourFieldSendsNothing) {
  LitKeyboard sim("LIGHT-PAGE-KEYS");
  SingleDeviceHost host(sim.device());
  host.apiList = apis({0x26});
  auto page = open(sim, host);
  ASSERT_TRUE(waitLoaded(*page));
  ASSERT_NE(page->effectOptions(), nullptr);
  ColorPicker* colour = page->effectOptions()->colorRow(0);
  ASSERT_NE(colour, nullptr);
  QLineEdit* text = colour->textField();
  ASSERT_TRUE(text->isVisible());
  const QString before = text->text();
  // The click gives the field the focus. The keys below go to whatever widget has the focus, as
  // they would for a user, so they reach the field only because of it.
  QTest::mouseClick(text, Qt::LeftButton);
  text->setCursorPosition(3);
  sim.fw->clear_requests();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z);
  // Moves the cursor to the end without selecting. With a selection the digit would replace text
  // and be accepted, instead of being one digit too many.
  text->end(false);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_5);  // a seventh digit
  // Nothing should arrive, so there is no event to wait for; the time only gives a wrong write the
  // chance to show up.
  process_events_until([] { return false; }, 300ms);
  EXPECT_TRUE(sim.writes(0x26).empty());
  EXPECT_EQ(text->text(), before);
  EXPECT_EQ(host.changes, 0);
  // The last digit selected and typed over with another: one change, one write.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::ShiftModifier);
  // The typed digit must differ from the one it replaces, or the colour would stay the same and
  // there would be no change to count. A text ending in A gets a B, any other gets an A.
  QTest::keyClick(QApplication::focusWidget(), before.endsWith('A') ? Qt::Key_B : Qt::Key_A);
  ASSERT_TRUE(process_events_until([&] { return sim.writes(0x26).size() == 1; }, 10s));
  // The wait above ends at the first write; this extra time would reveal a second one for the same
  // keystroke.
  process_events_until([] { return false; }, 200ms);
  EXPECT_EQ(sim.writes(0x26).size(), 1u);
  EXPECT_EQ(host.changes, 1);
}

TEST_F(LightPage, EmptyLedListStaysLoading) {
  LitKeyboard sim("LIGHT-PAGE-4", {}, [](hidsim::FirmwareModel& fw) { fw.set_list(0x11, {}); });
  SingleDeviceHost host(sim.device());
  host.apiList = apis({0x11, 0x26});
  auto page = open(sim, host);
  // First makes sure the LED list was asked for. Without this, the check that no keyboard appears
  // could pass merely because the page had not started loading.
  ASSERT_TRUE(process_events_until([&] {
    for (const auto& r : sim.fw->requests()) if (r.cmd == 0x11) return true;
    return false;
  }, 10s));
  EXPECT_FALSE(process_events_until([&] { return page->keyboard() != nullptr; }, 300ms));
  ASSERT_NE(page->loadingLabel(), nullptr);
  EXPECT_EQ(page->loadingLabel()->text(), "Loading...");
  for (const auto& r : sim.fw->requests()) EXPECT_NE(r.cmd, 0x26) << "loading stopped at the LED list";
}

TEST_F(LightPage, SilentDeviceInfoAndSilentWrite) {
  LitKeyboard sim("LIGHT-PAGE-5", {.keys = 104, .layers = 1, .side_leds = 0});
  // Only one answer to 0x00 is withheld here, while the fault on 0x11 has no such limit and begins
  // after one answered request.
  sim.fw->set_fault(0x00, 0, hidsim::FirmwareModel::Fault::silence(1));
  hidsim::FirmwareModel::Fault silentWrite = hidsim::FirmwareModel::Fault::silence(-1);
  silentWrite.skip_requests = 1;  // the list read is answered
  sim.fw->set_fault(0x11, 0, silentWrite);
  SingleDeviceHost host(sim.device());
  host.apiList = apis({0x11});
  auto page = open(sim, host);
  // The unanswered device info read gives up after its time-out: no USB marks.
  ASSERT_TRUE(waitLoaded(*page, 1, 20s));
  EXPECT_EQ(page->model().usbMarks(), (UsbMarks{{0, 0}, {0, 0}}));
  ASSERT_TRUE(process_events_until([&] { return dropDown(*page, LedRow::Mode) != nullptr; }, 5s));
  // LED 0's write is never answered: the page keeps the edit and still marks the device.
  sim.fw->clear_requests();
  dropDown(*page, LedRow::Mode)->choose(9);
  // The new label is the sign that the page has gone on after the failed write, so this wait too
  // must outlast a time-out.
  ASSERT_TRUE(process_events_until([&] { return label(*page, 0) == "Blink Once\nStatic Color\n"; }, 20s));
  EXPECT_EQ(host.changes, 1);
  EXPECT_EQ(dropDown(*page, LedRow::Mode)->current(), 9);
  // Generated LED 0 has mode 0, and it still does on the device although the page shows 9. Page
  // and device differ on purpose here.
  EXPECT_EQ(sim.fw->list_item(0x11, 0)->at(16) & 0x0F, 0) << "the device kept its record";
}

// The second side's lights grow into the room between them; keys and packed lights keep their size.
TEST(LightCells, LightsTakeTheRoomBetweenThemAndNoMore) {
  struct Light {
    std::int64_t type;
    QPointF pos, size;
  };
  struct Case {
    const char* what;
    std::vector<Light> lights;
    std::vector<QPointF> sizes;  // as drawn, in order
  };
  // A light grows into a square whose side is at most twice its longer side: 2 x 200 = 400, which
  // still fits between neighbours 420 apart. Lights 200 apart and 190 wide have no such room, and
  // overlapping ones are left as they are.
  const std::vector<Case> cases{
      {"a row 420 apart", {{1, {0, 0}, {200, 120}}, {1, {420, 0}, {200, 120}}, {1, {840, 0}, {200, 120}}},
       {{400, 400}, {400, 400}, {400, 400}}},
      {"a lone light: twice its longer side", {{1, {0, 0}, {200, 120}}}, {{400, 400}}},
      {"packed like keys", {{1, {0, 0}, {190, 190}}, {1, {200, 0}, {190, 190}}, {1, {0, 200}, {190, 190}}},
       {{190, 190}, {190, 190}, {190, 190}}},
      {"overlapping", {{1, {0, 0}, {200, 120}}, {1, {100, 0}, {200, 120}}}, {{200, 120}, {200, 120}}},
      {"keys are not lights of that side", {{0, {0, 0}, {190, 190}}, {1, {0, 1000}, {200, 120}}, {1, {420, 1000}, {200, 120}}},
       {{190, 190}, {400, 400}, {400, 400}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<KeyLayoutPtr> cells;
    for (const Light& l : c.lights) {
      // Each case gets new cells, because roomyLights() changes the sizes in the objects it is
      // given.
      auto cell = std::make_shared<KeyLayout>();
      cell->type = l.type;
      cell->pos = l.pos;
      cell->size = l.size;
      cells.push_back(cell);
    }
    // The second argument is the type to enlarge; cells of type 0 must come out with the size they
    // had.
    roomyLights(cells, 1);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_NEAR(cells[i]->size.x(), c.sizes[i].x(), 1.0) << "light " << i;
      EXPECT_NEAR(cells[i]->size.y(), c.sizes[i].y(), 1.0) << "light " << i;
      EXPECT_EQ(cells[i]->pos, c.lights[i].pos) << "light " << i << " stays where it is";
    }
  }
}

TEST(LightingProfile, TheFirmwareMemberLightsTheKeyboard) {
  // A plain TEST has no fixture to do this, so the library is made ready here before any device is
  // used.
  test::ensureLibrary();
  QTemporaryDir dir;
  const std::string file = dir.filePath("lights.json").toStdString();
  // The stream is a temporary, so it is closed and its text flushed at the end of this statement,
  // before load_profile() opens the file.
  std::ofstream(file) << R"({"devices": [{"serial_number": "LIGHT-PROFILE", "interfaces": [{"descriptor": "protocol_21"}],
                             "firmware": {"keyboard": {"keys": 10, "layers": 2},
                                          "lighting": {"side_leds": 3, "color_tables": 2, "ambient": 1}}}]})";
  // The devices present beforehand are noted so that the one the profile adds can be told apart
  // from them.
  const std::set<u128> before = test::connectedDevices();
  const auto ids = hidsim::load_profile(file);
  ASSERT_EQ(ids.size(), 1u);
  const QuvoDevice device(test::awaitNewDevice(before));
  const auto leds = test::await(device.getLedInfos());
  // 10 keys + 3 side LEDs = 13 records. The side LEDs come after the keys, which is why the last
  // one, number 12, is checked for class 1.
  ASSERT_EQ(leds.size(), 13u) << "one per key and three under-glow LEDs";
  EXPECT_EQ(leds[0].ledFn()->size(), 2u) << "the keyboard's layers";
  EXPECT_EQ(leds[12].ledClass(), 1);
  EXPECT_EQ(test::await(device.getColorTables()).size(), 2u);
  EXPECT_EQ(test::await(device.getAmbientLeds()).size(), 1u);
  EXPECT_TRUE(test::await(device.getLedEffect()).has_value());
  const auto info = test::await(device.getDeviceInfo());
  ASSERT_TRUE(info.has_value());
  // The list of supported commands starts at byte 12 of the device info; searching from the start
  // could match a header byte by chance.
  const QByteArray apis = info->intoVec().mid(12);
  for (char api : {'\x11', '\x12', '\x26', '\x2A'}) EXPECT_TRUE(apis.contains(api)) << int(api);
  test::unplugDevices(ids, before);
}

}  // namespace
