// The key page's read-only half against the simulated keyboard: loading, labels per layer, the
// advanced-key tag, fn tabs, rotation, the no-keys message, serialised loads; and the generated
// keyboard reached through a device profile.
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "widgets/keyboard/fn_layers.h"

#include <fstream>

#include "support/sim_keyboard.h"
#include "widgets/configuration/key/key_config_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

class KeyPage : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }

  std::unique_ptr<KeyConfig> open(const test::SimKeyboard& sim, SingleDeviceHost& host) {
    auto page = std::make_unique<KeyConfig>(sim.device(), profile, compact, host);
    page->resize(1200, 600);
    page->show();
    return page;
  }
  static bool waitLoaded(KeyConfig& page, int loads = 1) {
    return process_events_until([&] { return page.model().loadsFinished() >= loads && !page.model().loading(); }, 10s);
  }
  static QString label(KeyConfig& page, int key) { return (*page.model().keyCells())[key]->value()->get()->label; }

  StateData<int> profile{0};
  StateData<bool> compact{false};
};

TEST_F(KeyPage, ShowsTheDeviceKeyboardLabelledPerLayer) {
  test::SimKeyboard sim("KEYS-PAGE-1");
  SingleDeviceHost host(sim.device());
  host.apiList = hidsim::KeyboardModel::api_list();
  host.profiles = 3;
  auto page = open(sim, host);
  EXPECT_EQ(page->objectName(), "KeyConfig");
  ASSERT_TRUE(waitLoaded(*page));
  ASSERT_NE(page->keyboard(), nullptr);
  EXPECT_EQ(page->keyboard()->keyLayouts().size(), 104u);
  EXPECT_EQ(host.fnLayerCount(), 4);
  ASSERT_NE(page->fnLayers(), nullptr);
  EXPECT_EQ(page->fnLayers()->tabBar()->count(), 4);
  EXPECT_EQ(page->model().usbMarks(), (UsbMarks{{0, 20}, {1, 50}}));
  EXPECT_EQ(label(*page, 59), "A");
  EXPECT_EQ(label(*page, 0), "ESC");
  // The key linked to the mod-tap slot shows the slot's first action and the tag.
  const int mt = hidsim::KeyboardModel::kModTapKey;
  EXPECT_EQ(label(*page, mt), "J");
  const auto& overlays = (*page->model().keyCells())[mt]->value()->get()->overlays;
  ASSERT_EQ(overlays.size(), 1u);
  EXPECT_EQ(dynamic_cast<AdvKeyOverlay*>(overlays[0].get())->tag(), "MT");
  EXPECT_EQ(page->model().freeAdvancedKeys().size(), 31u);

  page->fnLayers()->onFnLayerChanged(1);
  EXPECT_EQ(page->model().fnLayer(), 1);
  EXPECT_EQ(label(*page, 1), "Brightness+");
  EXPECT_EQ(label(*page, 17), "Device Control\nProfile 1\n");
  EXPECT_EQ(label(*page, mt), "J") << "no link on layer 1";
  EXPECT_TRUE((*page->model().keyCells())[mt]->value()->get()->overlays.empty());

  // Rotation turns the kept cells once and replaces the view.
  const QPointF esc = (*page->model().keyCells())[0]->value()->get()->pos;
  // The new view comes from the event loop, after the turn is stored.
  const QPointer<Keyboard> before = page->keyboard();
  page->dragbox()->rotateButton()->click();
  ASSERT_TRUE(process_events_until(
      [&] { return host.quarterTurns == 1 && page->keyboard() != nullptr && page->keyboard() != before.data(); },
      10s));
  EXPECT_EQ((*page->model().keyCells())[0]->value()->get()->pos, QPointF(-esc.y(), esc.x()));
  EXPECT_EQ(page->model().usbMarks(), (UsbMarks{{1, 20}, {2, 50}}));
  // A profile change reloads and leaves the kept cells as they are.
  profile.set(1);
  ASSERT_TRUE(waitLoaded(*page, 2));
  EXPECT_EQ((*page->model().keyCells())[0]->value()->get()->pos, QPointF(-esc.y(), esc.x()));
  EXPECT_EQ(page->model().usbMarks(), (UsbMarks{{1, 20}, {2, 50}}));

  // A drag box over the whole plate selects every key (type 0, max = all keys).
  // The reload may replace the view from the event loop: the box is drawn on the view as laid out.
  auto dragOverPlate = [&] {
    Keyboard* kb = page->keyboard();
    if (kb == nullptr || !kb->isVisible()) return false;
    const QRectF plate = kb->currentLayout().plate;
    kb->dragBox.set(DragBox{QPointF(kb->viewport()->mapToGlobal(kb->mapFromScene(plate.topLeft() - QPointF(1, 1)))),
                            QPointF(kb->viewport()->mapToGlobal(kb->mapFromScene(plate.bottomRight() + QPointF(1, 40))))});
    return page->selectedKeys()->size() == 104u;
  };
  process_events_until(dragOverPlate, 10s);
  EXPECT_EQ(page->selectedKeys()->size(), 104u);
}

