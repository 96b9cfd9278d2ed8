// The advanced-key model over records made by the library: the bindings found on the keys, the
// slots left free (in their order), the kinds' fields and removeBinding.
#include <gtest/gtest.h>

#include "support/sim_keyboard.h"
#include "utilitys/advanced_keys/advanced_keys.h"
#include "utilitys/keys/key_binding.h"

using namespace quvo::app;

namespace {

class AdvancedKeys : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureLibrary(); }

  // Keys with four layers, all mode 0; `links` puts (key, layer) -> slot.
  std::vector<KeyInfo> keys(int count, std::vector<std::tuple<int, int, int>> links) {
    std::vector<KeyInfo> out;
    for (int i = 0; i < count; ++i) out.push_back(KeyInfo::fromBytes(RwBytes::create(std::vector<int>(48, 0))));
    for (auto [key, layer, slot] : links) {
      writeBinding(*out[key].keyData(layer), Binding{31, {std::uint8_t(slot), 0, 0, 0}});
    }
    return out;
  }
  static AdvancedKeyBinding record(int mode) {
    std::vector<int> bytes(48, 0);
    bytes[0] = mode;
    bytes[4] = 0, bytes[5] = 0, bytes[8] = 0x11, bytes[9] = 0x22;  // action 0: mode 0, value 11 22
    bytes[12] = 3, bytes[16] = 0x33;                                 // action 1: mode 3, value 33
    return AdvancedKeyBinding::fromBytes(RwBytes::create(bytes));
  }
  static AdvancedKeySlots slotsOf(std::vector<int> modes) {
    AdvancedKeySlots s;
    for (std::size_t i = 0; i < modes.size(); ++i) s.put(int(i), record(modes[i]));
    return s;
  }
  std::vector<QString> lines;
  AdvancedKey::Log log() {
    return [this](const QString& l) { lines.push_back(l); };
  }
};

TEST_F(AdvancedKeys, GetAllBindingsCases) {
  // Slot 7 (DKS) linked by key 5 on layers 0 and 1; slot 2 (SOCD) by keys 12 and 3 on layer 1;
  // slot 4 (SOCD) by keys 6 (layer 0) and 8 (layer 2); slot 1 (mode 0) by key 9; slot 5 (SOCD)
  // by key 10 alone; slot 3 (MT) by key 11.
  auto k = keys(13, {{3, 1, 2}, {5, 0, 7}, {5, 1, 7}, {6, 0, 4}, {8, 2, 4}, {9, 0, 1}, {10, 3, 5}, {11, 2, 3}, {12, 1, 2}});
  AdvancedKeySlots free = slotsOf({1, 0, 3, 2, 3, 3, 1, 1, 4});
  const auto found = AdvancedKey::getAllBindings(k, free, {}, log());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0]->kind(), AdvancedKeyKind::dynamicKeystroke);
  EXPECT_EQ(found[0]->srcKeyId, 5);
  EXPECT_EQ(found[0]->fnLayer, 0);
  EXPECT_DOUBLE_EQ(static_cast<DynamicKeystroke&>(*found[0]).stroke, 4.0);
  EXPECT_EQ(found[1]->kind(), AdvancedKeyKind::modTap);
  EXPECT_EQ(found[1]->advIndex, 3);
  EXPECT_EQ(found[2]->kind(), AdvancedKeyKind::socd);
  EXPECT_EQ(found[2]->srcKeyId, 3);
  EXPECT_EQ(static_cast<SOCD&>(*found[2]).pairKeyId, 12);
  EXPECT_EQ(found[2]->fnLayer, 1);

  const std::vector<QString> expected = {
      "key 3 linked to adv key index 2",
      "key 5 linked to adv key index 7",
      "key 5 linked to adv key index 7",
      "invalid adv key index 7",
      "key 6 linked to adv key index 4",
      "key 8 linked to adv key index 4",
      "invalid adv key binding! pair fn is not same. adv: 4, key: 8 6, fn: 2 0",
      "key 9 linked to adv key index 1",
      "unknown adv key mode 0",
      "key 10 linked to adv key index 5",
      "key 11 linked to adv key index 3",
      "key 12 linked to adv key index 2",
      "invalid quick tap adv key binding! no pair key. adv: 5, key: 10, fn: 3",
  };
  EXPECT_EQ(lines, expected);
  // Never linked in slot order, then the put-back slots in the order met.
  EXPECT_EQ(free.slotNumbers(), (std::vector<int>{0, 6, 8, 1, 5}));
}

