/*
 * Turns the pointer and tile input of the advanced-key editors into changes of the record, and the
 * record's bits back into shapes to draw. A depth drag runs from down through any number of moves
 * to up, and writes only values that keep the two depths in order. In the grid, a row is one byte
 * with two bits per column: canStart and moveAllowed check a drag, release and deleteMark return
 * the new byte, and buildDksGridOverlayButton reads it back into bars. The grid functions keep no
 * state, so the caller has to store the byte they return.
 */
#include "widgets/configuration/advanced_key/advanced_key_editors_model.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace quvo::app {

namespace {

// The column centres lie at 23, 77, 131 and 185, so kLastColumn must stay kFirstColumn + 3 *
// kStep.
constexpr double kFirstColumn = 23, kFirstRow = 38, kStep = 54, kLastColumn = 185;
constexpr double kHalf = DksGrid::kMarkSize / 2;
constexpr int kColumns = 4;

// Takes the nearest column: x = 100 gives 77 / 54 = 1.43, so column 1. Positions outside the grid
// fall to column 0 or 3.
int columnOf(double x) { return std::clamp(static_cast<int>(std::round((x - kFirstColumn) / kStep)), 0, 3); }
double columnX(int c) { return kFirstColumn + kStep * c; }

}  // namespace

// ---- Action slots -------------------------------------------------------------------------------

