// The touch-sensitivity page against the simulated keyboard: a zero reset takes the reading as zero,
// a slider drag writes once, and a device without keys starts no poll.
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include "advanced_input_model.h"
#include "keyboard_model.h"
#include "support/sim_device.h"
#include "widgets/keyboard/texts_of.h"
#include "widgets/configuration/device_touch_sensitivity/touch_sensitivity_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

class Touch : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }
  std::unique_ptr<DeviceTouchSensitivity> open(bool keys = true) {
    sim = std::make_unique<test::SimDevice>("TS-" + std::to_string(++serial), [keys](hidsim::FirmwareModel& fw) {
      if (keys) hidsim::KeyboardModel(fw, {});
      hidsim::AdvancedInputModel(fw, {});
    });
    model = std::make_unique<hidsim::AdvancedInputModel>(*sim->fw, hidsim::AdvancedInputOptions{});
    host = std::make_unique<SingleDeviceHost>(sim->device());
    auto page = std::make_unique<DeviceTouchSensitivity>(sim->device(), *host);
    page->resize(900, 700);
    page->show();
    EXPECT_TRUE(process_events_until([&] { return page->model().loaded(); }, 10s));
    return page;
  }
  int writes() const {
    int n = 0;
    for (const auto& rq : sim->fw->requests()) n += rq.cmd == 0x13 && !rq.payload.empty();
    return n;
  }
  // The keys written so far, in order.
  std::vector<int> writtenKeys() const {
    std::vector<int> keys;
    for (const auto& rq : sim->fw->requests())
      if (rq.cmd == 0x13 && !rq.payload.empty()) keys.push_back(rq.index);
    return keys;
  }
  int reads(int key) const {
    int n = 0;
    for (const auto& rq : sim->fw->requests()) n += rq.cmd == 0x13 && rq.index == key && rq.payload.empty();
    return n;
  }
  // A click on the key's cap, as the pointer gives it.
  static void clickKey(DeviceTouchSensitivity& page, int key) {
    Keyboard* view = page.keyboard();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->capReports()[std::size_t(key)].cap.center().toPoint());
  }

  static inline int serial = 0;
  std::unique_ptr<test::SimDevice> sim;
  std::unique_ptr<hidsim::AdvancedInputModel> model;
  std::unique_ptr<SingleDeviceHost> host;
};

TEST_F(Touch, AZeroResetTakesTheReadingAsZero) {
  auto page = open();
  model->touch(0, 812);
  ASSERT_TRUE(process_events_until([&] { return page->model().sensorValue().value() == 12; }, 10s));
  page->resetButton()->click();
  ASSERT_TRUE(process_events_until([&] { return writes() >= 1 && page->model().sensorValue().value() == 0; }, 10s));
  const hidsim::Bytes item = *sim->fw->list_item(0x13, 0);
  EXPECT_EQ(item[6] | (item[7] << 8), 812);
  EXPECT_EQ(page->sensorLabel()->text(), textsOf(nullptr).sensor_data() + ": 0");
  EXPECT_EQ(host->changes, 1);
  // A key without a touch record shows 0, not the last key's reading.
  model->touch(0, 850);
  ASSERT_TRUE(process_events_until([&] { return page->model().sensorValue().value() == 38; }, 10s));
  page->keyboard()->clickCell(*page->keyboard()->keyLayouts()[10]->value());
  ASSERT_TRUE(process_events_until([&] { return page->sensorLabel() != nullptr; }, 5s));
  process_events_until([] { return false; }, 100ms);
  EXPECT_EQ(page->sensorLabel()->text(), textsOf(nullptr).sensor_data() + ": 0");
}

// A reset belongs to the key it was pressed for. The simulated keyboard has touch records for its
// first four keys (Esc, F1, F2, F3) and none for F5.
TEST_F(Touch, AZeroResetIsWrittenForTheKeyItWasPressedForAlone) {
  constexpr int kF1 = 1, kF2 = 2, kF5 = 5;
  struct Case {
    const char* what;
    int pressedOn, then;
    std::vector<int> written;
  };
  for (const Case& c : {Case{"a key without a record, then another key", kF5, kF1, {}},
                        Case{"a key with a record, another key chosen at once", kF1, kF2, {kF1}}}) {
    SCOPED_TRACE(c.what);
    auto page = open();
    model->touch(std::uint8_t(kF1), 812);
    model->touch(std::uint8_t(kF2), 640);
    const hidsim::Bytes thenBefore = *sim->fw->list_item(0x13, std::uint8_t(c.then));
    clickKey(*page, c.pressedOn);
    ASSERT_TRUE(process_events_until([&] { return page->model().selectedKey() == c.pressedOn && reads(c.pressedOn) >= 2; }, 10s));
    const int readsBefore = reads(c.pressedOn);
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    if (c.written.empty()) {
      // The key without a record is read on: the reset waits for a reading of its own key.
      ASSERT_TRUE(process_events_until([&] { return reads(c.pressedOn) >= readsBefore + 2; }, 10s));
    }
    clickKey(*page, c.then);
    ASSERT_EQ(page->model().selectedKey(), c.then);
    ASSERT_TRUE(process_events_until([&] { return reads(c.then) >= 3 && writtenKeys().size() >= c.written.size(); }, 10s));
    EXPECT_EQ(writtenKeys(), c.written);
    EXPECT_EQ(*sim->fw->list_item(0x13, std::uint8_t(c.then)), thenBefore) << "the key chosen afterwards is left as it was";
    if (!c.written.empty()) {
      const hidsim::Bytes item = *sim->fw->list_item(0x13, std::uint8_t(c.pressedOn));
      EXPECT_EQ(item[6] | (item[7] << 8), 812) << "the zero position of the key the reset was pressed for";
    }
    EXPECT_FALSE(page->model().pendingZeroReset());
  }
}

