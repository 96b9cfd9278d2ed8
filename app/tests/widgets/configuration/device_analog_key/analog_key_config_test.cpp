// The analog trigger page against the simulated keyboard's analog keys: the load with its stroke
// repair, the cells, the live travel poll (units, recorded key, at most one read in flight), the
// propagation of edits to the selected keys, the rapid-trigger switches, a drag, calibration,
// zero position and apply-to-all, all read back from what the device received.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QSlider>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <set>
#include <tuple>

#include "support/contrast_probe.h"
#include "support/sim_device.h"
#include "keyboard_model.h"
#include "themes_apply.h"
#include "widgets/common/live_text_label.h"
#include "widgets/configuration/device_analog_key/analog_key_config_page.h"
#include "widgets/configuration/trigger_options/draggable_levels.h"
#include "widgets/keyboard/keyboard.h"
#include "widgets/keyboard/texts_of.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

using Analog = hidsim::AnalogTriggerModel;
constexpr std::uint8_t kRecords = 0x1C, kTravel = 0x15;
// A limit for what a loaded 2-core machine still delivers; the waits end as soon as it is there.
constexpr std::chrono::seconds kWait{30};

// The press/release graphic of the page as shown; the rebuilt page's controls show from the event
// loop. None when it does not show.
DraggableLevels* shownPressRelease(QWidget& page) {
  DraggableLevels* levels = nullptr;
  process_events_until([&] {
    for (auto* l : page.findChildren<DraggableLevels*>())
      if (l->type() == DraggableLevelsType::pressRelease && l->isVisibleTo(&page)) levels = l;
    return levels != nullptr;
  }, kWait);
  return levels;
}

struct AnalogKeyboard : test::SimDevice {
  explicit AnalogKeyboard(const std::string& serial, bool hispeed = false, int analogKeys = 100)
      : SimDevice(
            serial, 0x0001, hispeed ? hidsim::descriptors::protocol_22() : hidsim::descriptors::protocol_21(),
            [analogKeys](hidsim::FirmwareModel& fw) {
              hidsim::KeyboardModel(fw, {.analog_keys = analogKeys});
              if (analogKeys == 0) fw.set_list(kRecords, {});
            }) {}
  Analog analog() const { return Analog(*fw); }
  std::vector<hidsim::FirmwareModel::Request> requests(std::uint8_t cmd, bool writes) const {
    std::vector<hidsim::FirmwareModel::Request> out;
    for (auto& r : fw->requests())
      if (r.cmd == cmd && writes == !r.payload.empty()) out.push_back(r);
    return out;
  }
  std::vector<int> writtenKeys() const {
    std::vector<int> keys;
    for (auto& r : requests(kRecords, true)) keys.push_back(r.index);
    return keys;
  }
};

int u16(const hidsim::Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
bool holds(const std::shared_ptr<StateData<double>>& entry, double mm) {
  return entry->value() && std::abs(*entry->value() - mm) < 1e-9;
}
constexpr std::size_t kZeroPos = 4, kMaxValue = 6, kStroke = 8, kRtMode = 9, kTrigger = 12, kRelease = 14;

class AnalogPage : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }

  std::unique_ptr<AnalogKeyConfig> open(const AnalogKeyboard& sim) {
    host = std::make_unique<SingleDeviceHost>(sim.device());
    host->apiList = apiList;
    auto page = std::make_unique<AnalogKeyConfig>(sim.device(), profile, *host);
    page->resize(1400, 900);
    page->show();
    EXPECT_TRUE(process_events_until([&] { return page->model().loadsFinished() >= 1 && page->keyboard(); }, kWait));
    return page;
  }
  static AnalogKeyConfigModel& model(const std::unique_ptr<AnalogKeyConfig>& page) { return page->model(); }
  static KeyLayoutPtr cell(AnalogKeyConfig& page, int key) { return *(*page.model().keyCells())[key]->value(); }
  static void select(AnalogKeyConfig& page, std::vector<int> keys) {
    std::vector<KeyLayoutPtr> cells;
    for (int k : keys) cells.push_back(cell(page, k));
    page.model().onKeySelected(cells);
    EXPECT_TRUE(process_events_until([&] { return !page.buildPending(); }, kWait));
  }
  static TriggerOption* field(AnalogKeyConfig& page, TriggerOptionType type) {
    for (TriggerOption* f : page.findChildren<TriggerOption*>())
      if (f->type() == type && f->isVisibleTo(&page)) return f;
    return nullptr;
  }
  template <class W>
  static W* named(AnalogKeyConfig& page, const char* name) {
    for (W* w : page.findChildren<W*>(name))
      if (w->isVisibleTo(&page)) return w;
    return nullptr;
  }
  // Types over the trigger field, the writes so far forgotten.
  static void typeTrigger(AnalogKeyConfig& page, const AnalogKeyboard& sim, const QString& text) {
    sim.fw->clear_requests();
    // A page that rebuilds its fields (after a calibration) shows them again a moment later.
    TriggerOption* trigger = nullptr;
    process_events_until([&] { return (trigger = field(page, TriggerOptionType::triggerLevel)) != nullptr; }, kWait);
    ASSERT_NE(trigger, nullptr);
    trigger->input()->lineEdit()->selectAll();
    trigger->input()->lineEdit()->insert(text);
  }
  // The trigger field's line, focused in the active window as a click puts it; the writes so far
  // forgotten. None without the field.
  static QLineEdit* focusTrigger(AnalogKeyConfig& page, const AnalogKeyboard& sim) {
    return focusField(page, sim, TriggerOptionType::triggerLevel);
  }
  static QLineEdit* focusField(AnalogKeyConfig& page, const AnalogKeyboard& sim, TriggerOptionType type) {
    TriggerOption* trigger = field(page, type);
    if (!trigger) return nullptr;
    QLineEdit* edit = trigger->input()->lineEdit();
    page.activateWindow();
    edit->setFocus();
    EXPECT_TRUE(process_events_until([&] { return edit->hasFocus(); }, kWait));
    sim.fw->clear_requests();
    return edit;
  }
  // Whether the page received travel samples deeper than `um`.
  static bool recorded(AnalogKeyConfig& page, int um) {
    const auto& list = page.model().levels.value();
    return list && *list && std::any_of((*list)->begin(), (*list)->end(), [um](std::uint16_t v) { return (v & 0xFFF) > um; });
  }
  static bool waitWrites(const AnalogKeyboard& sim, std::size_t n) {
    return process_events_until([&] { return sim.requests(kRecords, true).size() >= n; }, kWait);
  }

  StateData<int> profile{0};
  std::unique_ptr<SingleDeviceHost> host;
  std::optional<std::vector<std::uint8_t>> apiList;
};

