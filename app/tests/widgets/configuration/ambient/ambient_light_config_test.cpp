// The ambient light page against the simulated device: the LED range and its drag, the shared
// sliders sent on release, the sub-mode lists, short records, and no unsaved-changes mark.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "lighting_model.h"
#include "support/sim_device.h"
#include "themes.h"
#include "themes_apply.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/common/range_slider/range_slider.h"
#include "widgets/configuration/ambient/ambient_light_config_page.h"
#include "widgets/configuration/light_options/option_rows.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

hidsim::Bytes ambient(std::uint8_t ledCount, std::initializer_list<int> flags, std::uint8_t mode = 3) {
  hidsim::Bytes b(36, 0);
  b[0] = 30, b[1] = 40, b[2] = ledCount, b[4] = mode, b[5] = 0x12, b[6] = 0x34, b[7] = 0x56;
  for (int f : flags) b[20 + std::size_t(f / 8)] |= std::uint8_t(1u << (f % 8));
  return b;
}

class AmbientPage : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }

  std::unique_ptr<AmbientLightConfig> open(const test::SimDevice& sim) {
    auto page = std::make_unique<AmbientLightConfig>(sim.device(), host);
    page->resize(1000, 800);
    page->show();
    if (!process_events_until([&] { return !page->tiles().empty(); }, 10s)) return nullptr;
    return page;
  }
  static std::vector<hidsim::FirmwareModel::Request> writes(const test::SimDevice& sim) {
    std::vector<hidsim::FirmwareModel::Request> out;
    for (const auto& r : sim.fw->requests()) {
      if (r.cmd == 0x2A && !r.payload.empty()) out.push_back(r);
    }
    return out;
  }
  static void drag(RangeSlider* slider, int from, int to) {
    const int y = slider->height() - 12;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(qRound(slider->positionOf(from)), y));
    QMouseEvent move(QEvent::MouseMove, QPointF(slider->positionOf(to), y), slider->mapToGlobal(QPointF(slider->positionOf(to), y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(qRound(slider->positionOf(to)), y));
  }

  SingleDeviceHost host{std::nullopt};
};

TEST_F(AmbientPage, RangeDragStoresExactlyTheDraggedFlags) {
  test::SimDevice sim("AMBIENT-1", [](hidsim::FirmwareModel& fw) {
    fw.set_list(0x2A, {ambient(24, {3, 4, 10}), ambient(8, {}), ambient(0, {}), ambient(200, {5})});
  });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), "AmbientLightConfig");
  ASSERT_EQ(page->tiles().size(), 4u);
  const auto& tile = page->tiles()[0];
  EXPECT_EQ(tile.rangeText->text(), "LED Range: 3 - 10");
  EXPECT_EQ(page->tiles()[1].rangeText->text(), "LED Range: 0 - 0");
  EXPECT_EQ(page->tiles()[1].range->lower(), 0);
  EXPECT_EQ(page->tiles()[1].range->upper(), 0);
  EXPECT_EQ(page->tiles()[2].range->maximum(), 0) << "an ledCount of 0 shows one LED";
  EXPECT_EQ(page->tiles()[3].range->maximum(), 127) << "at most the 128 flags";
  EXPECT_EQ(tile.colors[0]->color(), 0xFF123456u);

  RangeSlider* range = tile.range;
  drag(range, 3, 2);
  EXPECT_EQ(tile.rangeText->text(), "LED Range: 2 - 10");
  drag(range, 10, 5);
  EXPECT_EQ(tile.rangeText->text(), "LED Range: 2 - 5");
  ASSERT_TRUE(process_events_until([&] { return writes(sim).size() == 2; }, 10s));
  // The second send starts only after the first was answered: the device ends with the latest range.
  ASSERT_TRUE(process_events_until([&] { return sim.fw->list_item(0x2A, 0)->at(20) == 0x3C; }, 5s));
  const hidsim::Bytes stored = *sim.fw->list_item(0x2A, 0);
  for (int i = 21; i < 36; ++i) EXPECT_EQ(stored[std::size_t(i)], 0) << "byte " << i;
  EXPECT_EQ(writes(sim)[1].index, 0);
  EXPECT_EQ(host.changes, 0) << "ambient writes never mark the device";
}

