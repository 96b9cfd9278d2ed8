// Binding keys on the key page against the simulated keyboard: the mode drop-down and argument
// editors write the selected keys, and the bytes the device stored are checked; advanced-key links
// are undone on any layer, the partner keys restored; a failed write keeps the change.
#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "support/sim_keyboard.h"
#include "widgets/common/controls.h"
#include "widgets/common/number_options.h"
#include "widgets/configuration/key/key_config_page.h"
#include "widgets/configuration/key/key_options/argument_editors.h"
#include "widgets/configuration/key/key_options/keyboard_key_options.h"
#include "utilitys/keys/key_overlays.h"
#include "widgets/keyboard/held_keys.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

constexpr std::size_t kKeyLayerAt = 16;  // layer L of a key record starts at 16 + 8 L

class KeyEditing : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }

  // Puts a binding into the device's key list before the page reads it.
  static void bind(test::SimKeyboard& sim, int key, int layer, std::vector<std::uint8_t> bytes) {
    auto list = sim.fw->list(0x10);
    std::copy(bytes.begin(), bytes.end(), list[std::size_t(key)].begin() + long(kKeyLayerAt + 8 * std::size_t(layer)));
    sim.fw->set_list(0x10, list);
  }
  static hidsim::Bytes stored(test::SimKeyboard& sim, int key, int layer) {
    const auto item = sim.fw->list(0x10)[std::size_t(key)];
    const auto at = item.begin() + long(kKeyLayerAt + 8 * std::size_t(layer));
    return hidsim::Bytes(at, at + 8);
  }
  // The key indexes the page sent, in order.
  static std::vector<int> keyWrites(test::SimKeyboard& sim) {
    std::vector<int> out;
    for (const auto& rq : sim.fw->requests()) {
      if (rq.cmd == 0x10 && !rq.payload.empty()) out.push_back(rq.index);
    }
    return out;
  }

  std::unique_ptr<KeyConfig> open(test::SimKeyboard& sim, int layer = 0) {
    host = std::make_unique<SingleDeviceHost>(sim.device());
    host->apiList = hidsim::KeyboardModel::api_list();
    host->apiList->push_back(25);
    host->apiList->push_back(26);
    host->profiles = 3;
    auto page = std::make_unique<KeyConfig>(sim.device(), profile, compact, *host);
    page->resize(1200, 600);
    page->show();
    EXPECT_TRUE(process_events_until([&] { return page->model().loadsFinished() >= 1 && !page->model().loading(); }, 10s));
    if (layer != 0) page->showFnLayer(layer);
    return page;
  }
  static void select(KeyConfig& page, std::vector<int> keys) {
    // The first key replaces the selection, Ctrl adds the others.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ctrlKeyHeld = i > 0;
      page.keyboard()->onKeyTapped((*page.model().keyCells())[std::size_t(keys[i])]->value().value());
    }
    ctrlKeyHeld = false;
  }
  static DropDownSingleSelection<int>* modes(KeyConfig& page) {
    return dynamic_cast<DropDownSingleSelection<int>*>(page.optionList()->editors().at(0));
  }
  bool waitWrites(KeyConfig& page, int n) {
    return process_events_until([&] { return page.model().writesConfirmed() + page.model().writesFailed() >= n; }, 10s);
  }

  StateData<int> profile{0};
  StateData<bool> compact{false};
  std::unique_ptr<SingleDeviceHost> host;
};

TEST_F(KeyEditing, ChoosingAModeWritesItsStartBytesAndKeepsTheReservedOnes) {
  test::SimKeyboard sim("KEYS-EDIT-1");
  bind(sim, 59, 0, {0, 0xAA, 0xBB, 0xCC, 9, 9, 9, 9});
  auto page = open(sim);
  select(*page, {59});
  EXPECT_EQ(page->optionList()->objectName(), "KeyOptionList");
  modes(*page)->choose(10);
  ASSERT_TRUE(waitWrites(*page, 1));
  EXPECT_EQ(stored(sim, 59, 0), (hidsim::Bytes{10, 0xAA, 0xBB, 0xCC, 0, 0, 0, 10}));
  EXPECT_EQ(host->changes, 1);
  // Mode 10: three key pickers, then the interval from 1 at byte 3.
  KeyOptionList* list = page->optionList();
  ASSERT_TRUE(process_events_until([&] { return list->editor<NumberOptions>() != nullptr; }, 5s));
  EXPECT_EQ(list->editor<NumberOptions>()->range().min, 1);
  EXPECT_NE(list->editor<KeyboardKeyOptions>(0), nullptr) << "one picker for the three keys";
  EXPECT_EQ(list->editor<KeyboardKeyOptions>(1), nullptr);
  list->editor<NumberOptions>()->lineEdit()->selectAll();
  list->editor<NumberOptions>()->lineEdit()->insert("200");
  ASSERT_TRUE(waitWrites(*page, 2));
  EXPECT_EQ(stored(sim, 59, 0), (hidsim::Bytes{10, 0xAA, 0xBB, 0xCC, 0, 0, 0, 200}));
}