TEST_F(AnalogPage, LoadRepairsTheStrokeAndDrawsTheAnalogCells) {
  AnalogKeyboard sim("ANALOG-PAGE-1");
  auto page = open(sim);
  EXPECT_EQ(page->objectName(), "AnalogKeyConfig");
  // The stroke-0 record was written back as 80 before the page first showed its keys.
  const auto writes = sim.requests(kRecords, true);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].index, Analog::kStrokeZeroKey);
  EXPECT_EQ(writes[0].payload[kStroke], 80);
  EXPECT_EQ((*sim.fw->list_item(kRecords, Analog::kStrokeZeroKey))[kStroke], 80);
  EXPECT_EQ(host->changes, 1);
  ASSERT_EQ(page->model().records().size(), 100u);
  ASSERT_EQ(page->keyboard()->keyLayouts().size(), 104u);
  const auto bars = [&](int key) {
    int n = 0;
    for (auto& o : cell(*page, key)->overlays) n += dynamic_cast<TravelBarOverlay*>(o.get()) != nullptr;
    return n;
  };
  for (int key : {0, 50, 99}) {
    EXPECT_TRUE(cell(*page, key)->selectable);
    EXPECT_EQ(bars(key), 1);
  }
  for (int key : {100, 103}) {
    EXPECT_FALSE(cell(*page, key)->selectable) << "no analog record";
    EXPECT_EQ(bars(key), 0);
  }
  const auto& marks = cell(*page, Analog::kUncalibratedKey)->overlays;
  EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [](const KeyOverlayPtr& o) {
    return dynamic_cast<AnalogkeyNotCalibratedOverlay*>(o.get()) != nullptr;
  }));
  ASSERT_NE(page->strokeOption(), nullptr);
  EXPECT_EQ(page->strokeOption()->input()->lineEdit()->text(), "4.000");
  // The device leaving stops the live poll.
  ASSERT_NE(AnalogKeyConfigModel::statusTimer(), nullptr);
  DeviceList::onDeviceConnectonChanged(sim.id, false);
  EXPECT_EQ(AnalogKeyConfigModel::statusTimer(), nullptr);
}

// The mark of a key without calibration reads whole on the cap, at the sizes the page takes in
// the window: it narrows before it cuts, never "Uncalib...". Its text, in the theme's error colour,
// reads 4.5:1 on what it is drawn on, in both themes (the view's grabbed pixels).
TEST_F(AnalogPage, TheUncalibratedMarkReadsWhole) {
  AnalogKeyboard sim("ANALOG-PAGE-UNCAL");
  const auto light = qScopeGuard([] { applyTheme(Themes::lightMode()); });
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    auto page = open(sim);
    for (const QSize size : {QSize(1400, 900), QSize(960, 700), QSize(800, 560)}) {
      page->resize(size);
      ASSERT_TRUE(process_events_until([&] { return !page->buildPending() && page->keyboard(); }, kWait));
      QTest::qWait(50);
      bool found = false;
      const QImage shot = page->keyboard()->viewport()->grab().toImage();
      for (const KeyCapReport& r : page->keyboard()->capReports()) {
        if (r.cell != cell(*page, Analog::kUncalibratedKey)) continue;
        found = true;
        const auto at = r.markTexts.indexOf("Uncalibrated");
        EXPECT_NE(at, -1) << size.width() << ": the mark reads \"" << r.markTexts.join('|').toStdString()
                          << "\" on a cap of " << r.cap.width();
        for (const QRectF& mark : r.marks) EXPECT_FALSE(mark.intersects(r.label)) << size.width();
        if (at == -1) continue;
        const QRect mark = r.marks[std::size_t(at)].toAlignedRect();
        const QRgb back = test::mostCommonColour(shot, mark);
        EXPECT_GE(test::inkContrast(shot, mark, back), 4.5) << size.width() << " on " << QColor(back).name().toStdString();
        const int hue = test::inkColour(shot, mark, back).hsvHue();
        EXPECT_TRUE(hue >= 0 && (hue <= 20 || hue >= 340)) << size.width() << ": hue " << hue;
      }
      EXPECT_TRUE(found) << size.width();
    }
  }
}

TEST_F(AnalogPage, LiveTravelOnAFullSpeedDevice) {
  AnalogKeyboard sim("ANALOG-PAGE-2");
  auto page = open(sim);
  ASSERT_NE(AnalogKeyConfigModel::statusTimer(), nullptr);
  EXPECT_EQ(AnalogKeyConfigModel::statusTimer()->interval(), 50);
  EXPECT_EQ(AnalogKeyConfigModel::statusTimer()->timerType(), Qt::PreciseTimer);
  // Travel in 50 µm steps, the selected key recorded.
  sim.analog().press(5, 1500);
  auto& status = AnalogKeyConfigModel::analogKeyStatus();
  ASSERT_TRUE(process_events_until([&] { return holds(status[5], 1.5); }, kWait));
  // The key's cell repaints its bar with the new travel.
  TravelBarOverlay* bar = nullptr;
  for (auto& o : cell(*page, 5)->overlays)
    if (auto* b = dynamic_cast<TravelBarOverlay*>(o.get())) bar = b;
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(process_events_until([&] { return std::abs(bar->lastTravel() - 1.5) < 1e-9; }, kWait));
  const auto reads = sim.requests(kTravel, true);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.back().index, 0);
  EXPECT_EQ(reads.back().payload, hidsim::Bytes{0});
  // The recorded key's movement arrives as travel samples.
  sim.analog().sweep(0, 3000, 300);
  ASSERT_TRUE(process_events_until([&] { return recorded(*page, 1000); }, kWait));
  // Nothing selected: the device records no key.
  page->model().onKeySelected({});
  EXPECT_EQ(AnalogKeyConfigModel::statusTimer(), nullptr);
  ASSERT_TRUE(process_events_until([&] { return !page->model().readInFlight(); }, kWait));
  const std::size_t before = sim.requests(kTravel, true).size();
  page->model().updateDeviceKeyStatus();
  ASSERT_TRUE(process_events_until([&] { return sim.requests(kTravel, true).size() > before; }, kWait));
  EXPECT_EQ(sim.requests(kTravel, true).back().payload, hidsim::Bytes{255});
  // A short answer updates the keys it holds.
  ASSERT_TRUE(process_events_until([&] { return !page->model().readInFlight(); }, kWait));
  status[20]->set(0.0);
  sim.fw->set_handler(kTravel, [](const hidsim::FirmwareModel::Request&) {
    return hidsim::FirmwareModel::Reply{0, hidsim::Bytes(20, 40)};
  });
  page->model().updateDeviceKeyStatus();
  ASSERT_TRUE(process_events_until([&] { return holds(status[19], 2.0); }, kWait));
  EXPECT_TRUE(holds(status[0], 2.0));
  EXPECT_EQ(status[20]->value(), 0.0);
}

// The big travel bar of the edited key fills in the fixed tertiary tone of a key not pressed, in
// both themes.
TEST_F(AnalogPage, TheTravelBarTakesTheTertiaryTone) {
  AnalogKeyboard sim("ANALOG-PAGE-BAR");
  auto page = open(sim);
  const auto light = qScopeGuard([] { applyTheme(Themes::lightMode()); });
  sim.analog().press(0, 2000);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    const QColor expected = KeyboardTheme::current().onTertiaryFixedVariant();
    EXPECT_TRUE(process_events_until([&] {
      auto* bar = page->findChild<AnalogKeyIndicator*>();
      if (!bar || !bar->isVisible() || bar->lastTravel() < 1.9) return false;
      bar->update();
      const QImage shot = bar->grab().toImage();
      return shot.pixelColor(shot.width() / 2, 6).rgb() == expected.rgb();
    }, kWait)) << expected.name().toStdString();
  }
}

