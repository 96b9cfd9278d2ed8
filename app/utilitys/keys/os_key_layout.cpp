/*
 * Builds the key cells of a full-size keyboard and turns modifier bits and key usages into those
 * cells and their labels. The Qwerty lists are each built once, on first call, through small
 * helpers that set centre, size, value and type; join() then strings the standard, modifier and
 * added lists of one variant together. The result sits in one process-wide Selected, which
 * select() replaces and the lookups read. The cell type keeps two value spaces apart: type 1 holds
 * a key usage, type 2 a single modifier bit.
 */
#include "utilitys/keys/os_key_layout.h"

#include <QStringList>

namespace quvo::app {

namespace {

// Distance between the centres of neighbouring keys; less the 1800 of kUnit it leaves a gap of 105
// between them.
constexpr double kStep = 1905;
constexpr double kUnit = 1800;

// usage is a USB HID keyboard usage, such as 0x04 for A; label is UTF-8 and may hold line breaks
// between the legends of one key.
struct Key {
  const char* label;
  int usage;
};

// pos is the centre of the cell, not a corner: Backspace at 26668 with width 3700 starts at 24818,
// just right of the = key, which is centred at 23810 and ends at 24710.
KeyLayoutPtr cell(const QString& label, int value, int type, QPointF pos, QPointF size) {
  auto c = std::make_shared<KeyLayout>();
  c->label = label;
  c->value = value;
  c->type = type;
  c->pos = pos;
  c->size = size;
  return c;
}

// A run of 1-unit keys from x, each 1905 right of the previous one.
void run(std::vector<KeyLayoutPtr>& out, double y, double x, std::initializer_list<Key> keys) {
  for (const Key& k : keys) {
    out.push_back(cell(QString::fromUtf8(k.label), k.usage, 1, {x, y}, {kUnit, kUnit}));
    x += kStep;
  }
}

// For keys that are not one unit square. The caller works out the centre from the real width and
// height, as nothing here snaps to the grid.
void wide(std::vector<KeyLayoutPtr>& out, const char* label, int usage, QPointF pos, QPointF size) {
  out.push_back(cell(QString::fromUtf8(label), usage, 1, pos, size));
}

// An added key has no place on the drawing: position and size stay at zero. It is still type 1, so
// getStandardKey() finds it by usage like a drawn key.
void added(std::vector<KeyLayoutPtr>& out, int usage, const QString& label) {
  out.push_back(cell(label, usage, 1, {}, {}));
}

// The usage follows from the list position, so a label inserted or dropped in the middle shifts
// all later ones. A hole in the usages needs a new run.
void addedRun(std::vector<KeyLayoutPtr>& out, int firstUsage, const QStringList& labels) {
  for (int i = 0; i < labels.size(); ++i) added(out, firstUsage + i, labels[i]);
}

QStringList numbered(const QString& prefix, int from, int to) {
  QStringList out;
  for (int i = from; i <= to; ++i) out << prefix + QString::number(i);
  return out;
}

// The added keys both variants begin and end with.
void addedHead(std::vector<KeyLayoutPtr>& out) {
  // Both ends count in numbered(), so F13 to F24 are twelve labels and take the usages 0x68 to
  // 0x73.
  addedRun(out, 0x68, numbered("F", 13, 24));
  added(out, 0x32, "Non-US#and~");
  added(out, 0x64, "Non-US\\and|");
  added(out, 0x67, "=");
}
// Type 1 twins of the type 2 modifier cells: usage 0xE0 is named LeftControl here, while modifier
// bit 0 is named by the variant's own Ctrl or control cell.
void addedModifiers(std::vector<KeyLayoutPtr>& out) {
  addedRun(out, 0xE0, {"LeftControl", "LeftShift", "LeftAlt", "LeftGUI", "RightControl", "RightShift", "RightAlt",
                       "RightGUI"});
}

struct Modifier {
  const char* label;
  double x, y;
};

// The index in the list is the bit number in the HID modifier byte: left Ctrl, Shift, Alt and GUI,
// then the same four on the right. Entry 2 thus gets the value 4, and reordering the entries would
// rename the bits.
std::vector<KeyLayoutPtr> modifiers(const std::array<Modifier, 8>& list) {
  std::vector<KeyLayoutPtr> out;
  for (int i = 0; i < 8; ++i) {
    // Index 1 is the left Shift and 5 the right one; the other six share one width.
    const double w = i == 1 ? 4175 : i == 5 ? 5125 : 2275;
    out.push_back(cell(QString::fromUtf8(list[i].label), 1 << i, 2, {list[i].x, list[i].y}, {w, kUnit}));
  }
  return out;
}

// Copies pointers, not cells, so both variants share the same standard cells.
std::vector<KeyLayoutPtr> join(OsVariant v) {
  std::vector<KeyLayoutPtr> out = Qwerty::standard();
  const auto& mods = v == OsVariant::win ? Qwerty::winModifier() : Qwerty::macModifier();
  const auto& add = v == OsVariant::win ? Qwerty::winAdded() : Qwerty::macAdded();
  out.insert(out.end(), mods.begin(), mods.end());
  out.insert(out.end(), add.begin(), add.end());
  return out;
}

// The defaults put the Win keyboard in force before select() is ever called. The two fields must
// change together, since layouts is built for variant.
struct Selected {
  OsVariant variant = OsVariant::win;
  std::vector<KeyLayoutPtr> layouts = join(OsVariant::win);
};

// Created on first use, so even a caller during static initialisation gets complete lists.
Selected& selected() {
  static Selected s;
  return s;
}

}  // namespace

const std::vector<KeyLayoutPtr>& Qwerty::standard() {
  static const std::vector<KeyLayoutPtr> list = [] {
    std::vector<KeyLayoutPtr> o;
    run(o, 950, 950, {{"ESC", 0x29}});
    // Each run has its own start, which makes the gaps between blocks: F4 stands at 4760 + 3 *
    // 1905 = 10475, and F5 follows at 13333 instead of 12380.
    run(o, 950, 4760, {{"F1", 0x3A}, {"F2", 0x3B}, {"F3", 0x3C}, {"F4", 0x3D}});
    run(o, 950, 13333, {{"F5", 0x3E}, {"F6", 0x3F}, {"F7", 0x40}, {"F8", 0x41}});
    run(o, 950, 21905, {{"F9", 0x42}, {"F10", 0x43}, {"F11", 0x44}, {"F12", 0x45}});
    run(o, 950, 30001, {{"PS", 0x46}, {"SL", 0x47}, {"Pause", 0x48}});
    run(o, 3808, 950,
        {{"`\n~", 0x35}, {"!\n1", 0x1E}, {"@\n2", 0x1F}, {"#\n3", 0x20}, {"$\n4", 0x21}, {"%\n5", 0x22},
         {"^\n6", 0x23}, {"&\n7", 0x24}, {"*\n8", 0x25}, {"(\n9", 0x26}, {")\n0", 0x27}, {"-\n_", 0x2D},
         {"=\n+", 0x2E}});
    wide(o, "Backspace\n⌫", 0x2A, {26668, 3808}, {3700, kUnit});
    run(o, 3808, 30001, {{"Insert", 0x49}, {"Home", 0x4A}, {"PageUp", 0x4B}});
    run(o, 3808, 36192, {{"NumLock", 0x53}, {"/", 0x54}, {"*", 0x55}, {"-", 0x56}});
    wide(o, "TAB", 0x2B, {1426, 5713}, {2750, kUnit});
    run(o, 5713, 3808,
        {{"Q", 0x14}, {"W", 0x1A}, {"E", 0x08}, {"R", 0x15}, {"T", 0x17}, {"Y", 0x1C}, {"U", 0x18}, {"I", 0x0C},
         {"O", 0x12}, {"P", 0x13}, {"{\n[", 0x2F}, {"}\n]", 0x30}});
    wide(o, "|\n\\", 0x31, {27144, 5713}, {2750, kUnit});
    run(o, 5713, 30001, {{"Delete\n⌦", 0x4C}, {"End", 0x4D}, {"PageDown", 0x4E}});
    run(o, 5713, 36192, {{"7", 0x5F}, {"8", 0x60}, {"9", 0x61}});
    // Spans two rows: 6665 lies midway between the row centres 5713 and 7618, and 3700 covers
    // about two keys and the gap between them.
    wide(o, "+", 0x57, {41907, 6665}, {kUnit, 3700});
    wide(o, "CapsLock", 0x39, {1664, 7618}, {3225, kUnit});
    run(o, 7618, 4284,
        {{"A", 0x04}, {"S", 0x16}, {"D", 0x07}, {"F", 0x09}, {"G", 0x0A}, {"H", 0x0B}, {"J", 0x0D}, {"K", 0x0E},
         {"L", 0x0F}, {":\n;", 0x33}, {"\"\n'", 0x34}});
    wide(o, "Enter\n⏎", 0x28, {26429, 7618}, {4175, kUnit});
    run(o, 7618, 36192, {{"4", 0x5C}, {"5", 0x5D}, {"6", 0x5E}});
    run(o, 9523, 5236,
        {{"Z", 0x1D}, {"X", 0x1B}, {"C", 0x06}, {"V", 0x19}, {"B", 0x05}, {"N", 0x11}, {"M", 0x10}, {"<\n,", 0x36},
         {">\n.", 0x37}, {"?\n/", 0x38}});
    // One step right of 30001, where the lower arrow row starts, so that up stands above down.
    run(o, 9523, 31906, {{"⏶", 0x52}});
    run(o, 9523, 36192, {{"1", 0x59}, {"2", 0x5A}, {"3", 0x5B}});
    wide(o, "Space", 0x2C, {13094, 11428}, {11776, kUnit});
    wide(o, "MENU", 0x65, {22619, 11428}, {2275, kUnit});
    run(o, 11428, 30001, {{"⏴", 0x50}, {"⏷", 0x51}, {"⏵", 0x4F}});
    wide(o, "0", 0x62, {37145, 11428}, {3700, kUnit});
    run(o, 11428, 40002, {{".", 0x63}});
    wide(o, "EnterN\n⌅", 0x58, {41907, 10475}, {kUnit, 3700});
    return o;
  }();
  return list;
}

const std::vector<KeyLayoutPtr>& Qwerty::winModifier() {
  static const std::vector<KeyLayoutPtr> list = modifiers({{{"Ctrl", 1188, 11428},
                                                            {"Shift", 2140, 9523},
                                                            {"Alt", 5951, 11428},
                                                            {"Win", 3569, 11428},
                                                            {"Ctrl", 27382, 11428},
                                                            {"Shift", 25953, 9523},
                                                            {"Alt", 20238, 11428},
                                                            {"Win", 25001, 11428}}});
  return list;
}

// The bits keep their meaning in both variants while the places differ: value 4 is Alt at 5951 on
// Win but option at 3569 here, and command takes the place beside Space.
const std::vector<KeyLayoutPtr>& Qwerty::macModifier() {
  static const std::vector<KeyLayoutPtr> list = modifiers({{{"control\n⌃", 1188, 11428},
                                                            {"shift\n⇧", 2140, 9523},
                                                            {"⌥\noption\nalt", 3569, 11428},
                                                            {"⌘\ncommand", 5951, 11428},
                                                            {"⌃\ncontrol", 27382, 11428},
                                                            {"⇧\nshift", 25953, 9523},
                                                            {"alt\noption\n⌥", 25001, 11428},
                                                            {"command\n⌘", 20238, 11428}}});
  return list;
}

const std::vector<KeyLayoutPtr>& Qwerty::winAdded() {
  static const std::vector<KeyLayoutPtr> list = [] {
    std::vector<KeyLayoutPtr> o;
    addedHead(o);
    added(o, 0x85, "Comma");
    added(o, 0x87, "International1");
    added(o, 0x8B, "International5");
    added(o, 0x8C, "International6");
    added(o, 0x91, "LANG2");
    added(o, 0x94, "LANG5");
    addedModifiers(o);
    return o;
  }();
  return list;
}

const std::vector<KeyLayoutPtr>& Qwerty::macAdded() {
  static const std::vector<KeyLayoutPtr> list = [] {
    std::vector<KeyLayoutPtr> o;
    addedHead(o);
    added(o, 0x66, "Power");
    // One unbroken run from 0x74: these 19 labels, 18 numbered ones and 12 more make 49 and end
    // with ExSel at 0xA4. International1 must land on 0x87 and LANG1 on 0x90.
    QStringList a = {"Execute", "Help", "Menu", "Select", "Stop", "Again", "Undo", "Cut", "Copy", "Paste", "Find",
                     "Mute", "VolumeUp", "VolumeDown", "LockingCaps", "LockingNum", "LockingScroll", "Comma",
                     "EqualSign"};
    a << numbered("International", 1, 9) << numbered("LANG", 1, 9);
    a << QStringList{"AlternateErase", "SysReq/Attention", "Cancel", "Clear", "Prior", "Return", "Separator", "Out",
                     "Oper", "Clear/Again", "CrSel/Props", "ExSel"};
    addedRun(o, 0x74, a);
    // These 42 labels fill 0xB0 to 0xD9; the next run sets its own start at 0xDB.
    addedRun(o, 0xB0,
             {"00", "000", "ThousandsSeparator", "DecimalSeparator", "CurrencyUnit", "CurrencySub-unit", "(", ")",
              "{", "}", "Tab", "Backspace", "A", "B", "C", "D", "E", "F", "XOR", "^", "%", "<", ">", "&", "&&", "|",
              "||", ":", "#", "Space", "@", "!", "MemoryStore", "MemoryRecall", "MemoryClear", "MemoryAdd",
              "MemorySubtract", "MemoryMultiply", "MemoryDivide", "+/-", "Clear", "ClearEntry"});
    addedRun(o, 0xDB, {"Octal", "Decimal", "Hexadecimal"});
    addedModifiers(o);
    return o;
  }();
  return list;
}

const std::vector<KeyLayoutPtr>& SelectedOsKeyLayout::keyLayouts() { return selected().layouts; }
OsVariant SelectedOsKeyLayout::variant() { return selected().variant; }

// A reference from keyLayouts() stays valid, as the vector itself remains, but its elements are
// replaced: do not call this while iterating over it, and use no older iterator afterwards.
void SelectedOsKeyLayout::select(OsVariant variant) {
  selected().variant = variant;
  selected().layouts = join(variant);
}

QString SelectedOsKeyLayout::variantName(OsVariant variant) {
  return variant == OsVariant::win ? QStringLiteral("Win") : QStringLiteral("Linux/Mac");
}

std::vector<KeyLayoutPtr> SelectedOsKeyLayout::getModifierKey(int bits) {
  std::vector<KeyLayoutPtr> out;
  for (const KeyLayoutPtr& c : keyLayouts()) {
    // The type test is needed because the values overlap: 4 is the left Alt bit and also the usage
    // of A.
    if (c->type == 2 && (c->value & bits) != 0) out.push_back(c);
  }
  return out;
}

// Keeps the order and the duplicates of usages. A usage without a cell, such as 0, is left out, so
// the result can be shorter than the input and indexes need not match.
std::vector<KeyLayoutPtr> SelectedOsKeyLayout::getStandardKey(const std::vector<int>& usages) {
  std::vector<KeyLayoutPtr> out;
  const auto& all = keyLayouts();
  for (const int usage : usages) {
    for (const KeyLayoutPtr& c : all) {
      if (c->type == 1 && c->value == usage) {
        out.push_back(c);
        break;
      }
    }
  }
  return out;
}

// On Win, bits 3 with usage 0x04 give Ctrl+Shift+A. Labels are joined as stored, line breaks
// included, and the text is empty when nothing is found.
QString SelectedOsKeyLayout::getKeyNames(int bits, const std::vector<int>& usages) {
  QStringList labels;
  for (const KeyLayoutPtr& c : getModifierKey(bits)) labels << c->label;
  for (const KeyLayoutPtr& c : getStandardKey(usages)) labels << c->label;
  return labels.join('+');
}

}  // namespace quvo::app
