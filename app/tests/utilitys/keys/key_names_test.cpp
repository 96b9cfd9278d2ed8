// Binding display names, the value tables, the palettes with their conversions and the two OS
// key layouts.
#include <gtest/gtest.h>

#include "l10n/app_l10n.h"
#include "utilitys/keys/key_layout.h"
#include "utilitys/keys/key_names.h"
#include "utilitys/keys/os_key_layout.h"

using namespace quvo::app;

namespace {

// Fixes the language, so the expected texts do not depend on the machine's locale.
l10n::AppL10n english() { return l10n::AppL10n(l10n::makeAppLocalizations(l10n::Language::en)); }

// Takes ints to keep the tables short. Values are cut to a byte, so anything above 255 would wrap.
Binding b(int mode, int b0 = 0, int b1 = 0, int b2 = 0, int b3 = 0) {
  return Binding{std::uint8_t(mode), {std::uint8_t(b0), std::uint8_t(b1), std::uint8_t(b2), std::uint8_t(b3)}};
}

TEST(KeyNames, EveryModeInEnglish) {
  const auto t = english();
  // The script names cover three forms: an empty one falls back to its number, a definition shows
  // the part after ~, and a name without ~ is shown whole. The 3 is the number of profiles.
  const KeyNameContext three{QStringList{"", "\\uspeed~Turbo", "Plain"}, 3};
  // Some values to trace: mouse byte 5 is bits 1 and 4, left and middle button, and offset 254 is
  // -2 as a signed byte. Device value 241 is the second profile counted from 240, while 245 lies
  // past the three and adds no line. Scripts count from mode 64, so 70 is number 6, beyond the
  // list. Unknown modes are printed in hex: 200 gives c8.
  const struct {
    Binding binding;
    const char* text;
  } cases[] = {
      {b(0, 0x01, 0x04), "Ctrl+A"},
      {b(1, 0x02, 0x35, 0x1E, 0x00), "Shift+`~+!1"},
      {b(2, 5, 254), "Left Button\nMiddle Button\nMouse Offset Horizontal: -2\n"},
      {b(3, 12), "Play/Pause"},
      {b(3, 0), "Media 0"},
      {b(4, 0, 0x04, 0x02, 0x04), "Tap: A\nLong Press: Shift+A"},
      {b(5, 8, 31), "Tap: Mute\nLong Press: Media 31"},
      {b(6, 0, 0x04, 0, 0x05), "A\nB"},
      {b(7, 0, 0x04), "A\n"},
      {b(7, 0, 0x04, 2, 3), "A\nTurn On: CapsLock\nTurn Off: Unknown"},
      {b(8, 0, 0x04, 2, 1), "Passwords: 1\nKey: A\nInput Interval: 2\nCapslock: On"},
      {b(9, 0x04, 0x05, 0x06, 0x07), "A+B+C+D"},
      {b(10, 0x04, 0x05, 0x06, 3), "A B C\nInput Interval: 3"},
      {b(11, 0, 0x04, 0, 0x05), "Num On: A\nNum Off: B"},
      {b(12, 0x01, 0x2A), "Lock Key\nCtrl+Backspace⌫"},
      {b(14, 0), "One Key Website\nPasswords: 1"},
      {b(15, 7), "Game Pad\nKey: 7"},
      {b(31, 3), "Advanced Key"},
      {b(48, 1), "One Key Text\nTexts: 2"},
      {b(59, 9), "Key To Axis\nAxis: axis 9"},
      {b(59, 7), "Key To Axis\nAxis: Mouse Offset Vertical"},
      {b(63, 241), "Device Control\nProfile 2\n"},
      {b(63, 245), "Device Control\n"},
      {b(63, 16), "Device Control\nLed Brightness -\n"},
      {b(64), "Scripts\nScripts 0"},
      {b(65), "Scripts\nTurbo"},
      {b(66), "Scripts\nPlain"},
      {b(70), "Scripts\nScripts 6"},
      {b(128, 2), "Set Fn Layer: 2"},
      {b(129, 1), "Switch Fn Layer: 1"},
      {b(130), "Bluetooth switch?"},
      {b(16), "Unknown key binding 10"},
      {b(200), "Unknown key binding c8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyNames::buildKeyName(t, c.binding, three), QString::fromUtf8(c.text)) << int(c.binding.mode);
  }
  EXPECT_EQ(KeyNames::buildKeyName(t, b(63, 241)), "Device Control\n") << "one profile when the count is unknown";
  EXPECT_EQ(MouseKey::keyName(t, 3), "Button 3");
  EXPECT_EQ(MediaKey::keyName(t, 31), "Media 31");
  EXPECT_EQ(MediaKey::getAllKeys(t).size(), 30u);
}

TEST(Palettes, SizesAndConversions) {
  EXPECT_EQ(KeyLayout::basic().size(), 48u);
  EXPECT_EQ(KeyLayout::system().size(), 78u);
  EXPECT_EQ(KeyLayout::extension().size(), 27u);
  EXPECT_EQ(KeyLayout::gamepad().size(), 10u);
  // The low byte of a tile's value goes into the first data byte and the high byte into the
  // second: 4608 is 18 * 256, which gives 0 and 18.
  const struct {
    KeyLayoutPtr cell;
    Binding binding;
  } writes[] = {
      {KeyLayout::basic()[0], b(0, 0, 4)},
      {KeyLayout::extension()[22], b(2, 4)},
      {KeyLayout::gamepad()[8], b(59, 4, 1)},
      {KeyLayout::basic().back(), b(0)},
      {KeyLayout::tile("x", 12, 3), b(3, 12)},
      {KeyLayout::tile("x", 4608, 0), b(0, 0, 18)},
  };
  for (const auto& w : writes) {
    EXPECT_EQ(KeyLayout::toBinding(*w.cell), w.binding) << w.cell->label.toStdString();
    // Tiles labelled x are made up here and belong to no palette, so there is no way back to them.
    if (w.cell->label != "x") {
      EXPECT_EQ(KeyLayout::devKeyData2KeyLayout(w.binding), w.cell) << "round trip " << w.cell->label.toStdString();
    }
  }
  EXPECT_EQ(KeyLayout::devKeyData2KeyLayout(b(0, 1, 4)), nullptr) << "a modifier bit matches no tile";
  // For this mode the data bytes play no part in finding the tile.
  EXPECT_EQ(KeyLayout::devKeyData2KeyLayout(b(4, 9, 9, 9, 9))->label, "Tap & Hold");
  EXPECT_EQ(KeyLayout::devKeyData2KeyLayout(b(3, 27))->label, "Stop");
  EXPECT_EQ(KeyLayout::devKeyData2KeyLayout(b(3, 28))->label, "Forward");
  EXPECT_EQ(KeyLayout::devKeyData2KeyLayout(b(70))->label, "M6");
  // The layer number is taken from the first data byte into both the label and the value.
  const auto sw = KeyLayout::devKeyData2KeyLayout(b(129, 2));
  EXPECT_EQ(sw->label, "SwFn2");
  EXPECT_EQ(sw->value, 2);
  for (int mode : {1, 31, 63}) EXPECT_EQ(KeyLayout::devKeyData2KeyLayout(b(mode)), nullptr) << mode;
}

TEST(OsKeyLayouts, ListsAndNames) {
  EXPECT_EQ(Qwerty::standard().size(), 96u);
  EXPECT_EQ(Qwerty::winAdded().size(), 29u);
  EXPECT_EQ(Qwerty::macAdded().size(), 118u);
  // The set drops duplicates, so a size of 96 proves that no usage occurs twice in the standard
  // block.
  std::set<std::int64_t> usages;
  for (const auto& c : Qwerty::standard()) usages.insert(c->value);
  EXPECT_EQ(usages.size(), 96u);
  EXPECT_FALSE(usages.count(0x32));
  EXPECT_FALSE(usages.count(0x64));
  EXPECT_EQ(Qwerty::standard()[2]->pos, QPointF(4760 + 1905 * 1, 950)) << "F2 in the run from 4760";

  // The selected layout is static state shared by the tests in this process. This one relies on
  // win at the start and must put it back at the end.
  ASSERT_EQ(SelectedOsKeyLayout::variant(), OsVariant::win);
  const auto first = SelectedOsKeyLayout::keyLayouts();
  // 96 standard keys, 29 added ones and 8 modifiers.
  EXPECT_EQ(first.size(), 133u);
  // Each set bit adds a name, so 0x11, a left and a right Ctrl, gives Ctrl twice. Bits above the
  // eighth are ignored. Usage 0 is skipped, repeated usages stay, and a usage without a key in
  // this layout adds nothing.
  const struct {
    int bits;
    std::vector<int> usages;
    const char* text;
  } win[] = {{0, {}, ""},
             {0x03, {0x04}, "Ctrl+Shift+A"},
             {0x11, {}, "Ctrl+Ctrl"},
             {0x80, {0x2C}, "Win+Space"},
             {0, {0x00, 0x04, 0x04}, "A+A"},
             {0x100, {}, ""},
             {0, {0x76}, ""},
             {0, {0xE0}, "LeftControl"}};
  for (const auto& c : win) EXPECT_EQ(SelectedOsKeyLayout::getKeyNames(c.bits, c.usages), QString::fromUtf8(c.text));
  EXPECT_EQ(SelectedOsKeyLayout::getModifierKey(0xFF).size(), 8u);

  SelectedOsKeyLayout::select(OsVariant::linuxMac);
  // 96 standard keys, 118 added ones and the same 8 modifiers.
  EXPECT_EQ(SelectedOsKeyLayout::keyLayouts().size(), 222u);
  EXPECT_EQ(SelectedOsKeyLayout::getKeyNames(0x08, {0x06}), QString::fromUtf8("⌘\ncommand+C"));
  EXPECT_EQ(SelectedOsKeyLayout::getKeyNames(0x04, {}), QString::fromUtf8("⌥\noption\nalt"));
  EXPECT_EQ(SelectedOsKeyLayout::getKeyNames(0, {0x76}), "Menu");
  EXPECT_EQ(SelectedOsKeyLayout::getKeyNames(0, {0x65}), "MENU");
  // The binding names follow the selected layout too, without being told about it.
  EXPECT_EQ(KeyNames::buildKeyName(english(), b(0, 0x08, 0x06)), QString::fromUtf8("⌘\ncommand+C"));
  // Other tests expect the win names, such as Ctrl+A, so leaving the other layout selected would
  // make them depend on the order of execution.
  SelectedOsKeyLayout::select(OsVariant::win);
  EXPECT_EQ(SelectedOsKeyLayout::keyLayouts(), first) << "the very cells of the first list";
}

}  // namespace