// The press depth line reads the edited key's live travel, and in the page it looks as the label
// it replaced looked there, in both themes.
TEST_F(AnalogPage, TheDepthLineReadsTheEditedKeysTravel) {
  AnalogKeyboard sim("ANALOG-PAGE-14");
  auto page = open(sim);
  // The editor is built from the event loop once the records are read: ask for the line each time.
  const auto depthText = [&] {
    auto* depth = named<LiveTextLabel>(*page, "PressDepth");
    return depth ? depth->text() : QString();
  };
  sim.analog().press(0, 1500);
  ASSERT_TRUE(process_events_until([&] { return depthText() == "Press Deepth 1.500mm"; }, kWait))
      << depthText().toStdString();
  sim.analog().press(5, 2000);
  ASSERT_TRUE(process_events_until([&] { return holds(AnalogKeyConfigModel::analogKeyStatus()[5], 2.0); }, kWait));
  EXPECT_EQ(depthText(), "Press Deepth 1.500mm");
  ASSERT_TRUE(process_events_until([&] { return !page->buildPending(); }, kWait));
  auto* depth = named<LiveTextLabel>(*page, "PressDepth");
  ASSERT_NE(depth, nullptr);
  const auto light = qScopeGuard([] { applyTheme(Themes::lightMode()); });
  for (const bool dark : {false, true}) {
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    QLabel label(depth->parentWidget());
    label.setTextFormat(Qt::PlainText);
    label.setFixedSize(200, 60);
    label.setWordWrap(true);
    label.setAutoFillBackground(true);
    label.setText(depth->text());
    QCoreApplication::processEvents();
    EXPECT_EQ(depth->grab().toImage().convertToFormat(QImage::Format_RGB32),
              label.grab().toImage().convertToFormat(QImage::Format_RGB32))
        << (dark ? "dark" : "light");
  }
}

TEST_F(AnalogPage, HighSpeedTravelInMicrometresAndOneReadInFlight) {
  AnalogKeyboard sim("ANALOG-PAGE-3", true);
  auto page = open(sim);
  ASSERT_NE(AnalogKeyConfigModel::statusTimer(), nullptr);
  EXPECT_EQ(AnalogKeyConfigModel::statusTimer()->interval(), 17);
  sim.analog().press(7, 1234);
  auto& status = AnalogKeyConfigModel::analogKeyStatus();
  ASSERT_TRUE(process_events_until([&] { return holds(status[7], 1.234); }, kWait));
  EXPECT_EQ(sim.requests(kTravel, true).back().index, 1);
  // A device that stops answering is asked once, not at every tick.
  sim.fw->set_fault(kTravel, 1, hidsim::FirmwareModel::Fault::silence(-1));
  const std::size_t before = sim.requests(kTravel, true).size();
  // A read sent after the fault is the one in flight, and it stays unanswered.
  ASSERT_TRUE(process_events_until([&] {
    return sim.requests(kTravel, true).size() > before && page->model().readInFlight();
  }, kWait));
  const std::size_t asked = sim.requests(kTravel, true).size();
  for (int tick = 0; tick < 3; ++tick) page->model().updateDeviceKeyStatus();
  test::await(sim.device().getDeviceInfo());  // a round trip after the ticks
  EXPECT_EQ(sim.requests(kTravel, true).size(), asked);
  EXPECT_TRUE(page->model().readInFlight());
}

// New samples wait for the answer of the travel read in flight, so that one paint shows both; a
// device that leaves the read unanswered still has its record go on.
TEST_F(AnalogPage, TravelSamplesGoOnWhileATravelReadIsUnanswered) {
  AnalogKeyboard sim("ANALOG-PAGE-13", true);
  auto page = open(sim);
  ASSERT_NE(AnalogKeyConfigModel::statusTimer(), nullptr);
  // The device still records and sends the key's samples as it takes a travel read, but no
  // answer comes: the read in flight stays unanswered until its time limit.
  sim.fw->set_fault(kTravel, 1, hidsim::FirmwareModel::Fault::silence(-1));
  const std::size_t before = sim.requests(kTravel, true).size();
  ASSERT_TRUE(process_events_until([&] {
    return sim.requests(kTravel, true).size() > before && page->model().readInFlight();
  }, kWait));
  sim.analog().press(0, 2500);
  ASSERT_TRUE(process_events_until([&] { return recorded(*page, 2000); }, kWait));
  EXPECT_TRUE(page->model().readInFlight()) << "the samples came while a read was unanswered";
}