KeyLayoutPtr ActionSlots::tileOf(const KeyData& action) {
  try {
    return KeyLayout::devKeyData2KeyLayout(action);
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool ActionSlots::isEmpty(const KeyData& action) {
  const KeyLayoutPtr tile = tileOf(action);
  // Without a matching tile the answer is false, which keeps fillFirstEmpty from overwriting a
  // binding the palette cannot show.
  return tile && tile->label.isEmpty();
}

void ActionSlots::clear(const KeyData& action) { KeyLayout::keyLayout2DevKeyData(*KeyLayout::basic().back(), action); }

int ActionSlots::fillFirstEmpty(const std::vector<KeyData>& actions, std::size_t count, const KeyLayout& tile) {
  for (std::size_t i = 0; i < count && i < actions.size(); ++i) {
    if (!isEmpty(actions[i])) continue;
    KeyLayout::keyLayout2DevKeyData(tile, actions[i]);
    return static_cast<int>(i);
  }
  return -1;
}

// ---- Depth labels -------------------------------------------------------------------------------

void DepthDrag::down(double shownDepth, double x) {
  startDepth = shownDepth;
  startX = x;
}

void DepthDrag::up() { startDepth = startX = -1; }

std::optional<double> DepthDrag::move(double x, bool secondDepth, const DynamicKeystroke& keystroke) {
  if (startDepth == -1 || startX == -1) return std::nullopt;
  // A drag that starts at depth 1.0 and goes 30 pixels right gives 1.0 + 30 / 20 = 2.5.
  const double v = startDepth + (x - startX) / kPixelsPerMm;
  if (v < 0) {
    startX += v;
    return std::nullopt;
  }
  if (secondDepth) {
    // The second depth stays between the first depth and the stroke; a move outside leaves the
    // record as it was.
    if (v > keystroke.stroke || v < keystroke.deepth0()) return std::nullopt;
    keystroke.deepth1(v);
  } else {
    const double second = keystroke.deepth1();
    if (v > second) {
      startX += v - second;
      return std::nullopt;
    }
    keystroke.deepth0(v);
  }
  qDebug().noquote() << "New Deepth: " + QString::number(v);
  return v;
}

// ---- Grid ---------------------------------------------------------------------------------------

GridCell DksGridNode::pos2grid(QPointF p) {
  const int row = std::clamp(static_cast<int>(std::round((p.y() - kFirstRow) / kStep)), 0, 3);
  return {row, columnOf(p.x())};
}

QPointF DksGridNode::grid2pos(GridCell cell) { return {columnX(cell.second), kFirstRow + kStep * cell.first}; }

QRectF DksGridNode::rect() const {
  return QRectF(begin.x() - kHalf, begin.y() - kHalf, extent + DksGrid::kMarkSize, DksGrid::kMarkSize);
}

// Column 0 sits in the lowest bits. Byte 0x2B reads 3, 2, 2, 0: a line from column 0 held through
// column 2.
int DksGrid::pairOf(int byte, int column) { return (byte >> (2 * column)) & 0x3; }

std::vector<DksGridNode> DksGrid::buildDksGridOverlayButton(int row, int byte) {
  std::vector<DksGridNode> marks;
  std::optional<int> open;
  auto close = [&](std::optional<int> at) {
    if (!open) return;
    const double begin = columnX(*open);
    // A line stops one mark width before the centre of the column that ends it. For 0x2B that is
    // 185 - 25 = 160, an extent of 137, and rect() then ends at 172.5, where a mark in column 3
    // would begin. A line with no such column runs to the last centre.
    const double end = at ? columnX(*at) - kHalf * 2 : kLastColumn;
    marks.push_back({DksGridNode::grid2pos({row, *open}), end - begin, {row, *open}});
    open.reset();
  };
  for (int c = 0; c < kColumns; ++c) {
    switch (pairOf(byte, c)) {
      case 3:
        close(c);
        open = c;
        break;
      case 1:
        close(c);
        marks.push_back({DksGridNode::grid2pos({row, c}), 0, {row, c}});
        break;
      case 0: close(c); break;
      default: break;  // the open line goes on
    }
  }
  close(std::nullopt);
  return marks;
}

bool DksGrid::canStart(int byte, int column) { return pairOf(byte, column) == 0; }

bool DksGrid::moveAllowed(int byte, int s, QPointF pointer) {
  const int t = columnOf(pointer.x() - 28);
  for (int c = s; c <= t; ++c) {
    if (byte & (1 << (2 * c))) return false;
  }
  return true;
}

int DksGrid::release(int byte, int s, QPointF pointer) {
  // A drag to the left counts as a tap on the start column and sets a dot.
  const int e = std::max(s, columnOf(pointer.x()));
  if (e == s) {
    byte |= 1 << (2 * s);
    byte &= ~(1 << (2 * s + 1));
    qDebug().noquote() << "A dot at " + QString::number(s);
  } else {
    // The end column keeps its own bits. From column 1 to 3 on an empty row, this sets 0x0C and
    // then 0x20, so the byte becomes 0x2C.
    byte |= 3 << (2 * s);
    for (int c = s + 1; c < e; ++c) {
      byte &= ~(1 << (2 * c));
      byte |= 1 << (2 * c + 1);
    }
    qDebug().noquote() << "Extend from " + QString::number(s) + " to " + QString::number(e);
  }
  qDebug().noquote() << "Row bits: " + QString::number(byte & 0xFF);
  return byte & 0xFF;
}

int DksGrid::deleteMark(int byte, int c) {
  const int pair = pairOf(byte, c);
  if (!(pair & 1)) qDebug().noquote() << "Invalid delete line: first is not self";
  byte &= ~(3 << (2 * c));
  if (pair == 3) {
    // The columns a line holds go with its start; the first pair other than 2 belongs to something
    // else and ends the loop.
    for (int next = c + 1; next < kColumns && pairOf(byte, next) == 2; ++next) byte &= ~(3 << (2 * next));
  }
  qDebug().noquote() << "Delete line: " + QString::number(c);
  return byte & 0xFF;
}

std::pair<QRectF, QRectF> DksGrid::previewBars(GridCell start, QPointF pointer) {
  const QPointF origin = DksGridNode::grid2pos(start);
  const double xs = origin.x();
  const double follow = std::clamp(std::clamp(pointer.x(), kFirstColumn, kLastColumn) - xs, 0.0, 160.0) + kMarkSize;
  const double d = std::clamp(columnX(DksGridNode::pos2grid(pointer).second) - xs, 0.0, 160.0);
  // With the pointer still on the start column d is 0, and the bar is as wide as a dot. Two
  // columns on, d is 108, and the bar ends where that column's mark begins.
  const double snapped = d > kMarkSize ? d : d + kMarkSize;
  const double top = origin.y() - kHalf;
  return {QRectF(xs - kHalf, top, follow, kMarkSize), QRectF(xs - kHalf, top, snapped, kMarkSize)};
}

// ---- SOCD ---------------------------------------------------------------------------------------

SocdLayout SocdTexts::layout(int width) {
  SocdLayout out;
  out.narrow = width < 700;
  // Centres the content: a width of 1000 gives a left edge of 160, a width of 600 gives 85.
  out.left = out.narrow ? (width - 430) / 2 : (width - 680) / 2;
  out.height = out.narrow ? 560 : 460;
  out.bottomY = out.narrow ? 480 : 380;
  out.bottomWidth = out.narrow ? 420 : 480;
  return out;
}

QString SocdTexts::choice(const l10n::AppL10n& t, int mode) {
  switch (mode) {
    case 0: return t.socd_0();
    case 1: return t.socd_1();
    case 2: return t.socd_2();
    case 3: return t.socd_3();
    case 4: return t.socd_4();
    default: return {};
  }
}

QString SocdTexts::description(const l10n::AppL10n& t, int mode) {
  switch (mode) {
    case 0: return t.socd_0_desc();
    case 1: return t.socd_1_desc();
    case 2: return t.socd_2_desc();
    case 3: return t.socd_3_desc();
    case 4: return t.socd_4_desc();
    default: return {};
  }
}

}  // namespace quvo::app
