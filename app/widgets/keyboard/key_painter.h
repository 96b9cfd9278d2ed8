// The drawing of one key cell, shared by the keyboard view's cells and the palettes' KeyboardKey.
#pragma once

#include <QElapsedTimer>

#include <functional>
#include <optional>
#include <vector>
#include <QPainterPath>
#include <QSizeF>

#include "utilitys/keys/key_layout.h"
#include "widgets/keyboard/key_label_fit.h"

class QPainter;

namespace quvo::app {

struct KeyPaintState {
  bool selected = false;
  bool feedback = false;  // the view follows the device's presses
  bool castShadow = false;
  std::optional<QColor> plate;  // the plate the cell stands on; none for a cell on the page
};

// How a cell is drawn in its state: the colours (the style's, kept legible on the plate), the
// border and the label's weight.
struct KeyCapLook {
  KeyCapColors colors;
  KeyBorder border;  // drawn inside the cap's outline
  bool bold = false;
  bool hatched = false;  // a cell that cannot be picked: faint diagonal lines, clear of its label
  bool operator==(const KeyCapLook&) const = default;
};
KeyCapLook keyCapLook(const KeyLayout& cell, const KeyPaintState& state, const KeyboardKeyStyle& style,
                      const KeyboardTheme& theme);

// The cell's rounded outline for its pixel size and scale; `inset` pixels inside it on every side
// (its corners rounded less by as much).
QPainterPath keyCellShape(const KeyLayout& cell, QSizeF pixels, double scale, double inset = 0);
// The cap: background, hatching, border and shadow; the hatching leaves `keepClear` (the label's
// and the marks' rectangles) free. The marks go on top of it, each in its rectangle of the cell's
// KeyCapLayout, and the label over the marks that cover the cell (a live travel bar).
void paintKeyCap(QPainter& painter, const KeyLayout& cell, QSizeF pixels, double scale, const KeyPaintState& state,
                 const KeyCapLook& look, const std::vector<QRectF>& keepClear = {});
// The rectangles of a placed cap that its hatching keeps free: the label's and the marks' that
// take room of their own.
std::vector<QRectF> keptClear(const KeyLayout& cell, const KeyCapLayout& layout);
// The label where `layout` puts it, in the look's ink.
void paintKeyLabel(QPainter& painter, const KeyCapLook& look, const KeyCapLayout& layout);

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