TEST_F(KeyEditing, MixedModesAndModesTheDeviceMayNotUse) {
  test::SimKeyboard sim("KEYS-EDIT-2");
  auto page = open(sim, 1);
  select(*page, {1, 59});  // F1 plays media (mode 3), A is a plain key (mode 0)
  EXPECT_EQ(page->optionList()->shownMode(), -1);
  EXPECT_TRUE(modes(*page)->label().endsWith("  --"));
  EXPECT_EQ(modes(*page)->currentIndex(), -1);
  EXPECT_EQ(page->optionList()->editors().size(), 1u);
  modes(*page)->choose(3);
  ASSERT_TRUE(waitWrites(*page, 2));
  EXPECT_EQ(keyWrites(sim), (std::vector<int>{1, 59}));
  EXPECT_EQ(stored(sim, 1, 1), (hidsim::Bytes{3, 0, 0, 0, 0, 0, 0, 0}));

  // Without API 26: a mode-63 key shows "  --" and the list stops at mode 15.
  host->apiList = hidsim::Bytes{0x10, 0x13, 0x16, 0x17, 0x19};
  select(*page, {0});
  EXPECT_EQ(page->optionList()->shownMode(), -1);
  ASSERT_EQ(modes(*page)->items().size(), 16u);
  EXPECT_EQ(modes(*page)->items().back().first, 15);
}

TEST_F(KeyEditing, SignedAndWideArgumentsAndThreeKeysInOrder) {
  test::SimKeyboard sim("KEYS-EDIT-3");
  bind(sim, 60, 0, {2, 0, 0, 0, 1, 254, 0, 0});
  bind(sim, 61, 0, {65, 0, 0, 0, 0x34, 0x12, 0, 0});  // script 1: "\\uspeed~Turbo"
  auto page = open(sim);
  select(*page, {60});
  auto* dx = page->optionList()->editor<NumberOptions>(0);
  ASSERT_NE(dx, nullptr);
  EXPECT_EQ(dx->lineEdit()->text(), "-2");
  dx->lineEdit()->selectAll();
  dx->lineEdit()->insert("-3");
  ASSERT_TRUE(waitWrites(*page, 1));
  EXPECT_EQ(stored(sim, 60, 0), (hidsim::Bytes{2, 0, 0, 0, 1, 253, 0, 0}));

  select(*page, {61});
  KeyOptionList* list = page->optionList();
  auto* scripts = list->editor<DropDownSingleSelection<int>>(1);
  ASSERT_NE(scripts, nullptr);
  EXPECT_EQ(scripts->currentText(), "Turbo");
  auto* speed = list->editor<NumberOptions>();
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(list->editor<NumberOptions>(1), nullptr) << "one u16 argument";
  EXPECT_EQ(speed->range().max, 65535);
  EXPECT_EQ(speed->lineEdit()->text(), "4660");
  speed->lineEdit()->selectAll();
  speed->lineEdit()->insert("513");
  ASSERT_TRUE(waitWrites(*page, 2));
  EXPECT_EQ(stored(sim, 61, 0), (hidsim::Bytes{65, 0, 0, 0, 1, 2, 0, 0}));

  sim.fw->clear_requests();
  select(*page, {30, 10, 50});
  modes(*page)->choose(9);
  ASSERT_TRUE(waitWrites(*page, 5));
  EXPECT_EQ(keyWrites(sim), (std::vector<int>{30, 10, 50}));
}

