// The light and touch-sensitivity pages in the application window keep what the user is doing
// there across a language switch, which makes the page anew: the light page its fn layer, side,
// selected LEDs, the place the page was scrolled to, the field being typed in, and edits still on
// their way to a slow device; the touch page the key chosen and its values.
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "shell/app_window_fixture.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/configuration/device_touch_sensitivity/touch_sensitivity_page.h"
#include "widgets/configuration/light/light_config_page.h"

using namespace quvo::app;
using namespace quvo::app::test;

namespace {

class LightingPagesWorkKept : public ShellPages {
 protected:
  void TearDown() override {
    for (const std::string& path : hidsim::interface_paths(demoDevices_.front())) hidsim::clear_faults(path);
    ShellPages::TearDown();
  }
  static std::vector<int> drawnSelected(Keyboard* view) {
    std::vector<int> out;
    for (const KeyCellPtr& c : view->keyLayouts())
      if (view->isSelected(c->value()->get())) out.push_back(int((*c->value())->value));
    return out;
  }
  // The LED's function record on `layer` as the device holds it.
  static std::optional<hidsim::Bytes> ledFunction(int led, int layer) {
    const std::optional<QuvoDevice> keyboard = byName(kKeyboard);
    const std::vector<LedInfo> leds = await(keyboard->getLedInfos());
    if (std::size_t(led) >= leds.size()) return std::nullopt;
    const QByteArray bytes = leds[std::size_t(led)].intoVec();
    const qsizetype at = 16 + 8 * qsizetype(layer);
    if (bytes.size() < at + 8) return std::nullopt;
    return hidsim::Bytes(bytes.begin() + at, bytes.begin() + at + 8);
  }
};

TEST_F(LightingPagesWorkKept, TheLightPageKeepsItsLayerSideSelectionScrollFieldAndUnsentEdits) {
  window_->resize(1024, 700);
  ASSERT_NE(openKeyboard(), nullptr);
  ASSERT_NE(showPage(ConfigPage::lightConfig), nullptr);
  auto* light = page<LightConfig>();
  ASSERT_NE(light, nullptr);
  ASSERT_TRUE(process_events_until([&] { return light->keyboard() && light->fnLayers() && light->keyboard()->isVisible(); }, 15s));
  QTabBar* tabs = light->fnLayers()->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
  ASSERT_EQ(light->model().fnLayer(), 2);
  constexpr int kA = 20, kB = 22;  // static on layer 2, each with a colour of its own
  pick(light->keyboard(), {kA, kB});
  ASSERT_EQ(light->model().selection(), (std::vector<int>{kA, kB}));
  // Blink shows every row of an LED: the page is taller than the window.
  LedDropDown* mode = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    return light->lightOptions() && light->lightOptions()->model().selection().size() == 2 &&
           (mode = dynamic_cast<LedDropDown*>(light->lightOptions()->row(LedRow::Mode)));
  }, 5s));
  mode->choose(8);
  ASSERT_TRUE(process_events_until([&] { return ledFunction(kB, 2).value_or(hidsim::Bytes{0})[0] % 16 == 8; }, 10s));
  // The panel of Blink's rows, once the page has built it.
  LedDropDown* event = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    return light->lightOptions() && light->lightOptions()->row(LedRow::DarkTime) &&
           (event = dynamic_cast<LedDropDown*>(light->lightOptions()->row(LedRow::Event))) && event->isVisible();
  }, 10s));
  QScrollArea* scroll = light->pageScroll();
  ASSERT_NE(scroll, nullptr);
  ASSERT_TRUE(process_events_until([&] { return scroll->verticalScrollBar()->maximum() > 40; }, 5s));
  const QPoint over = scroll->viewport()->rect().center();
  QWheelEvent wheel(over, scroll->viewport()->mapToGlobal(over), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(scroll->viewport(), &wheel);
  const int scrolled = scroll->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  // The caret in the colour field, three characters in.
  auto* color = dynamic_cast<ColorPicker*>(light->lightOptions()->row(LedRow::Color));
  ASSERT_NE(color, nullptr);
  QTest::mouseClick(color->textField(), Qt::LeftButton);
  QTest::keyClick(color->textField(), Qt::Key_Home);
  for (int i = 0; i < 3; ++i) QTest::keyClick(color->textField(), Qt::Key_Right);
  ASSERT_EQ(color->textField()->cursorPosition(), 3);

  // Two trigger events chosen on a slow device: the second waits for the first to be answered
  // when the language changes. (The LEDs had the events 2 and 1.)
  for (const std::string& path : hidsim::interface_paths(demoDevices_.front()))
    hidsim::set_faults(path, hidsim::Faults{.write_delay = 400ms});
  ASSERT_EQ(event->currentIndex(), -1) << "the two LEDs differ";
  QTest::keyClick(event, Qt::Key_Down);
  QTest::keyClick(event, Qt::Key_End);
  const int chosen = event->items()[std::size_t(event->currentIndex())].first;
  ASSERT_EQ(chosen, 8) << "the last event, which neither LED had";
  light = switchLanguage<LightConfig>(light, [](LightConfig* p) { return p->keyboard() && p->lightOptions(); });
  for (const std::string& path : hidsim::interface_paths(demoDevices_.front())) hidsim::clear_faults(path);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->model().fnLayer(), 2);
  ASSERT_NE(light->fnLayers(), nullptr);
  EXPECT_EQ(light->fnLayers()->tabBar()->currentIndex(), 2);
  EXPECT_EQ(light->model().selection(), (std::vector<int>{kA, kB}));
  EXPECT_EQ(drawnSelected(light->keyboard()), (std::vector<int>{kA, kB}));
  EXPECT_EQ(light->lightOptions()->model().common(LedRow::Event), chosen) << "the panel shows the last choice";
  EXPECT_EQ(light->lightOptions()->model().common(LedRow::Mode), 8);
  EXPECT_TRUE(process_events_until([&] { return light->pageScroll()->verticalScrollBar()->value() == scrolled; }, 5s));
  color = dynamic_cast<ColorPicker*>(light->lightOptions()->row(LedRow::Color));
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->window()->focusWidget(), color->textField()) << "typing goes on where it was";
  EXPECT_EQ(color->textField()->cursorPosition(), 3);
  // Every edit reaches the device, the last one last.
  for (const int led : {kA, kB}) {
    EXPECT_TRUE(process_events_until([&] { return ledFunction(led, 2).value_or(hidsim::Bytes(8, 0xFF))[1] == chosen; }, 10s))
        << "LED " << led;
  }

  // The side shown is kept too.
  light->dragbox()->flipButton()->click();
  ASSERT_TRUE(process_events_until([&] { return light->model().currentSide() == 1 && light->keyboard()->keyLayouts().size() == 12; }, 5s));
  light = switchLanguage<LightConfig>(light, [](LightConfig* p) { return p->keyboard() != nullptr; }, "English");
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->model().currentSide(), 1);
  EXPECT_EQ(light->keyboard()->keyLayouts().size(), 12u);
  EXPECT_EQ(light->model().selection(), (std::vector<int>{kA, kB})) << "the panel keeps its selection";
}

