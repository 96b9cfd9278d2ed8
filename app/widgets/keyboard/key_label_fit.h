// The fitting of a key cell's label to the cell: the one rule the painter draws by, and what
// tests measure the drawn labels with.
#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace quvo::app {

// A label as the cell draws it: its font and its lines, each no wider than the cell's label area
// and all together no taller. The font shrinks from kKeyLabelPixels down to kKeyLabelFloorPixels;
// a single-line label may break into two lines at a blank, before an upper-case letter that
// follows a lower-case one, or after '/' or '-', when that keeps a larger font. What still does
// not fit at the floor is elided: lines that find no room are left out, and a line keeps at least
// its first character. The whole label stays in the cell's tooltip.
struct KeyLabelFit {
  QFont font;
  QStringList lines;
  bool elided = false;  // some text is cut
};

constexpr int kKeyLabelPixels = 14;
constexpr int kKeyLabelFloorPixels = 8;

// The part of a cell of `pixels` that its label may use.
QRectF keyLabelArea(QSizeF pixels);
// `label` fitted to a cell of `pixels`; `bold` for the weight of a selected cell.
KeyLabelFit fitKeyLabel(const QString& label, QSizeF pixels, bool bold);
// The size of the fitted lines as drawn: the widest line by the stacked lines' height.
QSizeF keyLabelExtent(const KeyLabelFit& fit);

}  // namespace quvo::app