TEST_F(AnalogPage, EditsGoToEverySelectedKeyInOrder) {
  AnalogKeyboard sim("ANALOG-PAGE-4");
  auto page = open(sim);
  select(*page, {3, 5, 7});
  typeTrigger(*page, sim, "2.5");
  ASSERT_TRUE(waitWrites(sim, 3));
  EXPECT_EQ(sim.writtenKeys(), (std::vector<int>{3, 5, 7}));
  for (const auto& w : sim.requests(kRecords, true)) {
    EXPECT_EQ(u16(w.payload, kTrigger), 2500);
    EXPECT_EQ(u16(w.payload, kRelease), 1000);
  }
  EXPECT_EQ(field(*page, TriggerOptionType::releaseLevel)->input()->lineEdit()->text(), "1.000");

  // A stroke edit goes to every selected key with every setting but the zero position; the page
  // follows it in place, so the field and its focus stay. 3.5 mm lowers the RT zone's 3.6 mm: it
  // waits for Enter.
  page->activateWindow();
  TriggerOption* stroke = page->strokeOption();
  stroke->input()->lineEdit()->setFocus();
  ASSERT_TRUE(process_events_until([&] { return stroke->input()->lineEdit()->hasFocus(); }, kWait));
  EXPECT_EQ(page->model().hint.value(), textsOf(page.get()).stroke_arg_desc()) << "the focused field's hint";
  sim.fw->clear_requests();
  const int builds = page->builds();
  stroke->input()->lineEdit()->selectAll();
  stroke->input()->lineEdit()->insert("3.5");
  test::await(sim.device().getDeviceInfo());  // a write would be on its way by now
  EXPECT_TRUE(sim.requests(kRecords, true).empty());
  QTest::keyClick(stroke->input()->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(waitWrites(sim, 3));
  EXPECT_EQ(page->builds(), builds);
  EXPECT_FALSE(page->buildPending());
  EXPECT_EQ(page->strokeOption(), stroke);
  EXPECT_TRUE(stroke->input()->lineEdit()->hasFocus());
  for (const auto& w : sim.requests(kRecords, true)) {
    EXPECT_EQ(w.payload[kStroke], 70);
    EXPECT_EQ(u16(w.payload, kTrigger), 2500);
    EXPECT_EQ(u16(w.payload, kZeroPos), Analog::rest_raw(w.index));
  }

  // Rapid trigger on (full stroke, RT match 2), full stroke off (the zone), off.
  select(*page, {3});
  sim.fw->clear_requests();
  named<QCheckBox>(*page, "RtSwitch")->click();
  ASSERT_TRUE(waitWrites(sim, 1));
  ASSERT_TRUE(process_events_until([&] { return named<QCheckBox>(*page, "FullStrokeSwitch"); }, kWait));
  EXPECT_NE(named<QWidget>(*page, "RtMatchSlider"), nullptr);
  named<QCheckBox>(*page, "FullStrokeSwitch")->click();
  ASSERT_TRUE(waitWrites(sim, 2));
  ASSERT_TRUE(process_events_until([&] { return field(*page, TriggerOptionType::rapidTriggerTop); }, kWait));
  named<QCheckBox>(*page, "RtSwitch")->click();
  ASSERT_TRUE(waitWrites(sim, 3));
  ASSERT_TRUE(process_events_until([&] { return !named<QCheckBox>(*page, "FullStrokeSwitch"); }, kWait));
  std::vector<int> modes;
  for (const auto& w : sim.requests(kRecords, true)) modes.push_back(w.payload[kRtMode]);
  EXPECT_EQ(modes, (std::vector<int>{2, 1, 0}));

  // A drag of the trigger level writes once, at its end.
  sim.fw->clear_requests();
  DraggableLevels* const levels = shownPressRelease(*page);
  ASSERT_NE(levels, nullptr);
  AdvancedRangeSlider* slider = levels->slider();
  const QPoint grip = slider->thumbRect(Thumb::end).center().toPoint();
  QTest::mousePress(slider, Qt::LeftButton, {}, grip);
  for (int dy : {5, 15, 30}) {
    const QPointF at(grip + QPoint(0, dy));
    QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(slider, &move);
  }
  test::await(sim.device().getDeviceInfo());  // a round trip after the moves
  EXPECT_TRUE(sim.requests(kRecords, true).empty()) << "nothing written while dragging";
  const int changes = host->changes;
  QTest::mouseRelease(slider, Qt::LeftButton, {}, grip + QPoint(0, 30));
  ASSERT_TRUE(process_events_until([&] { return host->changes == changes + 1; }, kWait));
  test::await(sim.device().getDeviceInfo());  // a second write would be on its way by now
  const auto drag = sim.requests(kRecords, true);
  ASSERT_EQ(drag.size(), 1u);
  EXPECT_EQ(host->changes, changes + 1);
  EXPECT_EQ(u16(drag[0].payload, kTrigger) % 100, 0);
  EXPECT_GT(u16(drag[0].payload, kTrigger), 2500);
}

// A digit typed behind the trigger field's integer digit becomes its first decimal: the field
// shows 1.520 with the caret behind the 5, and the device receives 1520 µm.
TEST_F(AnalogPage, ADigitTypedBehindTheIntegerDigitIsWrittenAsItsFirstDecimal) {
  AnalogKeyboard sim("ANALOG-PAGE-TYPED");
  auto page = open(sim);
  select(*page, {2});
  QLineEdit* edit = focusTrigger(*page, sim);
  ASSERT_NE(edit, nullptr);
  ASSERT_EQ(edit->text(), "1.200");
  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClick(edit, Qt::Key_Right);
  QTest::keyClicks(edit, "5");
  EXPECT_EQ(edit->text(), "1.520");
  EXPECT_EQ(edit->cursorPosition(), 3);
  ASSERT_TRUE(waitWrites(sim, 1));
  const auto writes = sim.requests(kRecords, true);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].index, 2);
  EXPECT_EQ(u16(writes[0].payload, kTrigger), 1520);
  EXPECT_EQ(u16(writes[0].payload, kRelease), 1000);
  // Enter commits what is shown and writes it again; the field keeps it.
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_TRUE(waitWrites(sim, 2));
  EXPECT_EQ(u16(sim.requests(kRecords, true)[1].payload, kTrigger), 1520);
  EXPECT_EQ(edit->text(), "1.520");
}

// Clearing the trigger field key by key, as a user does with Backspace from the end: the point is
// never taken away, so the decimals never join the integer digit (1200 mm, the full travel), and
// none of the selected keys receives a value the user did not type.
TEST_F(AnalogPage, BackspaceOverThePointWritesNothing) {
  AnalogKeyboard sim("ANALOG-PAGE-POINT");
  auto page = open(sim);
  select(*page, {2, 4, 6});
  QLineEdit* edit = focusTrigger(*page, sim);
  ASSERT_NE(edit, nullptr);
  ASSERT_EQ(edit->text(), "1.200");
  QTest::keyClick(edit, Qt::Key_End);
  for (int i = 0; i < 6; ++i) QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClick(edit, Qt::Key_Right);
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_TRUE(edit->text().contains('.')) << edit->text().toStdString();
  // Backspace took the 2 of the decimals (1.000), then stopped at the point; a digit typed in
  // front then replaces the integer digit (2.000). Nothing else reached the keys.
  ASSERT_TRUE(waitWrites(sim, 3));
  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClicks(edit, "2");
  EXPECT_EQ(edit->text(), "2.000");
  ASSERT_TRUE(waitWrites(sim, 6));
  const auto writes = sim.requests(kRecords, true);
  ASSERT_EQ(writes.size(), 6u);
  std::multiset<std::pair<int, int>> received;
  for (const auto& w : writes) received.insert({w.index, u16(w.payload, kTrigger)});
  EXPECT_EQ(received, (std::multiset<std::pair<int, int>>{{2, 1000}, {4, 1000}, {6, 1000}, {2, 2000}, {4, 2000}, {6, 2000}}));
}

// "1.5" typed over the trigger field's "1.200" passes through 1.000, below the release level of
// 1.200: that step must not push the release down, and the selected keys receive only 1.500 with
// their release as it was. A Backspace over the integer digit (0.500 on the way to 2.500) moves
// nothing either. A number that does move the release is written, with the release, once the user
// leaves the field: here by a click on another key, before that key is selected.
TEST_F(AnalogPage, TypingOverATravelMovesNoPartnerOnTheWay) {
  AnalogKeyboard sim("ANALOG-PAGE-PARTNER");
  auto page = open(sim);
  page->resize(1200, 800);
  select(*page, {2, 4});
  const auto received = [&] {
    std::vector<std::tuple<int, int, int>> out;
    for (const auto& w : sim.requests(kRecords, true)) out.emplace_back(w.index, u16(w.payload, kTrigger), u16(w.payload, kRelease));
    return out;
  };
  using Writes = std::vector<std::tuple<int, int, int>>;
  QLineEdit* release = focusField(*page, sim, TriggerOptionType::releaseLevel);
  ASSERT_NE(release, nullptr);
  release->selectAll();
  QTest::keyClicks(release, "1.2");
  ASSERT_TRUE(waitWrites(sim, 2));
  EXPECT_EQ(received(), (Writes{{2, 1200, 1200}, {4, 1200, 1200}}));

  QLineEdit* trigger = focusTrigger(*page, sim);
  ASSERT_NE(trigger, nullptr);
  trigger->selectAll();
  QTest::keyClicks(trigger, "1");
  EXPECT_EQ(trigger->text(), "1.000");
  QTest::keyClicks(trigger, ".5");
  EXPECT_EQ(trigger->text(), "1.500");
  ASSERT_TRUE(waitWrites(sim, 2));
  test::await(sim.device().getDeviceInfo());  // a further write would be on its way by now
  EXPECT_EQ(received(), (Writes{{2, 1500, 1200}, {4, 1500, 1200}}));
  EXPECT_EQ(field(*page, TriggerOptionType::releaseLevel)->input()->lineEdit()->text(), "1.200");

  sim.fw->clear_requests();
  QTest::keyClick(trigger, Qt::Key_Home);
  QTest::keyClick(trigger, Qt::Key_Right);
  QTest::keyClick(trigger, Qt::Key_Backspace);
  EXPECT_EQ(trigger->text(), "0.500");
  QTest::keyClicks(trigger, "2");
  EXPECT_EQ(trigger->text(), "2.500");
  ASSERT_TRUE(waitWrites(sim, 2));
  test::await(sim.device().getDeviceInfo());
  EXPECT_EQ(received(), (Writes{{2, 2500, 1200}, {4, 2500, 1200}}));

  // 1.000 meant: it waits while the field is focused, and goes with the release pushed along when
  // the user clicks another key.
  sim.fw->clear_requests();
  trigger->selectAll();
  QTest::keyClicks(trigger, "1");
  test::await(sim.device().getDeviceInfo());
  EXPECT_TRUE(sim.requests(kRecords, true).empty());
  Keyboard* view = page->keyboard();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->capReports()[7].cap.center().toPoint());
  ASSERT_TRUE(waitWrites(sim, 2));
  ASSERT_TRUE(process_events_until([&] { return model(page).editedKey() == 7 && !page->buildPending(); }, kWait));
  test::await(sim.device().getDeviceInfo());
  EXPECT_EQ(received(), (Writes{{2, 1000, 1000}, {4, 1000, 1000}}));
}