TEST_F(LightingPagesWorkKept, TheTouchPageKeepsTheKeyChosen) {
  ASSERT_NE(openKeyboard(), nullptr);
  ASSERT_NE(showPage(ConfigPage::touchSensitivety), nullptr);
  auto* touch = page<DeviceTouchSensitivity>();
  ASSERT_NE(touch, nullptr);
  ASSERT_TRUE(process_events_until([&] { return touch->keyboard() && touch->keyboard()->isVisible() && touch->slider(); }, 15s));
  constexpr int kF2 = 2;
  Keyboard* view = touch->keyboard();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->capReports()[kF2].cap.center().toPoint());
  ASSERT_EQ(touch->model().selectedKey(), kF2);
  const int trigger = touch->slider()->value();
  const QString resetEn = touch->resetButton()->text();

  touch = switchLanguage<DeviceTouchSensitivity>(touch, [&](DeviceTouchSensitivity* p) {
    return p->keyboard() && p->slider() && p->resetButton()->text() != resetEn;
  });
  ASSERT_NE(touch, nullptr);
  EXPECT_EQ(touch->model().selectedKey(), kF2);
  EXPECT_EQ(drawnSelected(touch->keyboard()), std::vector<int>{kF2});
  EXPECT_EQ(touch->slider()->value(), trigger);
  EXPECT_TRUE(touch->model().polling());
}

}  // namespace