// A press on a key that becomes a drag changes nothing by itself: the box alone decides what is
// selected. A click, and a press that trembles less than a drag's start, still select the key.
TEST_F(KeyPage, APressThatBecomesADragLeavesTheSelectionToTheBox) {
  test::SimKeyboard sim("KEYS-PAGE-DRAG");
  SingleDeviceHost host(sim.device());
  auto page = open(sim, host);
  ASSERT_TRUE(waitLoaded(*page));
  Keyboard* kb = page->keyboard();
  ASSERT_NE(kb, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  QWidget* port = kb->viewport();
  const auto cap = [&](const QString& label) {
    for (const KeyCapReport& r : kb->capReports())
      if (r.cell->label == label) return r.cap;
    ADD_FAILURE() << label.toStdString();
    return QRectF();
  };
  const auto selected = [&] {
    QStringList labels;
    for (const KeyLayoutPtr& c : *page->selectedKeys()) labels << c->label;
    return labels.join(' ').toStdString();
  };
  QTest::mouseClick(port, Qt::LeftButton, {}, cap("R").center().toPoint());
  ASSERT_EQ(selected(), "R");
  // From W straight up over the row above: a box that holds no key's point.
  const QPoint w = cap("W").center().toPoint();
  const QPoint up = w + QPoint(4, -int(cap("W").height() * 1.5));
  QTest::mousePress(port, Qt::LeftButton, {}, w);
  QTest::mouseMove(port, up);
  QTest::mouseRelease(port, Qt::LeftButton, {}, up);
  EXPECT_EQ(selected(), "R") << "the drag from W selected nothing";
  // From Q across the bottom of W and E: the box's keys, Q among them.
  const QRectF e = cap("E");
  const QPoint across(int(e.right() + 2), int(e.bottom() + 2));
  QTest::mousePress(port, Qt::LeftButton, {}, cap("Q").center().toPoint());
  QTest::mouseMove(port, across);
  QTest::mouseRelease(port, Qt::LeftButton, {}, across);
  EXPECT_EQ(selected(), "Q W E");
  QTest::mousePress(port, Qt::LeftButton, {}, w);
  QTest::mouseMove(port, w + QPoint(1, 1));
  QTest::mouseRelease(port, Qt::LeftButton, {}, w + QPoint(1, 1));
  EXPECT_EQ(selected(), "W") << "a trembling click";
}

TEST_F(KeyPage, FirstLoadTurnsNewCells) {
  test::SimKeyboard sim("KEYS-PAGE-2");
  SingleDeviceHost host(sim.device());
  host.quarterTurns = 1;
  auto page = open(sim, host);
  ASSERT_TRUE(waitLoaded(*page));
  const auto keys = test::await(sim.device().getKeyInfos());
  const QPointF esc(*keys[0].keySiteX(), *keys[0].keySiteY());
  EXPECT_EQ((*page->model().keyCells())[0]->value()->get()->pos, QPointF(-esc.y(), esc.x()));
  EXPECT_FALSE(page->model().scriptNames()) << "no script names without API 25";
}

TEST_F(KeyPage, NoKeysShowsTheMessageInPlaceOfTheKeyboard) {
  test::SimKeyboard sim("KEYS-PAGE-3", {}, false);
  sim.fw->set_record(0x00, 0, hidsim::KeyboardModel::device_info());
  SingleDeviceHost host(sim.device());
  auto page = open(sim, host);
  ASSERT_TRUE(waitLoaded(*page));
  EXPECT_TRUE(page->model().noKeys());
  EXPECT_EQ(host.fnLayerCount(), 0);
  EXPECT_EQ(page->keyboard(), nullptr);
  auto* message = page->findChild<QLabel*>("noKeysMessage");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), KeyConfigModel::noKeysMessage());
  EXPECT_TRUE(message->wordWrap());
  EXPECT_EQ(page->fnLayers(), nullptr);
}