// A plain click on a level graphic, on a thumb or on the track, is no drag: with two keys selected
// neither key's levels change and nothing is written, nor is the device marked changed.
TEST_F(AnalogPage, AClickOnALevelGraphicIsNoDrag) {
  AnalogKeyboard sim("ANALOG-PAGE-CLICK");
  auto page = open(sim);
  page->resize(1200, 800);
  select(*page, {3});
  const int marked = host->changes;
  typeTrigger(*page, sim, "3");
  ASSERT_TRUE(waitWrites(sim, 1));
  ASSERT_TRUE(process_events_until([&] { return host->changes > marked; }, kWait));  // marked after the write
  select(*page, {3, 6});
  sim.fw->clear_requests();
  const int changes = host->changes;
  DraggableLevels* const levels = shownPressRelease(*page);
  ASSERT_NE(levels, nullptr);
  AdvancedRangeSlider* slider = levels->slider();
  const QPoint thumb = slider->thumbRect(Thumb::end).center().toPoint();
  QTest::mouseClick(slider, Qt::LeftButton, {}, thumb);
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(6, slider->height() / 2));
  // A pointer that trembles by a pixel between press and release clicks too.
  QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
  QMouseEvent tremble(QEvent::MouseMove, QPointF(thumb + QPoint(0, 1)), slider->mapToGlobal(QPointF(thumb + QPoint(0, 1))),
                      Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(slider, &tremble);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb + QPoint(0, 1));
  test::await(sim.device().getDeviceInfo());  // a write would be on its way by now
  EXPECT_TRUE(sim.requests(kRecords, true).empty());
  EXPECT_EQ(host->changes, changes);
  EXPECT_EQ(model(page).records()[6].triggerLevel(), 1200);
  EXPECT_EQ(model(page).records()[6].releaseLevel(), 1000);
  EXPECT_EQ(model(page).records()[3].triggerLevel(), 3000);
}

// A field's hint shows while the field is focused; a click on a key of the keyboard takes it away,
// and a plain click on a key with no field focused brings none up.
TEST_F(AnalogPage, AClickOnAKeyLeavesNoHint) {
  AnalogKeyboard sim("ANALOG-PAGE-HINT");
  auto page = open(sim);
  page->resize(1200, 800);
  page->activateWindow();
  ASSERT_TRUE(process_events_until([&] { return !page->buildPending() && field(*page, TriggerOptionType::triggerLevel); }, kWait));
  const auto hint = [&] {
    QLabel* line = named<QLabel>(*page, "HintLine");
    return line && line->isVisible() ? line->text() : QString();
  };
  const auto clickKey = [&](int key) {
    Keyboard* view = page->keyboard();
    const QRectF cap = view->capReports()[std::size_t(key)].cap;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cap.center().toPoint());
    ASSERT_TRUE(process_events_until([&] { return model(page).editedKey() == key && !page->buildPending(); }, kWait));
    process_events_until([] { return false; }, std::chrono::milliseconds(100));
  };
  clickKey(5);
  EXPECT_TRUE(hint().isEmpty()) << hint().toStdString();
  EXPECT_TRUE(model(page).hint.value().value_or(QString()).isEmpty());
  QLineEdit* edit = field(*page, TriggerOptionType::triggerLevel)->input()->lineEdit();
  QTest::mouseClick(edit, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return !hint().isEmpty(); }, kWait));
  clickKey(7);
  EXPECT_TRUE(hint().isEmpty()) << hint().toStdString();
  clickKey(8);
  EXPECT_TRUE(hint().isEmpty()) << hint().toStdString();
}

// A key that runs a script is labelled with the script's name as the device names it (script 1:
// "Turbo"), as on the key page.
TEST_F(AnalogPage, AScriptKeyIsNamedAsTheDeviceNamesIt) {
  AnalogKeyboard sim("ANALOG-PAGE-SCRIPT");
  auto list = sim.fw->list(0x10);
  list[5][16] = 65;  // key 5 runs script 1 on layer 0
  sim.fw->set_list(0x10, list);
  apiList = hidsim::KeyboardModel::api_list();
  apiList->push_back(25);
  auto page = open(sim);
  EXPECT_TRUE(cell(*page, 5)->label.contains("Turbo")) << cell(*page, 5)->label.toStdString();
}

// The "RT Mode" switch carries its own caption and stands in the row of panels 16 after the
// trigger panel (or first in the next row); once on, it heads the RT column, right above the RT
// fields. At the page widths of a 1200 and a 1024 window.
TEST_F(AnalogPage, RtSwitchStandsWithItsPanel) {
  for (const int width : {980, 800}) {
    SCOPED_TRACE(width);
    AnalogKeyboard sim("AK-RTROW-" + std::to_string(width));
    auto page = open(sim);
    page->resize(width, 800);
    select(*page, {4});
    QCoreApplication::processEvents();
    const auto at = [&](QWidget* w) { return QRect(w->mapTo(page.get(), QPoint(0, 0)), w->size()); };
    auto* rt = named<QCheckBox>(*page, "RtSwitch");
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->text(), "RT Mode");
    EXPECT_LE(rt->sizeHint().width(), rt->width()) << "the caption shows whole beside its box";
    TriggerOption* release = field(*page, TriggerOptionType::releaseLevel);
    ASSERT_NE(release, nullptr);
    QWidget* triggerPanel = release->parentWidget()->parentWidget();
    QWidget* rtPanel = rt->parentWidget();
    const QRect trig = at(triggerPanel), panel = at(rtPanel), own = at(rt);
    if (panel.top() == trig.top()) {
      EXPECT_EQ(panel.left(), trig.right() + 1 + 16);
    } else {
      EXPECT_GT(panel.top(), trig.bottom());
      EXPECT_EQ(panel.left(), at(triggerPanel->parentWidget()).left());
    }
    EXPECT_EQ(own.topLeft(), panel.topLeft());
    rt->click();
    ASSERT_TRUE(process_events_until([&] { return field(*page, TriggerOptionType::rapidReleaseLevel); }, kWait));
    rt = named<QCheckBox>(*page, "RtSwitch");
    ASSERT_NE(rt, nullptr);
    TriggerOption* rtRelease = field(*page, TriggerOptionType::rapidReleaseLevel);
    EXPECT_EQ(rtRelease->parentWidget(), rt->parentWidget()) << "one column";
    EXPECT_EQ(at(rtRelease).left(), at(rt).left());
    EXPECT_GT(at(rtRelease).top(), at(rt).bottom());
    EXPECT_LT(at(rtRelease).top(), at(rt).bottom() + 16);
  }
}

