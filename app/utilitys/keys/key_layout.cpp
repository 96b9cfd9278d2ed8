/*
 * Builds the palette tiles once and translates between a tile and the mode and value bytes of a
 * binding. Towards a record, toBinding splits a tile's type and value into bytes and writeBinding
 * stores them; the other way, devKeyData2KeyLayout looks the bytes up in the per-mode map. That
 * map picks some tiles by position, so the order and number of entries in extension() and
 * special() must change together with mode2KeyLayouts().
 */
#include "utilitys/keys/key_layout.h"

#include <utility>

namespace quvo::app {

namespace {

struct Tile {
  const char* label;
  std::int64_t value;
};

std::vector<KeyLayoutPtr> tiles(std::initializer_list<Tile> list, std::int64_t type) {
  std::vector<KeyLayoutPtr> out;
  out.reserve(list.size());
  for (const Tile& t : list) out.push_back(KeyLayout::tile(QString::fromUtf8(t.label), t.value, type));
  return out;
}

// Mode-0 tiles carry the usage in b1.
std::vector<KeyLayoutPtr> keyTiles(std::initializer_list<std::pair<const char*, int>> list) {
  std::vector<KeyLayoutPtr> out;
  // Multiplying by 256 moves the usage up one byte and leaves b0 zero: Esc, 0x29, becomes 0x2900
  // and so the bytes 0, 0x29, 0, 0.
  for (const auto& [label, usage] : list) out.push_back(KeyLayout::tile(QString::fromUtf8(label), usage * 256, 0));
  return out;
}

// Both ends are included and the usages run on without gaps: F1 to F12 from 0x3A ends with F12 at
// 0x3A + 12 - 1 = 0x45.
void appendRun(std::vector<KeyLayoutPtr>& out, const QString& prefix, int from, int to, int firstUsage) {
  for (int i = from; i <= to; ++i) out.push_back(KeyLayout::tile(prefix + QString::number(i), (firstUsage + i - from) * 256, 0));
}

}  // namespace

KeyLayoutPtr KeyLayout::tile(QString label, std::int64_t value, std::int64_t type) {
  auto cell = std::make_shared<KeyLayout>();
  cell->label = std::move(label);
  cell->value = value;
  cell->type = type;
  cell->size = QPointF(56, 56);
  return cell;
}

const std::vector<KeyLayoutPtr>& KeyLayout::basic() {
  static const std::vector<KeyLayoutPtr> list = [] {
    std::vector<KeyLayoutPtr> out;
    for (int i = 0; i < 26; ++i) out.push_back(tile(QString(QChar('A' + i)), (0x04 + i) * 256, 0));
    // Usages run from 0x1E for 1 to 0x26 for 9; 0 comes after 9, as 0x27, so it needs its own
    // line.
    for (int i = 1; i <= 9; ++i) out.push_back(tile(QString::number(i), (0x1D + i) * 256, 0));
    out.push_back(tile("0", 0x27 * 256, 0));
    for (auto& t : keyTiles({{"-", 0x2D}, {"=", 0x2E}, {"[", 0x2F}, {"]", 0x30}, {"\\", 0x31}, {";", 0x33},
                             {"'", 0x34}, {"`", 0x35}, {",", 0x36}, {".", 0x37}, {"/", 0x38}}))
      out.push_back(std::move(t));
    out.push_back(tile("", 0, 0));  // the empty binding
    return out;
  }();
  return list;
}

const std::vector<KeyLayoutPtr>& KeyLayout::system() {
  static const std::vector<KeyLayoutPtr> list = [] {
    std::vector<KeyLayoutPtr> out = keyTiles({
        {"Esc", 0x29}, {"Tab", 0x2B}, {"CapsLock", 0x39}, {"Backspace", 0x2A}, {"Enter", 0x28}, {"Space", 0x2C},
        {"L-Ctrl", 0xE0}, {"R-Ctrl", 0xE4}, {"L-Shift", 0xE1}, {"R-Shift", 0xE5}, {"L-Alt", 0xE2},
        {"R-Alt", 0xE6}, {"L-Win", 0xE3}, {"R-Win", 0xE7}, {"Menu", 0x65}, {"LANG3", 0x92}, {"LANG4", 0x93},
        {"LANG5", 0x94}, {"ろ/Ro", 0x87}, {"Kana", 0x88}, {"Yen", 0x89}, {"Henkan", 0x8A}, {"Muhenkan", 0x8B},
        {"KPJPCOMMA", 0x8C}, {"⏵", 0x4F}, {"⏴", 0x50}, {"⏷", 0x51}, {"⏶", 0x52}, {"PrtSc", 0x46},
        {"ScrLk", 0x47}, {"Pause", 0x48}, {"Home", 0x4A}, {"End", 0x4D}, {"Insert", 0x49}, {"Delte", 0x4C},
        {"PgUp", 0x4B}, {"PgDn", 0x4E}});
    appendRun(out, "F", 1, 12, 0x3A);
    appendRun(out, "F", 13, 24, 0x68);
    out.push_back(tile("NumLock", 0x53 * 256, 0));
    appendRun(out, "Num", 1, 9, 0x59);
    for (auto& t : keyTiles({{"Num0", 0x62}, {"Num/", 0x54}, {"Num.", 0x63}, {"Num*", 0x55}, {"Num-", 0x56},
                             {"Num+", 0x57}, {"NumEnt", 0x58}}))
      out.push_back(std::move(t));
    return out;
  }();
  return list;
}

const std::vector<KeyLayoutPtr>& KeyLayout::extension() {
  static const std::vector<KeyLayoutPtr> list = [] {
    // The 20 media tiles must stay ahead of the 7 mouse tiles, because mode2KeyLayouts cuts this
    // list at index 20.
    std::vector<KeyLayoutPtr> out = tiles({{"MediaPlayer", 20}, {"Email", 21}, {"Calculator", 22}, {"Explorer", 23},
                                           {"Search", 24}, {"Browser", 25}, {"Back", 26}, {"Stop", 27},
                                           {"Forward", 28}, {"Refresh", 29}, {"Favorites", 30}, {"Brightness-", 2},
                                           {"Brightness+", 1}, {"Previous", 14}, {"Play/Pause", 12}, {"Stop", 13},
                                           {"Next", 15}, {"Mute", 8}, {"Volum+", 10}, {"Volum-", 11}},
                                          3);
    for (auto& t : tiles({{"Mouse Left", 1}, {"Mouse Right", 2}, {"Mouse Middle", 4}, {"Mouse Key4", 8},
                          {"Mouse Key5", 16}, {"Mouse Key6", 32}, {"Mouse Key7", 64}},
                         2))
      out.push_back(std::move(t));
    return out;
  }();
  return list;
}

const std::vector<KeyLayoutPtr>& KeyLayout::gamepad() {
  // The low byte is the axis and the next byte tells directions apart: L right, 0x200, is axis 0
  // with 2, and L left, 0x300, is axis 0 with 3.
  static const std::vector<KeyLayoutPtr> list =
      tiles({{"L right", 0x200}, {"L left", 0x300}, {"L down", 0x201}, {"L up", 0x301}, {"R right", 0x202},
             {"R left", 0x302}, {"R down", 0x203}, {"R up", 0x303}, {"Z left", 0x104}, {"RZ right", 0x105}},
            59);
  return list;
}

const std::vector<KeyLayoutPtr>& KeyLayout::special() {
  static const std::vector<KeyLayoutPtr> list = {tile("2 Step", 64, 6), tile("Tap & Hold", 64, 4),
                                                 tile("Combo", 64, 10), tile("+4 Key", 64, 9)};
  return list;
}

const std::map<int, std::vector<KeyLayoutPtr>>& KeyLayout::mode2KeyLayouts() {
  static const std::map<int, std::vector<KeyLayoutPtr>> map = [] {
    std::map<int, std::vector<KeyLayoutPtr>> m;
    auto& keys = m[0];
    // This copies shared pointers, not tiles, so a tile found through the map is the very object
    // in its palette and a change to it shows in both.
    keys = basic();
    keys.insert(keys.end(), system().begin(), system().end());
    m[2].assign(extension().begin() + 20, extension().begin() + 27);
    m[3].assign(extension().begin(), extension().begin() + 20);
    m[59] = gamepad();
    m[6] = {special()[0]};
    m[4] = {special()[1]};
    m[10] = {special()[2]};
    m[9] = {special()[3]};
    return m;
  }();
  return map;
}

Binding KeyLayout::toBinding(const KeyLayout& cell) {
  Binding b;
  b.mode = static_cast<std::uint8_t>(cell.type);
  // Only the low 32 bits of value count, lowest byte first, the reverse of Binding::packed():
  // 0x0302 gives 2, 3, 0, 0.
  for (int i = 0; i < 4; ++i) b.val[i] = static_cast<std::uint8_t>((cell.value >> (8 * i)) & 0xFF);
  return b;
}

void KeyLayout::keyLayout2DevKeyData(const KeyLayout& cell, const KeyData& data) { writeBinding(data, toBinding(cell)); }

KeyLayoutPtr KeyLayout::devKeyData2KeyLayout(const Binding& b) {
  const int m = b.mode;
  // The script number is part of the mode itself, so mode 70 becomes M6. Script and layer cells
  // are made anew on each call, unlike the shared tiles returned further down.
  if (m >= 64 && m <= 127) return tile("M" + QString::number(m - 64), 0, m);
  if (m == 128) return tile("TgFn" + QString::number(b.val[0]), b.val[0], 128);
  if (m == 129) return tile("SwFn" + QString::number(b.val[0]), b.val[0], 129);
  const auto& map = mode2KeyLayouts();
  auto found = map.find(m);
  // A mode without a palette, such as 1, yields null, so callers must check the result.
  if (found == map.end()) return nullptr;
  // One tile stands for whatever keys such a binding holds, so its value bytes are not compared
  // with the tile's own 64.
  if (m == 4 || m == 6 || m == 9 || m == 10) return found->second.front();
  const std::int64_t packed = b.packed();
  for (const KeyLayoutPtr& cell : found->second) {
    // All four bytes must agree: in mode 0 the bytes 0, 4, 0, 0 find A, but 1, 4, 0, 0 carry a
    // modifier in b0 and find nothing.
    if (cell->value == packed) return cell;
  }
  return nullptr;
}

KeyLayoutPtr KeyLayout::devKeyData2KeyLayout(const KeyData& data) { return devKeyData2KeyLayout(readBinding(data)); }

KeyCells makeKeyCells(const std::vector<KeyLayoutPtr>& layouts) {
  KeyCells cells;
  cells.reserve(layouts.size());
  for (const KeyLayoutPtr& l : layouts) cells.push_back(std::make_shared<KeyCell>(l));
  return cells;
}

}  // namespace quvo::app
