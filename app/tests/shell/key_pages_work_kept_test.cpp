// The key pages in the application window keep what the user is doing there across a language
// switch, which makes the page anew, as they do across a theme switch: the key page its selected
// keys and the layer shown, the advanced-key page an open editor with its unsent edits and the
// layer, the analog page its selected keys.
#include <QPointer>

#include "shell/app_window_fixture.h"
#include "widgets/keyboard/held_keys.h"
#include "widgets/common/number_options.h"
#include "widgets/configuration/advanced_key/advanced_key_page.h"
#include "widgets/configuration/advanced_key/advanced_key_panels.h"
#include "widgets/configuration/advanced_key/tap_key_editor.h"
#include "widgets/configuration/device_analog_key/analog_key_config_page.h"
#include "widgets/configuration/key/key_config_page.h"

using namespace quvo::app;
using namespace quvo::app::test;

namespace {

// Each test opens the keyboard, shows one configuration page, sets up work on it with clicks or
// typing, and records that state as plain values. It then switches the language, which yields a
// new page object, and compares the new page's model and drawn widgets with those values. A theme
// switch follows, after which the page pointer must be unchanged. Widget pointers fetched before
// the language switch belong to the replaced page, so they are fetched again from the one
// switchLanguage returns.
class KeyPagesWorkKept : public ShellPages {
 protected:
  static std::vector<int> indicesOf(const std::vector<KeyLayoutPtr>& cells) {
    std::vector<int> out;
    for (const KeyLayoutPtr& c : cells) out.push_back(int(c->value));
    return out;
  }
  // Takes keys as positions in the view's keyLayouts(), so each must be below the cell count. Only
  // the listed keys are asked about: with {20, 21}, a selected key 22 would not make this false,
  // and an empty list gives true. The exact set is therefore compared separately.
  static bool drawnSelected(Keyboard* view, const std::vector<int>& keys) {
    return std::all_of(keys.begin(), keys.end(),
                       [&](int k) { return view->isSelected(view->keyLayouts()[std::size_t(k)]->value()->get()); });
  }
  // The wait is a fixed time because no new page appears whose arrival could be polled for.
  void themeSwitch() {
    click(shownSoon<QToolButton>(navigator()->top(), "themeButton"));
    QTest::qWait(100);
  }
};

TEST_F(KeyPagesWorkKept, TheKeyPageKeepsItsSelectionAndLayer) {
  ASSERT_NE(openKeyboard(), nullptr);
  ASSERT_NE(showPage(ConfigPage::keyConfig), nullptr);
  auto* keys = page<KeyConfig>();
  ASSERT_NE(keys, nullptr);
  ASSERT_TRUE(process_events_until([&] { return keys->keyboard() && keys->fnLayers() && keys->keyboard()->isVisible(); }, 15s));
  QTabBar* tabs = keys->fnLayers()->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
  ASSERT_EQ(keys->model().fnLayer(), 2);
  pick(keys->keyboard(), {20, 21});
  ASSERT_EQ(indicesOf(*keys->selectedKeys()), (std::vector<int>{20, 21}));

  // The predicate holds the test back until the new page has built the parts that are read next.
  keys = switchLanguage<KeyConfig>(keys, [](KeyConfig* p) { return p->keyboard() != nullptr && p->optionList() != nullptr; });
  ASSERT_NE(keys, nullptr);
  // The selection is checked twice, in the page's own list and then as the keyboard view draws it,
  // since one could survive without the other.
  EXPECT_EQ(indicesOf(*keys->selectedKeys()), (std::vector<int>{20, 21}));
  EXPECT_TRUE(drawnSelected(keys->keyboard(), {20, 21}));
  EXPECT_EQ(keys->model().fnLayer(), 2);
  ASSERT_NE(keys->fnLayers(), nullptr);
  EXPECT_EQ(keys->fnLayers()->tabBar()->currentIndex(), 2);

  themeSwitch();
  EXPECT_EQ(page<KeyConfig>(), keys);
  EXPECT_EQ(indicesOf(*keys->selectedKeys()), (std::vector<int>{20, 21}));
}

TEST_F(KeyPagesWorkKept, TheAdvancedKeyPageKeepsAnOpenEditorWithItsUnsentEdits) {
  ASSERT_NE(openKeyboard(), nullptr);
  ASSERT_NE(showPage(ConfigPage::advancedKey), nullptr);
  auto* adv = page<advanced_key::AdvancedKey>();
  ASSERT_NE(adv, nullptr);
  QPushButton* mt = nullptr;
  ASSERT_TRUE(process_events_until([&] { return (mt = shown<QPushButton>(adv, "kindMT")) != nullptr && adv->fnLayers(); }, 15s));
  QTabBar* tabs = adv->fnLayers()->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
  ASSERT_EQ(adv->model().fnLayer(), 2);
  QTest::mouseClick(mt, Qt::LeftButton);
  ASSERT_TRUE(process_events_until([&] { return adv->model().sidePanel() == AdvancedKeyModel::Side::entry; }, 5s));
  constexpr int kF = 62;
  adv->clickKey(kF);
  TapKeyEditor* editor = nullptr;
  ASSERT_TRUE(process_events_until([&] { return (editor = adv->findChild<TapKeyEditor*>()) && editor->isVisible(); }, 5s));
  // Opening the editor on a key can leave writes under way. They must end before the reports are
  // cleared below, or slotWrites would count them.
  ASSERT_TRUE(process_events_until([&] { return !adv->model().writing(); }, 10s));
  const int slot = adv->model().editing()->advIndex;
  QLineEdit* delay = editor->delayField()->lineEdit();
  QTest::mouseClick(delay, Qt::LeftButton);
  // Selecting everything makes the typed digits replace the old delay instead of being added to
  // it.
  delay->selectAll();
  QTest::keyClicks(delay, "77");
  ASSERT_EQ(delay->text(), "77");
  hidsim::clear_written();

  adv = switchLanguage<advanced_key::AdvancedKey>(adv, [](advanced_key::AdvancedKey* p) {
    return p->findChild<TapKeyEditor*>() != nullptr && p->findChild<TapKeyEditor*>()->isVisible();
  });
  ASSERT_NE(adv, nullptr);
  editor = adv->findChild<TapKeyEditor*>();
  ASSERT_TRUE(adv->model().editing());
  EXPECT_EQ(adv->model().editing()->advIndex, slot);
  EXPECT_EQ(adv->model().editing()->srcKeyId, kF);
  EXPECT_EQ(editor->delayField()->lineEdit()->text(), "77");
  EXPECT_EQ(adv->model().fnLayer(), 2);
  ASSERT_NE(adv->fnLayers(), nullptr);
  EXPECT_EQ(adv->fnLayers()->tabBar()->currentIndex(), 2);
  // Counts the matching reports that carry data. The length has ten bits: byte 4 gives the low
  // eight and the low two bits of byte 5 the high ones, so 0x0C and 0x01 make 12 + 256 = 268. A
  // length of 4 or less is a read without payload and is not counted.
  const auto slotWrites = [] {
    int n = 0;
    for (const hidsim::WrittenReport& r : hidsim::written_reports())
      n += r.data.size() > 8 && r.data[1] == 0x13 && r.data[6] == 0x1D && (r.data[4] | ((r.data[5] & 0x03) << 8)) > 4;
    return n;
  };
  EXPECT_EQ(slotWrites(), 0) << "a slot was written before Done";

  themeSwitch();
  EXPECT_EQ(page<advanced_key::AdvancedKey>(), adv);
  editor = adv->findChild<TapKeyEditor*>();
  EXPECT_EQ(editor->delayField()->lineEdit()->text(), "77");
  // Done sends the delay typed before the switch.
  click(editor->palette()->doneButton());
  ASSERT_TRUE(process_events_until([&] { return slotWrites() == 1 && !adv->model().writing(); }, 10s));
  // Reading the slot back from the device shows that the delay arrived there, not merely that the
  // page still displays it.
  const std::vector<AdvancedKeyBinding> stored = await(host()->device().getAdvancedKeys());
  ASSERT_LT(std::size_t(slot), stored.size());
  // An absent option counts as 0 and so fails against 77.
  EXPECT_EQ(stored[std::size_t(slot)].funcOpt(0).value_or(0), 77);
}

TEST_F(KeyPagesWorkKept, TheAnalogPageKeepsItsSelection) {
  ASSERT_NE(openKeyboard(), nullptr);
  ASSERT_NE(showPage(ConfigPage::analogkeyConfig), nullptr);
  auto* analog = page<AnalogKeyConfig>();
  ASSERT_NE(analog, nullptr);
  ASSERT_TRUE(process_events_until([&] { return analog->keyboard() && analog->keyboard()->isVisible(); }, 15s));
  pick(analog->keyboard(), {7, 9});
  ASSERT_EQ(analog->model().selectedIndices(), (std::vector<int>{7, 9}));

  analog = switchLanguage<AnalogKeyConfig>(analog, [](AnalogKeyConfig* p) { return p->keyboard() != nullptr; });
  ASSERT_NE(analog, nullptr);
  EXPECT_EQ(analog->model().selectedIndices(), (std::vector<int>{7, 9}));
  EXPECT_TRUE(drawnSelected(analog->keyboard(), {7, 9}));
  // Of the two keys picked, the first one, 7, must still be the one under edit.
  EXPECT_EQ(analog->model().editedKey(), 7);

  themeSwitch();
  EXPECT_EQ(page<AnalogKeyConfig>(), analog);
  EXPECT_EQ(analog->model().selectedIndices(), (std::vector<int>{7, 9}));
}

}  // namespace