// While the RT match slider is dragged only the edited key follows it and nothing is sent; the
// release copies the value to the other selected keys and writes them. The swatch stands 8 after
// its caption.
TEST_F(AnalogPage, TheRtMatchSliderCopiesAtTheEndOfItsDrag) {
  AnalogKeyboard sim("AK-RTMATCH");
  auto page = open(sim);
  page->resize(980, 800);
  select(*page, {3});
  named<QCheckBox>(*page, "RtSwitch")->click();
  ASSERT_TRUE(waitWrites(sim, 1));
  select(*page, {3, 5});
  QSlider* slider = nullptr;
  ASSERT_TRUE(process_events_until([&] { return (slider = named<QSlider>(*page, "RtMatchSlider")) && slider->isVisible(); }, kWait));
  const int before5 = page->model().records()[5].rtMode().value_or(0);
  ASSERT_NE(before5, 2);
  sim.fw->clear_requests();
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = Qt::Horizontal;
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = option.sliderValue = slider->value();
  const QPoint grip = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
  QTest::mousePress(slider, Qt::LeftButton, {}, grip);
  QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(40, 0)), slider->mapToGlobal(QPointF(grip + QPoint(40, 0))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &move);
  QCoreApplication::processEvents();
  const int dragged = page->model().records()[3].rtMode().value_or(0);
  EXPECT_GT(dragged, 2);
  EXPECT_EQ(page->model().records()[5].rtMode().value_or(0), before5) << "copied during the drag";
  test::await(sim.device().getDeviceInfo());
  EXPECT_TRUE(sim.requests(kRecords, true).empty());
  slider = named<QSlider>(*page, "RtMatchSlider");
  QTest::mouseRelease(slider, Qt::LeftButton, {}, grip + QPoint(40, 0));
  ASSERT_TRUE(waitWrites(sim, 2));
  EXPECT_EQ(sim.writtenKeys(), (std::vector<int>{3, 5}));
  for (const auto& w : sim.requests(kRecords, true)) EXPECT_EQ(w.payload[kRtMode], dragged);

  QLabel* caption = nullptr;
  for (QLabel* l : page->findChildren<QLabel*>())
    if (l->isVisible() && l->text() == textsOf(page.get()).rt_match()) caption = l;
  ASSERT_NE(caption, nullptr);
  QWidget* swatch = nullptr;
  for (QLabel* l : caption->parentWidget()->findChildren<QLabel*>())
    if (l != caption && l->size() == QSize(16, 16)) swatch = l;
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(swatch->x() - caption->geometry().right() - 1, 8);
  EXPECT_LE(caption->width() - caption->fontMetrics().horizontalAdvance(caption->text()), 2) << "the caption hugs its text";
}

// The calibration buttons each keep 8 of space on their left and right: 8 from the row's edge,
// 16 between two of them.
TEST_F(AnalogPage, TheCalibrationButtonsKeepTheirSpace) {
  AnalogKeyboard sim("AK-CALROW");
  auto page = open(sim);
  page->resize(980, 800);
  QCoreApplication::processEvents();
  std::vector<QPushButton*> row;
  for (const char* name : {"CalibrateButton", "CalibrateAllButton", "ResetZeroButton", "ApplyToAllButton"})
    row.push_back(named<QPushButton>(*page, name));
  ASSERT_TRUE(std::none_of(row.begin(), row.end(), [](QPushButton* b) { return b == nullptr; }));
  EXPECT_EQ(row[0]->geometry().left(), 8);
  for (std::size_t i = 1; i < row.size(); ++i) {
    const QRect before = row[i - 1]->geometry(), now = row[i]->geometry();
    if (now.top() == before.top()) EXPECT_EQ(now.left() - before.right() - 1, 16) << i;
    else EXPECT_EQ(now.left(), 8) << i;
  }
  for (QPushButton* b : row) EXPECT_LE(b->geometry().right() + 1 + 8, b->parentWidget()->width());
}

// Above the keyboard's plate lie only the page's 32, the view's 24 for the connector marks (the
// simulated keyboard names none, so both read as the top edge) and the few pixels of the plate's
// shadow above it: no band.
TEST_F(AnalogPage, NoBandAboveTheKeyboard) {
  AnalogKeyboard sim("AK-BAND");
  auto page = open(sim);
  Keyboard* view = page->keyboard();
  ASSERT_TRUE(process_events_until([&] {
    return view->isVisible() && !view->currentLayout().plate.isEmpty() &&
           view->currentLayout().plate == view->layoutFor(QSizeF(view->viewport()->size())).plate;
  }, kWait));
  const int plateTop = view->viewport()->mapTo(page.get(), view->currentLayout().plate.topLeft().toPoint()).y();
  EXPECT_GE(plateTop, 32 + 24);
  EXPECT_LE(plateTop, 32 + 24 + 5);
}

TEST_F(AnalogPage, CalibrationInReadingOrderAndCalibrateAll) {
  AnalogKeyboard sim("ANALOG-PAGE-5");
  auto page = open(sim);
  // Keys 9 and 8 of the top row, picked right to left.
  select(*page, {Analog::kUncalibratedKey, 8});
  sim.fw->clear_requests();
  auto run = page->model().calibrate();
  ASSERT_TRUE(test::await(run, kWait) == Unit{});
  std::vector<int> requested;
  for (const auto& w : sim.requests(kRecords, true))
    if (u16(w.payload, kMaxValue) == Analog::kCalibrating) requested.push_back(w.index);
  EXPECT_EQ(requested, (std::vector<int>{8, Analog::kUncalibratedKey}));
  EXPECT_EQ(page->model().records()[9].maxValue(), Analog::calibrated_max(9));
  EXPECT_EQ(page->model().records()[9].zeroPos(), Analog::rest_raw(9));
  const auto& marks = cell(*page, Analog::kUncalibratedKey)->overlays;
  EXPECT_FALSE(std::any_of(marks.begin(), marks.end(), [](const KeyOverlayPtr& o) {
    return dynamic_cast<AnalogkeyNotCalibratedOverlay*>(o.get()) != nullptr;
  })) << "the mark is gone";
  EXPECT_NE(AnalogKeyConfigModel::statusTimer(), nullptr) << "the poll runs again";

  // A key whose record cannot be read keeps the page's record.
  sim.analog().set_calibration(Analog::Calibration::unreadable);
  select(*page, {4});
  auto failed = page->model().calibrate();
  test::await(failed, kWait);
  EXPECT_EQ(page->model().records()[4].maxValue(), Analog::calibrated_max(4));

  // Calibrate All asks once with index 255.
  sim.analog().set_calibration(Analog::Calibration::finishes, 0);
  sim.fw->clear_requests();
  auto all = page->model().calibrateAll();
  EXPECT_TRUE(page->model().calibratingAll());
  test::await(all, 30s);
  EXPECT_FALSE(page->model().calibratingAll());
  const auto writes = sim.requests(kRecords, true);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].index, 255);
  EXPECT_EQ(u16(writes[0].payload, kMaxValue), Analog::kCalibrating);
}

