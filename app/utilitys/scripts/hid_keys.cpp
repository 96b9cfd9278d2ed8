/*
 * Maps HID codes to script labels and back, and characters to key usages and back. The
 * code-to-label tables for keys, media, modifiers and mouse buttons are written out by hand, and
 * each label-to-code table is derived from its partner through reversed(), so a new entry goes in
 * one place. Both character maps come from charRows(). The tables are function-local statics,
 * built on first use whichever accessor is called first, and the references handed out stay valid
 * until the program ends.
 */
#include "utilitys/scripts/hid_keys.h"

#include <utility>
#include <vector>

namespace quvo::app::scripts {

namespace {

// emplace keeps the first entry for a value, so a code listed twice silently loses its later
// label. The order of names is free, because the map sorts by code.
std::map<int, QString> labelled(const char* prefix, const std::vector<std::pair<int, const char*>>& names) {
  std::map<int, QString> map;
  for (const auto& [value, name] : names) map.emplace(value, QLatin1String(prefix) + QLatin1String(name));
  return map;
}

// insert overwrites and the source is walked in ascending order, so if two codes shared a label
// only the higher one could be looked up. Labels must stay unique within a table.
QHash<QString, int> reversed(const std::map<int, QString>& forward) {
  QHash<QString, int> map;
  for (const auto& [value, label] : forward) map.insert(label, value);
  return map;
}

std::map<int, QString> buildKeys() {
  std::vector<std::pair<int, const char*>> names{
      {0, "UsbReserved"}, {1, "UsbErrorRollOver"}, {2, "UsbPostFail"}, {3, "UsbErrorUndefined"}};
  static const char* const letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                        "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  // Letters run without a gap from 4: C at index 2 gets 6 and Z ends at 29.
  for (int i = 0; i < 26; ++i) names.emplace_back(4 + i, letters[i]);
  // The zero stands last because its usage follows that of 9: index 0 gives 30 for "1", index 9
  // gives 39 for "0".
  static const char* const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  for (int i = 0; i < 10; ++i) names.emplace_back(30 + i, digits[i]);
  // Codes are not contiguous, 50 for one has no label, so a lookup by code must allow for a miss.
  const std::vector<std::pair<int, const char*>> rest{
      {40, "Enter"}, {41, "Escape"}, {42, "Backspace"}, {43, "Tab"}, {44, "Space"}, {45, "Minus"},
      {46, "Equal"}, {47, "BracketLeft"}, {48, "BracketRight"}, {49, "Backslash"}, {51, "Semicolon"},
      {52, "Quote"}, {53, "Backquote"}, {54, "Comma"}, {55, "Period"}, {56, "Slash"}, {57, "CapsLock"}};
  names.insert(names.end(), rest.begin(), rest.end());
  static const char* const f1to12[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
  // The function keys form two separate runs: F1 to F12 take 58 to 69 here, F13 to F24 take 104 to
  // 115 further down.
  for (int i = 0; i < 12; ++i) names.emplace_back(58 + i, f1to12[i]);
  const std::vector<std::pair<int, const char*>> nav{
      {70, "PrintScreen"}, {71, "ScrollLock"}, {72, "Pause"}, {73, "Insert"}, {74, "Home"}, {75, "PageUp"},
      {76, "Delete"}, {77, "End"}, {78, "PageDown"}, {79, "ArrowRight"}, {80, "ArrowLeft"}, {81, "ArrowDown"},
      {82, "ArrowUp"}, {83, "NumLock"}, {84, "PadDivide"}, {85, "PadMultiply"}, {86, "PadSubtract"},
      {87, "PadAdd"}, {88, "PadEnter"}};
  names.insert(names.end(), nav.begin(), nav.end());
  static const char* const pad[] = {"Pad1", "Pad2", "Pad3", "Pad4", "Pad5", "Pad6", "Pad7", "Pad8", "Pad9"};
  // Pad1 to Pad9 take 89 to 97; Pad0 comes after them at 98, in the next list.
  for (int i = 0; i < 9; ++i) names.emplace_back(89 + i, pad[i]);
  const std::vector<std::pair<int, const char*>> more{
      {98, "Pad0"}, {99, "PadDecimal"}, {100, "IntlBackslash"}, {101, "ContextMenu"}, {102, "Power"},
      {103, "PadEqual"}};
  names.insert(names.end(), more.begin(), more.end());
  static const char* const f13to24[] = {"F13", "F14", "F15", "F16", "F17", "F18",
                                        "F19", "F20", "F21", "F22", "F23", "F24"};
  for (int i = 0; i < 12; ++i) names.emplace_back(104 + i, f13to24[i]);
  // The last eight entries are the modifiers as ordinary key codes. modifier2Label() holds the
  // same keys as bits, where the bit number is the code minus 224: ShiftRight is 229 here and 32
  // there.
  const std::vector<std::pair<int, const char*>> tail{
      {116, "Open"}, {117, "Help"}, {119, "Select"}, {121, "Again"}, {122, "Undo"}, {123, "Cut"},
      {124, "Copy"}, {125, "Paste"}, {126, "Find"}, {127, "AudioVolumeMute"}, {128, "AudioVolumeUp"},
      {129, "AudioVolumeDown"}, {133, "NumpadComma"}, {135, "IntlRo"}, {136, "KanaMode"}, {137, "IntlYen"},
      {138, "Convert"}, {139, "NonConvert"}, {144, "Lang1"}, {145, "Lang2"}, {146, "Lang3"}, {147, "Lang4"},
      {148, "Lang5"}, {155, "Abort"}, {163, "Props"}, {182, "NumpadParenLeft"}, {183, "NumpadParenRight"},
      {187, "NumpadBackspace"}, {208, "NumpadMemoryStore"}, {209, "NumpadMemoryRecall"},
      {210, "NumpadMemoryClear"}, {211, "NumpadMemoryAdd"}, {212, "NumpadMemorySubtract"},
      {215, "NumpadSignChange"}, {216, "NumpadClear"}, {217, "NumpadClearEntry"}, {224, "ControlLeft"},
      {225, "ShiftLeft"}, {226, "AltLeft"}, {227, "MetaLeft"}, {228, "ControlRight"}, {229, "ShiftRight"},
      {230, "AltRight"}, {231, "MetaRight"}};
  names.insert(names.end(), tail.begin(), tail.end());
  return labelled("hidkey_", names);
}

// (unshifted, shifted) characters of the usages that type them, in table order.
struct CharRow {
  int usage;
  char plain;
  char shifted;
};

// Each row ties one key to the two characters it types on a US layout. Both directions of KeyCodes
// read these rows, so a change here alters both.
const std::vector<CharRow>& charRows() {
  static const std::vector<CharRow> rows = [] {
    std::vector<CharRow> out;
    for (int i = 0; i < 26; ++i) out.push_back({4 + i, char('a' + i), char('A' + i)});
    // Position i belongs to digit i + 1: index 1 pairs 2 with @ on usage 31. Zero is outside this
    // loop; its row, usage 39, opens the punctuation list.
    const char* shiftedDigits = "!@#$%^&*(";
    for (int i = 0; i < 9; ++i) out.push_back({30 + i, char('1' + i), shiftedDigits[i]});
    const std::vector<CharRow> punctuation{{39, '0', ')'},  {45, '-', '_'},  {46, '=', '+'}, {47, '[', '{'},
                                           {48, ']', '}'},  {49, '\\', '|'}, {51, ';', ':'}, {52, '\'', '"'},
                                           {53, '`', '~'},  {54, ',', '<'},  {55, '.', '>'}, {56, '/', '?'}};
    out.insert(out.end(), punctuation.begin(), punctuation.end());
    return out;
  }();
  return rows;
}

}  // namespace

const std::map<int, QString>& HIDKeys::key2Label() {
  static const std::map<int, QString> map = buildKeys();
  return map;
}

// These codes are a numbering of their own from 1 to 30 and overlap the key codes: 4 is
// BeginScreenCapture here but A in key2Label(). A code can be read only together with its table.
const std::map<int, QString>& HIDKeys::media2Label() {
  static const std::map<int, QString> map = labelled(
      "hidmedia_", {{1, "BrightnessUp"}, {2, "BrightnessDown"}, {3, "ToggleCmera"}, {4, "BeginScreenCapture"},
                    {5, "OpenGameBar"}, {6, "ScreenShot"}, {7, "BeginStreaming"}, {8, "Mute"}, {9, "Bass"},
                    {10, "VolumeUp"}, {11, "VolumeDown"}, {12, "PlayPause"}, {13, "Stop"}, {14, "PreviousTrack"},
                    {15, "NextTrack"}, {16, "BassUp"}, {17, "BassDown"}, {18, "TrebleUp"}, {19, "TrebleDown"},
                    {20, "MediaSelect"}, {21, "Mail"}, {22, "Calculator"}, {23, "Explorer"}, {24, "WWWSearch"},
                    {25, "WWWHome"}, {26, "WWWBack"}, {27, "WWWForward"}, {28, "WWWStop"}, {29, "WWWRefresh"},
                    {30, "WWWFavorites"}});
  return map;
}

// The values are single bits that can be combined, but only single bits have labels. Left Ctrl
// with left Shift is 3, which is not in the map, so a combination has to be split before the
// lookup.
const std::map<int, QString>& HIDKeys::modifier2Label() {
  static const std::map<int, QString> map =
      labelled("hidkey_", {{1, "L_Ctrl"}, {2, "L_Shift"}, {4, "L_Alt"}, {8, "L_Meta"}, {16, "R_Ctrl"},
                           {32, "R_Shift"}, {64, "R_Alt"}, {128, "R_Meta"}});
  return map;
}

const std::map<int, QString>& HIDKeys::mouse2Label() {
  // The digit in the label is the button's index, not its value: hidmouse_2 stands for 1 << 2 = 4.
  static const std::map<int, QString> map = labelled("hidmouse_", {{1, "0"}, {2, "1"}, {4, "2"}, {8, "3"}, {16, "4"}});
  return map;
}

// Lookups need the full label with its prefix and exact case: "hidkey_A" is found, "A" and
// "hidkey_a" are not.
const QHash<QString, int>& HIDKeys::label2Key() {
  static const QHash<QString, int> map = reversed(key2Label());
  return map;
}
const QHash<QString, int>& HIDKeys::label2Media() {
  static const QHash<QString, int> map = reversed(media2Label());
  return map;
}
const QHash<QString, int>& HIDKeys::label2Modifier() {
  static const QHash<QString, int> map = reversed(modifier2Label());
  return map;
}
const QHash<QString, int>& HIDKeys::label2Mouse() {
  static const QHash<QString, int> map = reversed(mouse2Label());
  return map;
}

// Both characters of a key give the same usage, 'a' and 'A' both 4, so whether Shift is needed is
// lost here. Characters without a row, such as the blank, give nothing even though key2Label() has
// a Space key.
std::optional<int> KeyCodes::ascii2HidKey(QChar character) {
  static const QHash<QChar, int> map = [] {
    QHash<QChar, int> out;
    for (const CharRow& row : charRows()) {
      out.insert(QChar::fromLatin1(row.plain), row.usage);
      out.insert(QChar::fromLatin1(row.shifted), row.usage);
    }
    return out;
  }();
  auto it = map.constFind(character);
  if (it == map.constEnd()) return std::nullopt;
  return *it;
}

// Not an exact inverse of ascii2HidKey: 'a' goes to 4 and comes back as 'A', '1' goes to 30 and
// comes back as '!'. Usages that type no listed character, such as 40 for Enter, give nothing.
std::optional<QChar> KeyCodes::hidKey2Ascii(int usage) {
  static const QHash<int, QChar> map = [] {
    QHash<int, QChar> out;
    // Inverting entry by entry: the later (shifted) character of a usage replaces the earlier.
    for (const CharRow& row : charRows()) {
      out.insert(row.usage, QChar::fromLatin1(row.plain));
      out.insert(row.usage, QChar::fromLatin1(row.shifted));
    }
    return out;
  }();
  auto it = map.constFind(usage);
  if (it == map.constEnd()) return std::nullopt;
  return *it;
}

}  // namespace quvo::app::scripts