// A letter the colour field refuses sends nothing, typed after "#FF" or over the whole text (which
// would otherwise leave an empty field and send black); a digit then sends the colour it makes.
TEST_F(AmbientPage, ARefusedLetterInAColourFieldSendsNothing) {
  test::SimDevice sim("AMBIENT-Z", [](hidsim::FirmwareModel& fw) { fw.set_list(0x2A, hidsim::LightingModel::ambient_leds(2)); });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  ColorPicker* field = page->tiles()[0].colors[1];  // "Color 1"
  ASSERT_NE(field, nullptr);
  QLineEdit* text = field->textField();
  const QString shown = text->text();
  const hidsim::Bytes before = *sim.fw->list_item(0x2A, 0);
  sim.fw->clear_requests();
  QTest::mouseClick(text, Qt::LeftButton);
  text->setCursorPosition(3);
  QTest::keyClick(text, Qt::Key_Z);
  text->selectAll();
  QTest::keyClick(text, Qt::Key_Z);
  EXPECT_EQ(text->text(), shown);
  // A read asked now is answered after anything sent before it.
  ASSERT_TRUE(test::await(sim.device().getAmbientLeds()).size() == 2);
  QCoreApplication::processEvents();
  EXPECT_TRUE(writes(sim).empty());
  EXPECT_EQ(*sim.fw->list_item(0x2A, 0), before);

  text->selectAll();
  QTest::keyClicks(text, "#12");
  ASSERT_TRUE(process_events_until([&] { return sim.fw->list_item(0x2A, 0)->at(9) == 0x12; }, 10s));
  EXPECT_EQ(sim.fw->list_item(0x2A, 0)->at(10), 0);
  EXPECT_EQ(sim.fw->list_item(0x2A, 0)->at(11), 0);
}

TEST_F(AmbientPage, SharedSlidersSendTruncatedOnRelease) {
  test::SimDevice sim("AMBIENT-2", [](hidsim::FirmwareModel& fw) { fw.set_list(0x2A, hidsim::LightingModel::ambient_leds(2)); });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->brightnessSlider()->value(), 800);
  sim.fw->clear_requests();
  QSlider* slider = page->brightnessSlider();
  slider->setSliderDown(true);
  slider->setValue(578);
  EXPECT_EQ(page->model().shared(AmbientLightModel::Shared::Brightness), 57);
  slider->setSliderDown(false);
  ASSERT_TRUE(process_events_until([&] { return sim.fw->list_item(0x2A, 0)->at(0) == 57; }, 10s));
  ASSERT_EQ(writes(sim).size(), 1u) << "sent once, on release";
  EXPECT_EQ(writes(sim)[0].index, 0);
  EXPECT_EQ(host.changes, 0);
}

// A slider moved by its keys is taken and sent as a drag's release is, so what it shows is what
// the device holds; the wheel over a slider the user has not gone to moves nothing.
TEST_F(AmbientPage, SharedSlidersSendAStepOfTheirKeysAndLeaveTheWheelToThePage) {
  test::SimDevice sim("AMBIENT-KEYS", [](hidsim::FirmwareModel& fw) { fw.set_list(0x2A, hidsim::LightingModel::ambient_leds(2)); });
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  sim.fw->clear_requests();
  QSlider* slider = page->speedSlider();
  const int start = slider->value();
  const QPointF at = slider->rect().center();
  QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(slider, &wheel);
  EXPECT_FALSE(wheel.isAccepted()) << "the page scrolls";
  EXPECT_EQ(slider->value(), start);

  page->activateWindow();
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Home);
  EXPECT_EQ(page->model().shared(AmbientLightModel::Shared::Speed), 0);
  ASSERT_TRUE(process_events_until([&] { return sim.fw->list_item(0x2A, 0)->at(1) == 0; }, 10s)) << "the speed byte";
  EXPECT_EQ(writes(sim)[0].index, 0);
  EXPECT_EQ(host.changes, 0);
}