// Calibrate All as the button runs it: the all-keys request reaches the device before any key is
// read, every key is read until its calibration ended, and the page's records are the device's
// afterwards. An edit while a key still calibrates carries the calibration word the device holds,
// and an edit afterwards the device's new maximum, never the one from before the calibration.
TEST_F(AnalogPage, CalibrateAllAsksFirstAndFollowsEveryKeyToItsEnd) {
  AnalogKeyboard sim("ANALOG-PAGE-CALALL", false, 6);
  // Key 0 holds an older calibration than the one the device will find.
  auto before = test::await(sim.device().getAnalogKeyInfo2(0));
  ASSERT_TRUE(before.has_value());
  const std::uint16_t old = Analog::calibrated_max(0) - 700;
  before->maxValue(old);
  test::await(sim.device().setAnalogKeyInfo2(0, *before));
  auto page = open(sim);
  auto& model = page->model();
  ASSERT_EQ(model.records()[0].maxValue(), old);
  ASSERT_EQ(model.editedKey(), 0);
  sim.analog().set_calibration(Analog::Calibration::finishes, 5);
  const auto button = [&] { return named<QPushButton>(*page, "CalibrateAllButton"); };
  ASSERT_TRUE(process_events_until([&] { return button() != nullptr && !page->buildPending(); }, kWait));
  sim.fw->clear_requests();
  QTest::mouseClick(button(), Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return !sim.requests(kRecords, true).empty(); }, kWait));

  // An edit of key 0 while its calibration runs.
  ASSERT_TRUE(process_events_until([&] { return field(*page, TriggerOptionType::triggerLevel) != nullptr; }, kWait));
  TriggerOption* trigger = field(*page, TriggerOptionType::triggerLevel);
  trigger->input()->lineEdit()->selectAll();
  trigger->input()->lineEdit()->insert("2.5");
  ASSERT_TRUE(process_events_until([&] { return sim.requests(kRecords, true).size() >= 2; }, kWait));
  ASSERT_TRUE(process_events_until([&] { return !model.calibratingAll() && !model.calibrating(); }, kWait));

  const auto received = sim.fw->requests();
  std::vector<hidsim::FirmwareModel::Request> records;
  for (const auto& r : received)
    if (r.cmd == kRecords) records.push_back(r);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().index, 255) << "the request goes before every read";
  EXPECT_FALSE(records.front().payload.empty());
  EXPECT_EQ(u16(records.front().payload, kMaxValue), Analog::kCalibrating);
  const auto writes = sim.requests(kRecords, true);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].index, 0);
  EXPECT_EQ(u16(writes[1].payload, kTrigger), 2500);
  EXPECT_EQ(u16(writes[1].payload, kMaxValue), Analog::kCalibrating) << "the edit keeps the calibration running";
  for (int key = 0; key < 6; ++key) {
    int reads = 0;
    for (const auto& r : sim.requests(kRecords, false)) reads += r.index == key;
    EXPECT_GE(reads, 6) << "key " << key << " followed to its end";
    EXPECT_EQ(model.records()[key].maxValue(), Analog::calibrated_max(key)) << key;
  }

  // Afterwards an edit sends the device's calibration.
  ASSERT_TRUE(process_events_until([&] { return !page->buildPending(); }, kWait));
  typeTrigger(*page, sim, "3.1");
  ASSERT_TRUE(waitWrites(sim, 1));
  const auto later = sim.requests(kRecords, true);
  EXPECT_EQ(later[0].index, 0);
  EXPECT_EQ(u16(later[0].payload, kTrigger), 3100);
  EXPECT_EQ(u16(later[0].payload, kMaxValue), Analog::calibrated_max(0));
}

// Calibrate is disabled while Calibrate All runs and enabled again however the keys end; here
// one key's record cannot be read.
TEST_F(AnalogPage, CalibrateAllEnablesCalibrateAgainWhenAKeyFails) {
  AnalogKeyboard sim("ANALOG-PAGE-8");
  auto page = open(sim);
  sim.analog().set_calibration(Analog::Calibration::finishes, 0);
  hidsim::FirmwareModel::Fault refused;
  refused.status = 0x3F;
  sim.fw->set_fault(kRecords, 0, refused);
  const auto button = [&] { return named<QPushButton>(*page, "CalibrateButton"); };
  // The loaded page builds its controls on the next turn of the event loop.
  ASSERT_TRUE(process_events_until([&] { return button() != nullptr && !page->buildPending(); }, kWait));
  EXPECT_TRUE(button()->isEnabled());
  auto all = page->model().calibrateAll();
  ASSERT_TRUE(process_events_until([&] { return button() && !button()->isEnabled(); }, kWait));
  test::await(all, 30s);
  EXPECT_FALSE(page->model().calibratingAll());
  EXPECT_TRUE(process_events_until([&] { return button() && button()->isEnabled(); }, kWait));
  EXPECT_EQ(page->model().records()[0].maxValue(), Analog::calibrated_max(0)) << "the unread key keeps its record";
}

// The page scrolled down to its buttons stays there when a press of Calibrate ends in a new build
// of the page (the calibrated record is shown anew): the user keeps the button under the pointer.
TEST_F(AnalogPage, ACalibrationKeepsThePageWhereItWasScrolled) {
  AnalogKeyboard sim("ANALOG-PAGE-SCROLL");
  auto page = open(sim);
  page->resize(1200, 500);
  const auto button = [&] { return named<QPushButton>(*page, "CalibrateButton"); };
  const auto bar = [&] {
    for (QWidget* w = button(); w != nullptr; w = w->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(w)) return area->verticalScrollBar();
    return static_cast<QScrollBar*>(nullptr);
  };
  ASSERT_TRUE(process_events_until([&] { return bar() && bar()->maximum() > 100 && !page->buildPending(); }, kWait));
  bar()->setValue(bar()->maximum());
  const int scrolled = bar()->value();
  const QPoint at = button()->mapToGlobal(button()->rect().center());
  const int builds = page->builds();
  QTest::mouseClick(button(), Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return page->builds() > builds && !page->buildPending(); }, kWait));
  ASSERT_TRUE(process_events_until([&] { return bar() && bar()->value() == scrolled; }, 5s))
      << "the page went back to " << (bar() ? bar()->value() : -1) << " from " << scrolled;
  EXPECT_EQ(button()->mapToGlobal(button()->rect().center()), at);
}