// One column: the sensor line 20 (and the column's spacing) below the keyboard's plate, the
// button, the label, the slider row and the value under each other, whatever room the page has.
TEST_F(Touch, TheControlsFollowTheKeyboardInOneColumn) {
  auto page = open();
  for (const QSize size : {QSize(900, 700), QSize(1200, 800), QSize(1024, 700)}) {
    SCOPED_TRACE(size.width());
    page->resize(size);
    ASSERT_TRUE(process_events_until([&] { return page->keyboard() && page->sensorLabel() && page->slider(); }, 10s));
    QCoreApplication::processEvents();
    const auto at = [&](const QWidget* w) { return QRect(w->mapTo(page.get(), QPoint(0, 0)), w->size()); };
    const QRect keyboard = at(page->keyboard()), sensor = at(page->sensorLabel());
    const QRect reset = at(page->resetButton()), slider = at(page->slider());
    const int plateBottom = keyboard.top() + int(page->keyboard()->currentLayout().plate.bottom());
    EXPECT_GE(sensor.top() - plateBottom, 20);
    EXPECT_LE(sensor.top() - plateBottom, 40) << "no band between the keyboard and its controls";
    EXPECT_LT(sensor.bottom(), reset.top());
    EXPECT_LT(reset.bottom(), slider.top());
    EXPECT_LE(slider.bottom(), page->height());
  }
}

TEST_F(Touch, ASliderDragWritesOnce) {
  auto page = open();
  QSlider* slider = page->slider();
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->maximum(), 1000);
  slider->setSliderDown(true);
  for (int v : {400, 450, 500}) slider->setSliderPosition(v);
  slider->setSliderDown(false);
  ASSERT_TRUE(process_events_until([&] {
    const auto item = sim->fw->list_item(0x13, 0);
    return item && ((*item)[0] | ((*item)[1] << 8)) == 500;
  }, 10s));
  EXPECT_EQ(writes(), 1);
  // A step by key is a whole change of its own.
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Right);
  ASSERT_TRUE(process_events_until([&] {
    const auto item = sim->fw->list_item(0x13, 0);
    return item && ((*item)[0] | ((*item)[1] << 8)) == 501;
  }, 10s));
  EXPECT_EQ(writes(), 2);
}

TEST_F(Touch, QuickStepsOnASlowDeviceEndWithTheLastValue) {
  auto page = open();
  QSlider* slider = page->slider();
  ASSERT_NE(slider, nullptr);
  const int first = slider->value();
  ASSERT_LE(first + 5, slider->maximum());
  sim->fw->set_fault(0x13, 0, {.delay = 200ms});
  sim->fw->clear_requests();
  slider->setFocus();
  for (int i = 0; i < 5; ++i) QTest::keyClick(slider, Qt::Key_Right);
  const int last = first + 5;
  ASSERT_EQ(slider->value(), last);
  auto written = [&] {
    std::vector<int> values;
    for (const auto& rq : sim->fw->requests()) {
      if (rq.cmd == 0x13 && rq.index == 0 && rq.payload.size() >= 2) values.push_back(rq.payload[0] | (rq.payload[1] << 8));
    }
    return values;
  };
  ASSERT_TRUE(process_events_until([&] {
    const auto item = sim->fw->list_item(0x13, 0);
    const auto values = written();
    return item && ((*item)[0] | ((*item)[1] << 8)) == last && !values.empty() && values.back() == last;
  }, 10s));
  // The writes reach the device in the order of the steps (later ones may be skipped).
  const auto values = written();
  for (std::size_t i = 1; i < values.size(); ++i) EXPECT_LT(values[i - 1], values[i]) << "write " << i;
}

TEST_F(Touch, ASlowDeviceHasOneReadInFlight) {
  auto page = open();
  sim->fw->set_fault(0x13, 0, {.delay = 450ms});
  sim->fw->clear_requests();
  QElapsedTimer clock;
  clock.start();
  auto reads = [&] {
    int n = 0;
    for (const auto& rq : sim->fw->requests()) n += rq.cmd == 0x13 && rq.payload.empty();
    return n;
  };
  // Ticks come every 100 ms, but the second read waits for the first answer.
  ASSERT_TRUE(process_events_until([&] { return reads() >= 2; }, 10s));
  EXPECT_GE(clock.elapsed(), 450);
}

// A page covered by another screen reads nothing and takes up its poll when it is shown again.
TEST_F(Touch, AHiddenPageReadsNothing) {
  auto page = open();
  ASSERT_TRUE(page->model().polling());
  page->hide();
  EXPECT_FALSE(page->model().polling());
  ASSERT_TRUE(process_events_until([&] { return page->model().readsInFlight() == 0; }, 10s));
  const int before = reads(0);
  process_events_until([] { return false; }, 300ms);
  EXPECT_EQ(reads(0), before);
  page->show();
  EXPECT_TRUE(page->model().polling());
  EXPECT_TRUE(process_events_until([&] { return reads(0) > before; }, 10s));
}

TEST_F(Touch, ADeviceWithoutKeysShowsNoSliderAndDoesNotPoll) {
  auto page = open(false);
  EXPECT_EQ(page->slider(), nullptr);
  EXPECT_EQ(page->keyboard(), nullptr);
  EXPECT_FALSE(page->model().polling());
}

}  // namespace