TEST_F(AmbientPage, ModesSubModesAndShortRecords) {
  test::SimDevice sim("AMBIENT-3", [](hidsim::FirmwareModel& fw) {
    hidsim::Bytes indicator = ambient(8, {}, 4);
    indicator[8] = 3;  // SOCD
    fw.set_list(0x2A, {indicator, hidsim::Bytes{50, 60, 4, 0, 9}});
  });
  host.profiles = 3;
  auto page = open(sim);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->tiles()[0].subMode, nullptr);
  EXPECT_EQ(page->tiles()[0].subMode->labels(), (QStringList{"Caps Lock", "Scroll Lock", "Num Lock", "SOCD", "Profile 1",
                                                            "Profile 2", "Profile 3"}));
  EXPECT_EQ(page->tiles()[0].subMode->current(), 3);
  // A short record: mode 9 is not in the table, colours read as white.
  EXPECT_EQ(page->tiles()[1].mode->current(), std::nullopt);
  EXPECT_EQ(page->tiles()[1].subMode, nullptr);
  EXPECT_EQ(page->tiles()[1].colors[2]->color(), 0xFFFFFFFFu);

  // Mode 4 to 6 keeps the sub-mode, which matches no brightness-mode item.
  page->tiles()[0].mode->choose(6);
  ASSERT_TRUE(process_events_until([&] { return !page->tiles().empty() && page->tiles()[0].subMode &&
                                                page->tiles()[0].subMode->label() == "Brightness Mode"; }, 5s));
  EXPECT_EQ(page->tiles()[0].subMode->current(), std::nullopt);
  ASSERT_TRUE(process_events_until([&] { return sim.fw->list_item(0x2A, 0)->at(4) == 6; }, 10s));
  EXPECT_EQ(sim.fw->list_item(0x2A, 0)->at(8), 3);
  EXPECT_EQ(host.changes, 0);
}

TEST_F(AmbientPage, NoRecordsKeepTheProgressIndicator) {
  test::SimDevice sim("AMBIENT-4", [](hidsim::FirmwareModel& fw) { fw.set_list(0x2A, {}); });
  auto page = std::make_unique<AmbientLightConfig>(sim.device(), host);
  ASSERT_TRUE(process_events_until([&] {
    for (const auto& r : sim.fw->requests()) if (r.cmd == 0x2A) return true;
    return false;
  }, 10s));
  EXPECT_FALSE(process_events_until([&] { return !page->tiles().empty(); }, 300ms));
  EXPECT_NE(page->progress(), nullptr);
}

// The drop-downs' captions stand on the tile's grey, so the outline stops at the caption instead of
// running through it, in both themes and after a switch between them.
TEST_F(AmbientPage, TheDropDownCaptionsStandOnTheTilesColour) {
  test::SimDevice sim("AMBIENT-CAPTION", [](hidsim::FirmwareModel& fw) { fw.set_list(0x2A, {ambient(24, {3}, 4)}); });
  for (const bool startDark : {false, true}) {
    applyTheme(startDark ? Themes::darkMode() : Themes::lightMode());
    auto page = open(sim);
    ASSERT_NE(page, nullptr);
    for (const bool dark : {startDark, !startDark}) {
      SCOPED_TRACE(std::string(startDark ? "opened dark" : "opened light") + (dark ? ", dark" : ", light"));
      applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
      process_events_until([] { return false; }, 50ms);  // the palette followers run soon after a switch
      const auto& tile = page->tiles()[0];
      ASSERT_TRUE(tile.mode && tile.subMode);
      const QImage shot = tile.frame->grab().toImage();
      for (LedDropDown* drop : {tile.mode.data(), tile.subMode.data()}) {
        QLabel* caption = drop->captionLabel();
        ASSERT_TRUE(caption->isVisible());
        const QPoint at = drop->mapTo(tile.frame, QPoint(0, 0));
        const int outlineY = at.y() + drop->frameRect().top();
        const QColor panel(shot.pixel(at.x() - 3, outlineY));
        // Inside the caption's own padding, on the outline's row: the panel's colour, no outline.
        const QColor patch(shot.pixel(at.x() + caption->x() + 1, outlineY));
        EXPECT_LE(std::abs(patch.red() - panel.red()) + std::abs(patch.green() - panel.green()) +
                      std::abs(patch.blue() - panel.blue()),
                  6)
            << caption->text().toStdString() << ": " << patch.name().toStdString() << " on "
            << panel.name().toStdString();
        EXPECT_NE(panel.rgb(), QApplication::palette().color(QPalette::Window).rgb()) << "the tile is grey";
      }
    }
    page.reset();
  }
  applyTheme(Themes::lightMode());
}

}  // namespace