// The calibration request is a copy: a run overtaken before its turn sends nothing and leaves the
// page's record as it was, so the next edit of the key asks for no calibration.
TEST_F(AnalogPage, ACalibrationLeavesThePagesRecordAsItWas) {
  AnalogKeyboard sim("ANALOG-PAGE-9");
  auto page = open(sim);
  auto& model = page->model();
  sim.fw->clear_requests();
  auto first = model.calibrateKey(4, model.records()[4]);
  auto overtaken = model.calibrateKey(5, model.records()[5]);
  auto last = model.calibrateKey(6, std::nullopt);
  test::await(last, kWait);
  ASSERT_TRUE(first.isFinished() && overtaken.isFinished());
  std::vector<int> requested;
  for (const auto& w : sim.requests(kRecords, true))
    if (u16(w.payload, kMaxValue) == Analog::kCalibrating) requested.push_back(w.index);
  EXPECT_EQ(requested, std::vector<int>{4});
  for (int key : {4, 5}) EXPECT_EQ(model.records()[key].maxValue(), Analog::calibrated_max(key)) << key;
  select(*page, {5});
  typeTrigger(*page, sim, "2.5");
  ASSERT_TRUE(waitWrites(sim, 1));
  EXPECT_EQ(u16(sim.requests(kRecords, true)[0].payload, kMaxValue), Analog::calibrated_max(5));
}

// A calibration running when the page opens is followed; the edited key's record it replaces is
// the one the page edits from then on, so an edit reaches the device.
TEST_F(AnalogPage, AfterAFollowedCalibrationAnEditReachesTheDevice) {
  AnalogKeyboard sim("ANALOG-PAGE-10");
  // Key 0, the key the page edits first, is calibrating.
  auto running = test::await(sim.device().getAnalogKeyInfo2(0));
  ASSERT_TRUE(running.has_value());
  running->maxValue(Analog::kCalibrating);
  test::await(sim.device().setAnalogKeyInfo2(0, *running));
  auto page = open(sim);
  auto& model = page->model();
  ASSERT_EQ(model.editedKey(), 0);
  const std::optional<std::uint16_t> calibrated = Analog::calibrated_max(0);
  ASSERT_TRUE(process_events_until([&] {
    return model.records()[0].maxValue() == calibrated && !model.calibrating() && !page->buildPending() &&
           field(*page, TriggerOptionType::triggerLevel) != nullptr;
  }, kWait));
  typeTrigger(*page, sim, "2.5");
  ASSERT_TRUE(waitWrites(sim, 1));
  const auto writes = sim.requests(kRecords, true);
  EXPECT_EQ(writes[0].index, 0);
  EXPECT_EQ(u16(writes[0].payload, kTrigger), 2500);
}

TEST_F(AnalogPage, ZeroPositionSurvivesLaterEditsAndApplyKeepsEveryZero) {
  AnalogKeyboard sim("ANALOG-PAGE-6");
  auto page = open(sim);
  const std::map<int, int> travel{{3, 300}, {5, 500}, {7, 700}};
  for (auto [key, um] : travel) sim.analog().press(static_cast<std::uint8_t>(key), um);
  select(*page, {3, 5, 7});
  sim.fw->clear_requests();
  const int changes = host->changes;
  test::await(page->model().resetZeroPosition(), kWait);
  ASSERT_TRUE(waitWrites(sim, 3));
  for (const auto& w : sim.requests(kRecords, true))
    EXPECT_EQ(u16(w.payload, kZeroPos), Analog::rest_raw(w.index) + travel.at(w.index));
  EXPECT_EQ(host->changes, changes + 3);
  // A later edit of key 5 sends the new zero position, not the loaded one.
  select(*page, {5});
  typeTrigger(*page, sim, "2.0");
  ASSERT_TRUE(waitWrites(sim, 1));
  EXPECT_EQ(u16(sim.requests(kRecords, true)[0].payload, kZeroPos), Analog::rest_raw(5) + 500);

  // Apply to all: every analog key in index order, each keeping its own zero position.
  std::vector<int> zeros;
  for (const auto& r : sim.fw->list(kRecords)) zeros.push_back(u16(r, kZeroPos));
  sim.fw->clear_requests();
  page->model().applySettingsToOtherKeys();
  ASSERT_TRUE(waitWrites(sim, 100));
  std::vector<int> expected(100);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(sim.writtenKeys(), expected);
  const auto stored = sim.fw->list(kRecords);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(u16(stored[i], kZeroPos), zeros[i]) << i;
    EXPECT_EQ(u16(stored[i], kTrigger), 2000) << i;
  }
}

TEST_F(AnalogPage, WithoutAnalogRecordsOnlyTheKeyboard) {
  AnalogKeyboard sim("ANALOG-PAGE-7", false, 0);
  auto page = open(sim);
  EXPECT_TRUE(page->model().records().empty());
  ASSERT_EQ(page->keyboard()->keyLayouts().size(), 104u);
  for (int key : {0, 50, 103}) {
    EXPECT_FALSE(cell(*page, key)->selectable);
    EXPECT_TRUE(cell(*page, key)->overlays.empty());
  }
  EXPECT_FALSE(page->model().editedRecord());
  EXPECT_TRUE(page->findChildren<TriggerOption*>().empty());
  EXPECT_TRUE(page->findChildren<DraggableLevels*>().empty());
  // The buttons touch no record the page does not have; an unread key gets no zero position.
  sim.fw->clear_requests();
  page->model().applySettingsToOtherKeys();
  test::await(page->model().resetZeroPosition(), kWait);
  EXPECT_TRUE(sim.requests(kRecords, true).empty());
}

// The demo profile of `make run`: the keyboard's analog keys load, two of them move on their own
// and the selected one's travel is recorded.
TEST_F(AnalogPage, DemoKeyboardMovesAndRecords) {
  const char* source = std::getenv("QUVO_DEMO_PROFILE");
  ASSERT_NE(source, nullptr);
  const std::set<u128> before = test::connectedDevices();
  const auto ids = hidsim::load_profile(source);
  const auto cleanup = qScopeGuard([&] { test::unplugDevices(ids, before); });
  // Only the keyboard matters here; devices of a vendor the list does not know never connect.
  std::optional<QuvoDevice> keyboard;
  ASSERT_TRUE(process_events_until([&] {
    for (u128 id : test::connectedDevices())
      if (!before.count(id) && QuvoDevice(id).pid() == 16) keyboard = QuvoDevice(id);
    return keyboard.has_value();
  }, kWait));
  ASSERT_TRUE(process_events_until([&] { return test::await(keyboard->isActiveMode()); }, kWait));
  {
    SingleDeviceHost demoHost(*keyboard);
    AnalogKeyConfig page(*keyboard, profile, demoHost);
    page.resize(1400, 900);
    page.show();
    ASSERT_TRUE(process_events_until([&] { return page.model().loadsFinished() >= 1; }, kWait));
    EXPECT_EQ(page.model().records().size(), 100u);
    auto& status = AnalogKeyConfigModel::analogKeyStatus();
    EXPECT_TRUE(process_events_until([&] { return status[0]->value().value_or(0) > 0.5 && status[59]->value().value_or(0) > 0.5; }, kWait));
    EXPECT_TRUE(process_events_until([&] { return recorded(page, 500); }, kWait));
  }
}

}  // namespace