// Keys typed into a number argument that leave its number as it was ("0102", "+0102 " over 102)
// write nothing; the first keystroke that changes it writes once.
TEST_F(KeyEditing, AKeystrokeThatKeepsTheNumberWritesNothing) {
  test::SimKeyboard sim("KEYS-EDIT-SAME");
  bind(sim, 60, 0, {2, 0, 0, 0, 0, 102, 0, 0});
  auto page = open(sim);
  page->activateWindow();
  select(*page, {60});
  auto* dx = page->optionList()->editor<NumberOptions>(0);
  ASSERT_NE(dx, nullptr);
  QLineEdit* edit = dx->lineEdit();
  ASSERT_EQ(edit->text(), "102");
  edit->setFocus();
  sim.fw->clear_requests();
  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClicks(edit, "0");
  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClicks(edit, "+");
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClicks(edit, " ");
  EXPECT_EQ(edit->text(), "+0102 ");
  test::await(sim.device().getDeviceInfo());  // a write would be on its way by now
  EXPECT_TRUE(keyWrites(sim).empty());
  EXPECT_EQ(host->changes, 0);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "+010");
  ASSERT_TRUE(waitWrites(*page, 1));
  EXPECT_EQ(keyWrites(sim), std::vector<int>{60});
  EXPECT_EQ(stored(sim, 60, 0), (hidsim::Bytes{2, 0, 0, 0, 0, 10, 0, 0}));
}

TEST_F(KeyEditing, AnEditUndoesTheKeysFirstLinkOnAnyLayer) {
  test::SimKeyboard sim("KEYS-EDIT-4");
  // Slot 1: an SOCD of keys 40 and 41 on layer 1, their bindings before the link in its actions.
  auto advanced = sim.fw->list(0x1D);
  advanced[1][0] = 3;
  advanced[1][8 + 1] = 0x11;   // action 0: key 0x11
  advanced[1][16 + 1] = 0x12;  // action 1: key 0x12
  sim.fw->set_list(0x1D, advanced);
  bind(sim, 40, 1, {31, 0, 0, 0, 1, 0, 0, 0});
  bind(sim, 41, 1, {31, 0, 0, 0, 1, 0, 0, 0});
  auto page = open(sim, 1);
  ASSERT_EQ(page->model().advancedKeyInfos().size(), 2u);  // the mod-tap on layer 0 and the SOCD
  select(*page, {41});
  modes(*page)->choose(3);
  ASSERT_TRUE(waitWrites(*page, 2));
  EXPECT_EQ(keyWrites(sim), (std::vector<int>{40, 41})) << "the partner first";
  EXPECT_EQ(stored(sim, 41, 1), (hidsim::Bytes{3, 0, 0, 0, 0, 0, 0, 0})) << "the new binding stays";
  EXPECT_EQ(stored(sim, 40, 1)[0], 0);
  EXPECT_NE(stored(sim, 40, 1)[5], 0) << "the partner has its key back";

  // The mod-tap key is linked on layer 0; an edit on layer 1 undoes that link too: layer 0 gets
  // back its binding from before the link (the slot's first action), layer 1 keeps the new mode,
  // and the one record carries both.
  const int mt = hidsim::KeyboardModel::kModTapKey;
  const auto slotList = sim.fw->list(0x1D);
  const std::size_t mtSlot = stored(sim, mt, 0)[4];
  const hidsim::Bytes before(slotList[mtSlot].begin() + 4, slotList[mtSlot].begin() + 12);
  sim.fw->clear_requests();
  select(*page, {mt});
  modes(*page)->choose(3);
  ASSERT_TRUE(waitWrites(*page, 3));
  EXPECT_EQ(keyWrites(sim), (std::vector<int>{mt}));
  const hidsim::Bytes layer0 = stored(sim, mt, 0);
  EXPECT_EQ(layer0[0], before[0]);
  EXPECT_EQ(hidsim::Bytes(layer0.begin() + 4, layer0.end()), hidsim::Bytes(before.begin() + 4, before.end()));
  EXPECT_NE(layer0[0], 31);
  EXPECT_EQ(stored(sim, mt, 1)[0], 3);
  EXPECT_TRUE(page->model().advancedKeyInfos().empty());
  // Its cell on layer 0 no longer carries the mod-tap tag.
  page->showFnLayer(0);
  const KeyLayoutPtr cell = *(*page->model().keyCells())[std::size_t(mt)]->value();
  EXPECT_FALSE(std::any_of(cell->overlays.begin(), cell->overlays.end(),
                           [](const KeyOverlayPtr& o) { return dynamic_cast<AdvKeyOverlay*>(o.get()) != nullptr; }));
}

