// The drawing of one key cell, shared by the keyboard view's cells and the palettes' KeyboardKey.
#pragma once

#include <QElapsedTimer>

#include <functional>
#include <QPainterPath>
#include <QSizeF>

#include "utilitys/keys/key_layout.h"

class QPainter;

namespace quvo::app {

struct KeyPaintState {
  bool selected = false;
  bool feedback = false;  // the view follows the device's presses
  bool castShadow = false;
};

// The cell's rounded outline for its pixel size and scale.
QPainterPath keyCellShape(const KeyLayout& cell, QSizeF pixels, double scale);
// Background, label and shadow (the overlays are drawn by their owners on top).
void paintKeyCell(QPainter& painter, const KeyLayout& cell, QSizeF pixels, double scale, const KeyPaintState& state,
                  const KeyboardKeyStyle& style);

// The one last-click record of all cells: a click on the same cell as the last one less than
// 300 ms after it is a double click.
class KeyClickRecord {
 public:
  // Records the click and answers whether it is a double click.
  static bool click(const KeyLayoutPtr& cell);
  // Tests replace the clock (microseconds).
  static void setClock(std::function<qint64()> clock);
};

}  // namespace quvo::app
