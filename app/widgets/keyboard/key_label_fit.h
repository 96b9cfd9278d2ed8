// The fitting of a key cell's label and marks to the cell: the one rule the painter draws by, and
// what tests measure the drawn labels with.
#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

#include "utilitys/keys/key_overlays.h"

namespace quvo::app {

// A label as the cell draws it: its font and its lines, each no wider than the room given and all
// together no taller. The font shrinks from kKeyLabelPixels down to kKeyLabelFloorPixels, and at
// the floor takes the family's semi-condensed, then its condensed face (the face drawn narrower
// where the family has none) before it cuts; a line
// too wide for the room breaks at blanks, before an upper-case letter that follows a lower-case one
// ("CapsLock"), or after '/' or '-', when that keeps a larger font (a line in two as evenly as it
// goes, else as many as it takes). What still does not fit at the floor is elided: lines that find
// no room are left out (dropped), and a line keeps at least its first character. The whole label
// stays in the cell's tooltip.
struct KeyLabelFit {
  QFont font;
  QStringList lines;
  bool elided = false;   // some text is cut (a line elided, or lines left out)
  bool dropped = false;  // lines were left out
};

constexpr int kKeyLabelPixels = 14;
constexpr int kKeyLabelFloorPixels = 8;

// The part of a cell of `pixels` that its label may use.
QRectF keyLabelArea(QSizeF pixels);
// `label` fitted to a cell of `pixels`; `bold` for the weight of a selected cell.
KeyLabelFit fitKeyLabel(const QString& label, QSizeF pixels, bool bold);
// `label` fitted to a room of `room` pixels.
KeyLabelFit fitKeyLabelIn(const QString& label, QSizeF room, bool bold);
// The size of the fitted lines as drawn: the widest line by the stacked lines' height.
QSizeF keyLabelExtent(const KeyLabelFit& fit);

// A cell's label and marks placed in the cell (cell coordinates): each mark that takes room gets a
// rectangle of its own, and the label goes where it keeps clear of them and keeps the largest font:
// below or above the corner marks, or beside them; a centred mark goes below or beside the label.
struct KeyCapLayout {
  KeyLabelFit fit;             // no lines without a label
  QRectF labelRect;            // the drawn lines' extent; empty without a label
  std::vector<QRectF> marks;   // one per overlay, in its order; a cover mark gets the whole cell
};
KeyCapLayout layoutKeyCap(const QString& label, const std::vector<KeyOverlayPtr>& overlays, QSizeF pixels, bool bold);

}  // namespace quvo::app