// The lists of the key page open at most 500 high, also where the style shows every item at once:
// the mode list and the 30 media keys of a media key (F1 on layer 1 plays media).
TEST_F(KeyEditing, ListsOpenAtMost500High) {
  test::SimKeyboard sim("KEYS-EDIT-LISTS");
  auto page = open(sim, 1);
  page->resize(1200, 800);
  select(*page, {1});
  KeyOptionList* list = page->optionList();
  ASSERT_TRUE(process_events_until([&] { return list->editor<MediaOptions>() != nullptr; }, 5s));
  for (DropDownSingleSelection<int>* box : {modes(*page), list->editor<MediaOptions>()->dropdown()}) {
    SCOPED_TRACE(box->label().toStdString());
    ASSERT_NE(box, nullptr);
    ASSERT_GE(box->count(), 16);
    QTest::mouseClick(box, Qt::LeftButton);
    QWidget* popup = box->view()->window();
    ASSERT_TRUE(process_events_until([&] { return popup->isVisible(); }, 5s));
    EXPECT_LE(popup->height(), 500);
    const QRect shown(popup->mapToGlobal(QPoint(0, 0)), popup->size());
    const QRect field(box->mapToGlobal(QPoint(0, 0)), box->size());
    EXPECT_TRUE(shown.intersects(field)) << "the list opens at its field";
    box->hidePopup();
    process_events_until([&] { return !popup->isVisible(); }, 5s);
  }
}

TEST_F(KeyEditing, LookingAtAnUnlistedScriptSendsNothingAndAFailedWriteKeepsTheChange) {
  test::SimKeyboard sim("KEYS-EDIT-5");
  bind(sim, 20, 0, {66, 0, 0, 0, 0, 0, 0, 0});  // script 2; the device lists two
  auto page = open(sim);
  sim.fw->clear_requests();
  select(*page, {20});
  KeyOptionList* list = page->optionList();
  auto* scripts = list->editor<DropDownSingleSelection<int>>(1);
  ASSERT_NE(scripts, nullptr);
  EXPECT_EQ(scripts->currentIndex(), -1);
  EXPECT_EQ(list->editor<NumberOptions>(3)->caption().trimmed().startsWith("Arg3"), true);
  EXPECT_FALSE(list->writeData({1, 2}, 3)) << "past value byte 3";
  test::await(sim.device().getDeviceInfo());  // a round trip after the selection
  EXPECT_TRUE(keyWrites(sim).empty());
  EXPECT_EQ(host->changes, 0);

  hidsim::FirmwareModel::Fault refused;
  refused.status = 0x3F;
  sim.fw->set_fault(0x10, 20, refused);
  scripts->choose(1);
  ASSERT_TRUE(waitWrites(*page, 1));
  EXPECT_EQ(page->model().writesFailed(), 1);
  EXPECT_EQ(host->changes, 1);
  EXPECT_EQ(readBinding(*page->model().keyInfos()[20].keyData(0)).mode, 65) << "the local change stays";
}

TEST_F(KeyEditing, APickedVariantRenamesTheKeys) {
  test::SimKeyboard sim("KEYS-EDIT-6");
  auto page = open(sim, 1);
  const auto label = [&](int key) { return (*page->model().keyCells())[std::size_t(key)]->value()->get()->label; };
  const QString before = label(38);  // Q: Ctrl+C on layer 1
  EXPECT_TRUE(before.contains("Ctrl")) << before.toStdString();
  KeyboardKeyOptions field("Key", "mg", {0x01, 0x06}, {});
  KeyPickerDialog* dialog = field.openDialog();
  dialog->variantButton(OsVariant::linuxMac)->click();
  EXPECT_TRUE(label(38).contains("control")) << label(38).toStdString();
  EXPECT_TRUE(field.text().startsWith("control"));
  dialog->variantButton(OsVariant::win)->click();
  EXPECT_EQ(label(38), before);
  dialog->cancelButton()->click();
}

TEST_F(KeyEditing, ABindingStaysWithItsProfile) {
  test::SimKeyboard sim("KEYS-EDIT-7");
  sim.fw->set_record(0x02, 0, hidsim::Bytes(42, 0));
  auto page = open(sim);
  select(*page, {59});
  modes(*page)->choose(3);
  ASSERT_TRUE(waitWrites(*page, 1));
  auto system = test::await(sim.device().getSystemInfo());
  ASSERT_TRUE(system);
  auto switchTo = [&](int p) {
    system->cfgSelection(std::uint8_t(p));
    test::await(sim.device().setSystemInfo(system->deepClone()));
  };
  switchTo(1);
  EXPECT_EQ(test::await(sim.device().getKeyInfos())[59].keyData(0)->keyMode(), 0);
  switchTo(0);
  EXPECT_EQ(test::await(sim.device().getKeyInfos())[59].keyData(0)->keyMode(), 3);
}

}  // namespace
