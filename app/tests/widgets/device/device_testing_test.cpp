// The device testing page on a simulated keyboard: the key status request of a tap, the live
// presses the simulated firmware broadcasts back, and the labels that follow the function layer.
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "l10n/l10n_scope.h"
#include "themes_apply.h"
#include "utilitys/keys/key_style.h"
#include "support/sim_keyboard.h"
#include "widgets/device/device_testing_model.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/device_testing_page.h"
#include "widgets/keyboard/keyboard.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

TEST(DeviceTestingRules, KeyStatusRequest) {
  const struct {
    int keys, index;
    QByteArray bytes;
  } cases[] = {{9, 8, QByteArray("\x00\x01", 2)}, {9, 0, QByteArray("\x01\x00", 2)}, {8, 7, QByteArray("\x80", 1)},
               {104, 100, QByteArray(12, '\0') + QByteArray("\x10", 1)}};
  for (const auto& c : cases) EXPECT_EQ(keyStatusRequest(c.keys, c.index), c.bytes) << c.keys << " " << c.index;
}

// The testing page of `sim` in a window, once its keyboard is built.
DeviceTesting* showPage(test::SimKeyboard& sim, QWidget& root) {
  new l10n::L10nScope(&root);
  auto* page = new DeviceTesting(sim.device(), &root);
  root.resize(900, 400);
  page->resize(900, 400);
  root.show();
  process_events_until([&] { return page->keyboard() != nullptr; }, 10s);
  return page;
}

TEST(DeviceTestingPage, TapPressesTheKeyOnTheDeviceWithoutSelectingIt) {
  test::SimKeyboard sim("TEST-KB", hidsim::KeyboardOptions{9, 2});
  sim.fw->emulate_firmware();
  // The view samples the device's key status: a press shorter than a stall of a loaded machine
  // would never be sampled, so the firmware holds the tapped key long.
  sim.fw->set_tap_hold(std::chrono::milliseconds(1500));
  QWidget root;
  DeviceTesting* page = showPage(sim, root);
  ASSERT_TRUE(process_events_until([&] { return page->keyboard() != nullptr; }, 10s));
  EXPECT_EQ(page->objectName(), "DeviceTesting");
  ASSERT_EQ(page->cells().size(), 9u);
  EXPECT_TRUE(page->following());
  const KeyLayoutPtr key8 = *page->cells()[8]->value();
  const QString layer0 = key8->label;
  // Every state of the key the view shows, as its cell tells it (two changes may come in one pass).
  std::vector<bool> seen;
  auto states = page->cells()[8]->listen([&](const auto&) { seen.push_back(key8->pressed); }, false);

  page->keyboard()->clickCell(key8);
  EXPECT_TRUE(page->keyboard()->selectedKeyLayouts()->empty()) << "a tap never selects";
  EXPECT_TRUE(key8->style.has_value()) << "the tapped key stays marked";
  ASSERT_TRUE(sim.fw->wait_for_requests(1, 5s));
  ASSERT_TRUE(process_events_until([&] {
    for (const auto& r : sim.fw->requests()) {
      if (r.cmd == 0x1E) return true;
    }
    return false;
  }, 5s));
  for (const auto& r : sim.fw->requests()) {
    if (r.cmd == 0x1E) EXPECT_EQ(r.payload, (hidsim::Bytes{0x00, 0x01}));
  }
  // The firmware presses the key and lets it go later; the view follows the status.
  ASSERT_TRUE(process_events_until([&] {
    const auto press = std::find(seen.begin(), seen.end(), true);
    return press != seen.end() && std::find(press, seen.end(), false) != seen.end();
  }, 10s));
  states->cancel();
  EXPECT_FALSE(key8->pressed);

  int redraws = 0;
  auto listener = page->cells()[0]->listen([&](const auto&) { ++redraws; }, false);
  page->followLayer();
  EXPECT_EQ(redraws, 0) << "the same layer notifies no cell";
  sim.fw->broadcast({0x03, 1});
  ASSERT_TRUE(process_events_until([&] { return page->fnLayer() == 1; }, 5s));
  EXPECT_GE(redraws, 1);
  EXPECT_NE(key8->label, layer0) << "labelled by the binding on layer 1";
  listener->cancel();
}

