/*
 * Names the inputs of a gamepad in two layouts, Xbox and classic, and shows those names or icons
 * on the keys they are assigned to. The label tables are turned into cells indexed by input
 * number, built once and shared by the label and palette lookups. An input without a name keeps a
 * "GP n" label, and that prefix is how the lookups recognise a placeholder. setGamepadKey() brings
 * it together: it reads one key position per input from the configuration and marks the cell at
 * that position.
 */
#include "utilitys/keys/gamepad_keys.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPixmapCache>
#include <QPainter>

#include <array>

#include "utilitys/keys/keyboard_geometry.h"

namespace quvo::app {

namespace {

// The index is the input's place in the built table and also in the configuration's maps.
struct GamepadInput {
  int index;
  const char* label;
  const char* icon;  // nullptr: shown as text
};

// The inputs the Xbox layout names; the others are placeholders.
constexpr GamepadInput kXbox[] = {
    {0, "L ←", "left-joystick-left"},   {1, "L →", "left-joystick-right"},  {2, "L ↓", "left-joystick-down"},
    {3, "L ↑", "left-joystick-up"},     {4, "LT", "left-trigger"},          {5, "RT", "right-trigger"},
    {8, "R ←", "right-joystick-left"},  {9, "R →", "right-joystick-right"}, {10, "R ↓", "right-joystick-down"},
    {11, "R ↑", "right-joystick-up"},   {17, "D ↑", "dpad-up"},             {18, "D ↓", "dpad-down"},
    {19, "D ←", "dpad-left"},           {20, "D →", "dpad-right"},          {21, "Menu", "menu"},
    {22, "View", "view"},               {23, "L3", "left-joystick-press"},  {24, "R3", "right-joystick-press"},
    {25, "LB", "left-bumper"},          {26, "RB", "right-bumper"},         {27, "\U0001F349", nullptr},
    {29, "A", "a-filled"},              {30, "B", "b-filled"},              {31, "X", "x-filled"},
    {32, "Y", "y-filled"},
};

// The same index can mean another input than in the Xbox table: 29 is "A" there and "D ↑" here.
// Indices 17 to 28 are left out because buildTable() fills them with button names.
constexpr GamepadInput kClassic[] = {
    {0, "X ←", nullptr},  {1, "X →", nullptr},  {2, "Y ↑", nullptr},  {3, "Y ↓", nullptr},  {4, "Z ↑", nullptr},
    {5, "Z ↓", nullptr},  {6, "Z ↻", nullptr},  {7, "Z ↺", nullptr},  {8, "X ↺", nullptr},  {9, "X ↻", nullptr},
    {10, "Y ↺", nullptr}, {11, "Y ↻", nullptr}, {12, "TH", nullptr},  {13, "E", nullptr},   {14, "A", nullptr},
    {15, "R", nullptr},   {16, "T", nullptr},   {29, "D ↑", nullptr}, {30, "D →", nullptr}, {31, "D ↓", nullptr},
    {32, "D ←", nullptr},
};

constexpr int kFirstClassicButton = 17;  // B1 .. B12 at 17 .. 28
constexpr int kClassicButtons = 12;

// Every cell first gets a placeholder label, which the layout's names then overwrite. Table
// indices are used unchecked, so kGamepadInputs has to be greater than 32, the highest index in
// both tables.
std::vector<KeyLayoutPtr> buildTable(bool isClassic) {
  std::vector<KeyLayoutPtr> cells;
  for (int i = 0; i < kGamepadInputs; ++i) {
    auto cell = std::make_shared<KeyLayout>();
    cell->value = i;
    cell->size = QPointF(56, 56);
    cell->type = kGamepadCellType;
    // The "GP " prefix is what _isPlaceholderGamepadCfgKey() looks for, so the two must change
    // together, and no real label may begin with it.
    cell->label = QStringLiteral("GP ") + QString::number(i);
    cells.push_back(cell);
  }
  auto fill = [&](const auto& table) {
    for (const GamepadInput& in : table) cells[std::size_t(in.index)]->label = QString::fromUtf8(in.label);
  };
  if (isClassic) {
    fill(kClassic);
    // Button n goes to index 17 + n - 1, so B1 lands at 17 and B12 at 28.
    for (int n = 1; n <= kClassicButtons; ++n) cells[std::size_t(kFirstClassicButton + n - 1)]->label = "B" + QString::number(n);
  } else {
    fill(kXbox);
  }
  return cells;
}

QString& assetRoot() {
  static QString root;
  return root;
}

}  // namespace

// Only type 2 selects the Xbox layout; a missing type counts as 0 and so as classic.
bool gamepadIsClassic(std::optional<std::uint8_t> type) { return type.value_or(0) != 2; }

// A folder that was set wins over the program's own. The program's folder is asked for only once
// an application object exists, as Qt needs one to find it.
QString gamepadAssetRoot() {
  if (!assetRoot().isEmpty()) return assetRoot();
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

void setGamepadAssetRoot(const QString& folder) { assetRoot() = folder; }

QPixmap gamepadIcon(const QString& asset) {
  const QString path = gamepadAssetRoot() + "/" + asset;
  // A file removed since it was read gives no icon, not the cached picture.
  if (!QFileInfo::exists(path)) {
    QPixmapCache::remove(path);
    return {};
  }
  QPixmap icon;
  // The key is the full path, so icons cached under one asset root are not returned for another.
  if (QPixmapCache::find(path, &icon)) return icon;
  // A failed load is not cached, so the next call tries the file again.
  if (!icon.load(path)) return {};
  QPixmapCache::insert(path, icon);
  return icon;
}

// A null result tells the caller to show the label as text: for the classic layout, for a label
// without an icon and for a file that gave no picture.
std::shared_ptr<GamepadIconOverlay> gamepadIconOverlayFor(const QString& label, bool classic) {
  // Has to be tested before the label, because labels such as "A" and "D ↑" occur in both layouts
  // and would otherwise get Xbox icons.
  if (classic) return nullptr;
  const std::optional<QString> asset = KeyLayout::xboxIconAssetForLabel(label);
  if (!asset) return nullptr;
  QPixmap icon = gamepadIcon(*asset);
  if (icon.isNull()) return nullptr;
  return std::make_shared<GamepadIconOverlay>(std::move(icon));
}

void GamepadIconOverlay::paint(QPainter& painter, const QRectF& cell, const KeyboardTheme&, const KeyCapColors&) const {
  if (icon_.isNull()) return;
  painter.save();
  painter.setClipRect(cell);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // The size in logical units keeps an icon with a higher pixel ratio centred. A 24-wide icon in a
  // 56-wide cell starting at 0 is drawn at 28 - 12 = 16, and what reaches past the cell is
  // clipped.
  const QSizeF size = icon_.deviceIndependentSize();
  painter.drawPixmap(QPointF(cell.center().x() - size.width() / 2, cell.center().y() - size.height() / 2), icon_);
  painter.restore();
}

// Both tables are built on the first call and live until the program ends. The vector is const but
// the cells behind its pointers are not, so a caller that changed one would change it for
// everybody.
const std::vector<KeyLayoutPtr>& KeyLayout::gamepadCfgKeys(bool isClassic) {
  static const std::vector<KeyLayoutPtr> xbox = buildTable(false);
  static const std::vector<KeyLayoutPtr> classic = buildTable(true);
  return isClassic ? classic : xbox;
}

bool KeyLayout::_isPlaceholderGamepadCfgKey(const KeyLayout& cell) {
  return cell.type == kGamepadCellType && cell.label.startsWith(QStringLiteral("GP "));
}

// None for an index out of range and for a placeholder, so callers can skip both cases with one
// test.
std::optional<QString> KeyLayout::gamepadCfgLabelForIndex(int index, bool isClassic) {
  if (index < 0 || index >= kGamepadInputs) return std::nullopt;
  const KeyLayout& cell = *gamepadCfgKeys(isClassic)[std::size_t(index)];
  if (_isPlaceholderGamepadCfgKey(cell)) return std::nullopt;
  return cell.label;
}

// Hands out the table's own cells, not copies, in index order.
std::vector<KeyLayoutPtr> KeyLayout::gamepadCfgPaletteKeys(bool isClassic) {
  std::vector<KeyLayoutPtr> out;
  for (const KeyLayoutPtr& cell : gamepadCfgKeys(isClassic)) {
    if (!_isPlaceholderGamepadCfgKey(*cell)) out.push_back(cell);
  }
  return out;
}

// Compares the whole label with the Xbox table. Input 27 has a name but no icon, so it ends in
// none like an unknown label.
std::optional<QString> KeyLayout::xboxIconAssetForLabel(const QString& label) {
  for (const GamepadInput& in : kXbox) {
    if (in.icon && label == QString::fromUtf8(in.label))
      return QStringLiteral("assets/icons/") + QString::fromUtf8(in.icon) + QStringLiteral(".png");
  }
  return std::nullopt;
}

// Works in two passes: the first wipes every cell, so that earlier assignments vanish, and the
// second marks the assigned ones. An input without a name in this layout marks nothing.
void KeyboardUtility::setGamepadKey(const GamePadCfg& cfg, const KeyCells& cells, const KeyboardTheme& theme) {
  const KeyboardKeyStyle style = KeyboardKeyStyle::fromTheme(theme);
  const bool classic = gamepadIsClassic(cfg.type_());
  std::vector<KeyLayoutPtr> shown(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // A holder without a key leaves a null in `shown`, which the second pass tests before using
    // the position.
    if (!cells[i]->value() || !*cells[i]->value()) continue;
    KeyLayout& cell = **cells[i]->value();
    cell.label.clear();
    cell.tooltip.reset();
    cell.style = style;
    cell.overlays.clear();
    shown[i] = *cells[i]->value();
  }
  const QByteArray maps = cfg.maps().value_or(QByteArray());
  for (int j = 0; j < kGamepadInputs && j < maps.size(); ++j) {
    // The cast matters where char is signed: the byte 0xC8 would otherwise read as -56 and not as
    // position 200.
    const auto key = static_cast<std::uint8_t>(maps[j]);
    // The input number is j and the byte is the key position: with maps[29] = 5 in the Xbox
    // layout, cell 5 shows "A". Unassigned inputs, positions past the last cell and empty holders
    // are skipped.
    if (key == kGamepadNoKey || key >= shown.size() || !shown[key]) continue;
    const std::optional<QString> label = KeyLayout::gamepadCfgLabelForIndex(j, classic);
    if (!label) continue;
    KeyLayout& cell = *shown[key];
    cell.tooltip = *label;
    cell.style = style;
    if (auto icon = gamepadIconOverlayFor(*label, classic)) {
      cell.label.clear();
      cell.overlays.push_back(std::move(icon));
    } else {
      cell.label = *label;
    }
  }
  // Notifies once per holder after both passes, so listeners see finished cells, and includes
  // those that were only wiped.
  for (const KeyCellPtr& holder : cells) holder->notify();
}

}  // namespace quvo::app
