// KeyLayout: the one cell record of keyboard views and key palettes, the five palettes, and the
// conversions between a palette cell and a key binding.
//
// Cells are shared, mutable objects (KeyLayoutPtr). A keyboard view and its page hold the same
// cells, each in its own observable holder (KeyCell), so one changed cell redraws alone.
#pragma once

#include <QPointF>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "utilitys/keys/key_binding.h"
#include "utilitys/keys/key_overlays.h"
#include "utilitys/keys/key_style.h"
#include "base/state_data.h"

namespace quvo::app {

struct KeyLayout;
using KeyLayoutPtr = std::shared_ptr<KeyLayout>;
using KeyCell = StateData<KeyLayoutPtr>;
using KeyCellPtr = std::shared_ptr<KeyCell>;
using KeyCells = std::vector<KeyCellPtr>;

struct KeyLayout {
  std::int64_t value = 0;
  std::int64_t keyClass = 0;
  QPointF pos;
  QPointF size;
  double angle = 0;
  bool selectable = true;
  QString label;
  std::optional<QString> tooltip;
  std::int64_t type = 0;
  bool pressed = false;
  bool hovered = false;
  std::vector<KeyOverlayPtr> overlays;
  std::optional<KeyboardKeyStyle> style;

  // A palette tile: 56 x 56 at the origin.
  static KeyLayoutPtr tile(QString label, std::int64_t value, std::int64_t type);

  // The palettes, made on first use and shared for the whole run.
  static const std::vector<KeyLayoutPtr>& basic();
  static const std::vector<KeyLayoutPtr>& system();
  static const std::vector<KeyLayoutPtr>& extension();
  static const std::vector<KeyLayoutPtr>& gamepad();
  static const std::vector<KeyLayoutPtr>& special();
  // Key mode -> the palette cells that can show a binding of that mode.
  static const std::map<int, std::vector<KeyLayoutPtr>>& mode2KeyLayouts();

  // The binding a palette cell stands for: mode = type, value bytes = value little-endian.
  static Binding toBinding(const KeyLayout& cell);
  // Writes a palette cell into a KeyData (the reserved bytes stay).
  static void keyLayout2DevKeyData(const KeyLayout& cell, const KeyData& data);
  // The palette cell that shows a binding, a new cell for scripts and layer keys, or none.
  static KeyLayoutPtr devKeyData2KeyLayout(const Binding& binding);
  static KeyLayoutPtr devKeyData2KeyLayout(const KeyData& data);

  // The 36 gamepad input cells (type 240, value = input index) of one controller layout, and
  // what follows from them (utilitys/keys/gamepad_keys.cpp).
  static const std::vector<KeyLayoutPtr>& gamepadCfgKeys(bool isClassic);
  static std::optional<QString> gamepadCfgLabelForIndex(int index, bool isClassic);
  static std::vector<KeyLayoutPtr> gamepadCfgPaletteKeys(bool isClassic);
  static bool _isPlaceholderGamepadCfgKey(const KeyLayout& cell);
  static std::optional<QString> xboxIconAssetForLabel(const QString& label);
};

// Wraps each cell in its own holder.
KeyCells makeKeyCells(const std::vector<KeyLayoutPtr>& layouts);

}  // namespace quvo::app