// A key the user clicks shows its mark on the screen at once, in the on-tertiary-fixed-variant
// tone, without waiting for the pointer or anything else to paint the view again; the keys beside
// it keep their colour.
TEST(DeviceTestingPage, AClickedKeyShowsItsMarkOnTheScreenAtOnce) {
  test::SimKeyboard sim("TEST-KB", hidsim::KeyboardOptions{9, 2});
  sim.fw->emulate_firmware();
  QWidget root;
  DeviceTesting* page = showPage(sim, root);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  ASSERT_TRUE(process_events_until([&] { return page->keyboard() != nullptr; }, 10s));
  Keyboard* view = page->keyboard();
  ASSERT_TRUE(process_events_until([&] { return !view->capReports().empty() && view->isVisible(); }, 10s));
  const KeyLayoutPtr key3 = *page->cells()[3]->value();
  const KeyLayoutPtr key4 = *page->cells()[4]->value();
  QRectF cap3, cap4;
  for (const KeyCapReport& r : view->capReports()) {
    if (r.cell == key3) cap3 = r.cap;
    if (r.cell == key4) cap4 = r.cap;
  }
  ASSERT_FALSE(cap3.isEmpty());
  // A point of the cap's face clear of its label: near its lower left corner.
  const auto face = [&](const QRectF& cap) { return view->viewport()->mapTo(&root, QPoint(int(cap.left() + 6), int(cap.bottom() - 6))); };
  const auto onScreen = [&](QPoint at) { return QColor(root.screen()->grabWindow(root.winId()).toImage().pixel(at)); };
  const QColor before = onScreen(face(cap3));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(int(cap3.left() + 6), int(cap3.bottom() - 6)));
  ASSERT_TRUE(key3->style.has_value());
  const QColor mark = KeyboardTheme::current().onTertiaryFixedVariant();
  EXPECT_TRUE(process_events_until([&] { return contrastRatio(onScreen(face(cap3)), mark) < 1.2; }, 3s))
      << "shown " << onScreen(face(cap3)).name().toStdString() << ", marked " << mark.name().toStdString()
      << ", before " << before.name().toStdString();
  EXPECT_LT(contrastRatio(onScreen(face(cap4)), before), 1.05) << "the key beside it keeps its colour";
}

// A key that switches to a profile is named with its profile, as the key page names it: the
// device's profile count decides whether there is one, so a page that names keys
// without it shows "Device Control" and loses "Profile 2".
TEST(DeviceTestingPage, AProfileKeyShowsItsProfileOnItsCell) {
  test::SimKeyboard sim("TEST-KB", hidsim::KeyboardOptions{104, 2});
  auto list = sim.fw->list(0x10);
  const std::vector<std::uint8_t> profile2{63, 0, 0, 0, 241, 0, 0, 0};
  std::copy(profile2.begin(), profile2.end(), list[30].begin() + 16);
  sim.fw->set_list(0x10, list);
  const int profilesBefore = DeviceConfiguration::profileCount;
  DeviceConfiguration::profileCount = 3;
  for (const QSize size : {QSize(1200, 800), QSize(1024, 700)}) {
    QWidget root;
    new l10n::L10nScope(&root);
    auto* page = new DeviceTesting(sim.device(), &root);
    root.resize(size);
    page->resize(size);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    ASSERT_TRUE(process_events_until([&] { return page->keyboard() != nullptr; }, 10s));
    QTest::qWait(50);
    bool found = false;
    for (const KeyCapReport& r : page->keyboard()->capReports()) {
      if (r.cell->value != 30) continue;
      found = true;
      EXPECT_EQ(r.cell->label, "Device Control\nProfile 2\n");
      EXPECT_EQ(r.lines.join(' ').simplified(), "Device Control Profile 2") << size.width() << " " << r.cap.width();
      EXPECT_FALSE(r.elided || r.dropped) << size.width();
    }
    EXPECT_TRUE(found) << size.width();
  }
  DeviceConfiguration::profileCount = profilesBefore;
}

}  // namespace
