// The logic of the advanced-key editors, without widgets: the filling rules of the action slots,
// the depth-label drag and behaviour grid of the dynamic keystroke, and the SOCD editor's texts and
// layout. Everything works on the page's record copy in place; nothing is sent.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/records.h"
#include "l10n/app_l10n.h"
#include "utilitys/advanced_keys/advanced_keys.h"
#include "utilitys/keys/key_layout.h"

namespace quvo::app {

// ---- Action slots -------------------------------------------------------------------------------

struct ActionSlots {
  // An action whose binding shows as a palette tile with an empty label (a binding that matches
  // no tile is not empty).
  static bool isEmpty(const KeyData& action);
  // The tile that shows an action (none when no tile matches).
  static KeyLayoutPtr tileOf(const KeyData& action);
  // The empty tile (the last of the basic palette) written into the action.
  static void clear(const KeyData& action);
  // Writes `tile` into the first empty one of the first `count` actions; its index, or -1.
  static int fillFirstEmpty(const std::vector<KeyData>& actions, std::size_t count, const KeyLayout& tile);
};

// ---- Dynamic keystroke: depth labels --------------------------------------------------------------

inline constexpr double kPixelsPerMm = 20;

// One drag of a depth label; -1 while none is under way.
struct DepthDrag {
  double startDepth = -1;
  double startX = -1;

  void down(double shownDepth, double x);
  // The new depth shown by the labels of that depth, or none when the move changed nothing.
  std::optional<double> move(double x, bool secondDepth, const DynamicKeystroke& keystroke);
  void up();
};

// ---- Dynamic keystroke: behaviour grid ------------------------------------------------------------

using GridCell = std::pair<int, int>;  // (row, column)

struct DksGridNode {
  QPointF begin;      // centre of the mark's first cell
  double extent = 0;  // how far the bar reaches right of `begin`
  GridCell grid;      // the mark's first cell

  static GridCell pos2grid(QPointF position);
  static QPointF grid2pos(GridCell cell);
  // The bar drawn for the mark (25 high, rounded ends).
  QRectF rect() const;
};

struct DksGrid {
  static constexpr double kMarkSize = 25;
  // The (high, low) pair of column c: 0 empty, 1 dot, 3 line start, 2 line still down.
  static int pairOf(int byte, int column);
  // The marks of row `row` for its behaviour byte.
  static std::vector<DksGridNode> buildDksGridOverlayButton(int row, int byte);
  // A drag may start only on an empty column.
  static bool canStart(int byte, int column);
  // A drag from column s may reach the column under `pointer` (grid coordinates) unless it would
  // cross a column whose low bit is set.
  static bool moveAllowed(int byte, int startColumn, QPointF pointer);
  // The byte after a drag from column s let go at `pointer`.
  static int release(int byte, int startColumn, QPointF pointer);
  // The byte after a tap on the mark that starts at column c.
  static int deleteMark(int byte, int column);
  // The preview bars of a drag from (row, s) to `pointer`: following the pointer, and snapped.
  static std::pair<QRectF, QRectF> previewBars(GridCell start, QPointF pointer);
};

// ---- SOCD ---------------------------------------------------------------------------------------

struct SocdLayout {
  bool narrow = false;
  int left = 0;            // the content's left edge
  int height = 460;        // the panel's height
  int bottomY = 380;       // the bottom-behaviour row
  int bottomWidth = 480;
};

struct SocdTexts {
  static constexpr int kModes = 5;
  static SocdLayout layout(int width);
  // The choice text and the description of a priority rule ("" beyond 0..4).
  static QString choice(const l10n::AppL10n& t, int mode);
  static QString description(const l10n::AppL10n& t, int mode);
};

}  // namespace quvo::app