TEST_F(KeyPage, LoadsAreSerialisedAndAFailedLoadReleasesTheNext) {
  test::SimKeyboard sim("KEYS-PAGE-4");
  SingleDeviceHost host(sim.device());
  auto page = open(sim, host);
  profile.set(1);
  profile.set(2);
  ASSERT_TRUE(waitLoaded(*page));
  QTest::qWait(50);
  EXPECT_EQ(page->model().loadsFinished(), 1) << "the two stale loads stopped";

  // Records too short for a key: the load fails, the page keeps what it had, the next load runs.
  test::SimKeyboard broken("KEYS-PAGE-5", {}, false);
  broken.fw->set_list(0x10, {hidsim::Bytes(8, 1)});
  SingleDeviceHost other(broken.device());
  auto failing = open(broken, other);
  ASSERT_TRUE(process_events_until([&] { return !failing->model().loading(); }, 10s));
  EXPECT_FALSE(failing->model().keyCells());
  profile.set(3);
  ASSERT_TRUE(process_events_until([&] { return !failing->model().loading(); }, 10s));
  broken.fw->set_list(0x10, hidsim::KeyboardModel::key_infos({}));
  profile.set(4);
  ASSERT_TRUE(waitLoaded(*failing));
  EXPECT_EQ(failing->model().keyCells()->size(), 104u);
}

TEST(KeyboardProfile, TheFirmwareMemberMakesAKeyboard) {
  test::ensureLibrary();
  QTemporaryDir dir;
  const std::string file = dir.filePath("keys.json").toStdString();
  std::ofstream(file) << R"({"devices": [{"serial_number": "KEYS-PROFILE", "interfaces": [{"descriptor": "protocol_21"}],
                             "firmware": {"keyboard": {"keys": 10, "layers": 2}}}]})";
  const std::set<u128> before = test::connectedDevices();
  const auto ids = hidsim::load_profile(file);
  ASSERT_EQ(ids.size(), 1u);
  const QuvoDevice device(test::awaitNewDevice(before));
  const auto keys = test::await(device.getKeyInfos());
  ASSERT_EQ(keys.size(), 10u);
  EXPECT_EQ(keys[0].keyFn()->size(), 2u);
  EXPECT_EQ(test::await(device.getAdvancedKeys()).size(), 32u);
  test::unplugDevices(ids, before);

  std::ofstream(file) << R"({"devices": [{"firmware": {"keyboard": {"layers": 5}}}]})";
  EXPECT_THROW(hidsim::load_profile(file), std::runtime_error);
}

// A page made again (here by the narrow layout) shows the tab of the layer it shows, also with
// the sync switch on and the device on another layer than 0. The device is moved as its user
// would: its device information holds the layer too, which every read of it brings back.
TEST_F(KeyPage, ARebuiltPageShowsTheTabOfItsLayer) {
  test::SimKeyboard sim("KEYS-PAGE-FN");
  SingleDeviceHost host(sim.device());
  host.apiList = hidsim::KeyboardModel::api_list();
  host.profiles = 3;
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "sync on" : "sync off");
    fnSyncEnabled = sync;
    hidsim::KeyboardModel::switch_layer(*sim.fw, 2);
    auto page = open(sim, host);
    ASSERT_TRUE(waitLoaded(*page));
    ASSERT_NE(page->fnLayers(), nullptr);
    if (!sync) page->fnLayers()->onFnLayerChanged(2);
    ASSERT_TRUE(process_events_until([&] { return page->model().fnLayer() == 2; }, 5s));
    compact.set(true);
    compact.set(false);
    ASSERT_NE(page->fnLayers(), nullptr);
    EXPECT_EQ(page->fnLayers()->tabBar()->currentIndex(), 2);
    EXPECT_EQ(page->fnLayers()->currentLayer(), 2);
    EXPECT_EQ(page->model().fnLayer(), 2);
  }
  fnSyncEnabled = false;
}

}  // namespace