TEST_F(AdvancedKeys, StrokesDepthsAndBehaviour) {
  auto k = keys(2, {{1, 0, 0}});
  AdvancedKeySlots free = slotsOf({1});
  const auto found = AdvancedKey::getAllBindings(k, free, {std::nullopt, 60}, log());
  auto& dks = static_cast<DynamicKeystroke&>(*found.at(0));
  EXPECT_DOUBLE_EQ(dks.stroke, 3.0);
  dks.deepth0(1.33);
  EXPECT_EQ(dks.binding.funcOpt(0), 27);
  dks.deepth0(0.025);
  EXPECT_EQ(dks.binding.funcOpt(0), 1);
  dks.behaviorInfo({1, 2, 3, 4});
  EXPECT_EQ(dks.behaviorInfo().toList(), (std::vector<int>{1, 2, 3, 4}));
  try {
    dks.behaviorInfo().clear();
    FAIL();
  } catch (const UnsupportedOperationError& e) {
    EXPECT_STREQ(e.what(), "Cannot change length");
  }
  EXPECT_THROW(dks.behaviorInfo().resize(5), UnsupportedOperationError);

  // A new mod-tap on a record that held a DKS keeps actions 2 and 3.
  const AdvancedKeyBinding held = record(1);
  writeBinding(*held.keyData(2), Binding{5, {1, 2, 3, 4}});
  const auto action = KeyData::fromBytes(RwBytes::create({0, 0, 0, 0, 0, 0x04, 0, 0}));
  const auto mt = ModTap::create(held, 0, 0, 1, action);
  EXPECT_EQ(readBinding(*held.keyData(0)), (Binding{0, {0, 4, 0, 0}}));
  EXPECT_EQ(readBinding(*held.keyData(1)), Binding{});
  EXPECT_EQ(readBinding(*held.keyData(2)), (Binding{5, {1, 2, 3, 4}}));
  EXPECT_EQ(held.funcOpt(0), 23);
  const auto socd = SOCD::create(record(0), 2, 12, 1, 3);
  EXPECT_EQ(socd->binding.bindKey(), 15);
  EXPECT_EQ(socd->socdMode(), 3);
}

TEST_F(AdvancedKeys, RemoveBindingRestoresTheLinkedKeys) {
  auto k = keys(13, {{3, 1, 0}, {12, 1, 0}, {5, 2, 1}});
  AdvancedKeySlots free = slotsOf({3, 2});
  const auto found = AdvancedKey::getAllBindings(k, free, {}, log());
  ASSERT_EQ(found.size(), 2u);
  const auto& socd = found[1]->kind() == AdvancedKeyKind::socd ? found[1] : found[0];
  const auto& mt = found[1]->kind() == AdvancedKeyKind::socd ? found[0] : found[1];
  EXPECT_EQ(AdvancedKey::removeBinding(*socd, k), (std::vector<int>{3, 12}));
  EXPECT_EQ(readBinding(k[3].keyFn()->at(1)), (Binding{0, {0x11, 0x22, 0, 0}}));
  EXPECT_EQ(readBinding(k[12].keyFn()->at(1)), (Binding{3, {0x33, 0, 0, 0}}));
  EXPECT_EQ(AdvancedKey::removeBinding(*mt, k), (std::vector<int>{5}));
  EXPECT_EQ(readBinding(k[5].keyFn()->at(2)), (Binding{0, {0x11, 0x22, 0, 0}}));
  EXPECT_EQ(readBinding(k[5].keyFn()->at(0)), Binding{}) << "other layers stay";
}

}  // namespace
