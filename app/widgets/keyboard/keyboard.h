// Keyboard: the drawing of a device's keys (or lights, or screen cells) as a scaled plan of rounded
// cells, one QGraphicsObject per cell, so a changed cell repaints alone. It shows the device's live
// presses, and selects cells by click, Ctrl-click and drag box within per-type limits.
#pragma once

#include <QFont>
#include <QGraphicsObject>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QPixmapCache>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "utilitys/keys/key_layout.h"
#include "utilitys/keys/keyboard_geometry.h"
#include "widgets/keyboard/device_context.h"
#include "widgets/keyboard/key_painter.h"

namespace quvo::app {

struct SelectionLimit {
  int min = 0;
  int max = 0;
};

// A drag rectangle in global screen coordinates.
struct DragBox {
  QPointF start, end;
};

using SelectedKeys = std::shared_ptr<std::vector<KeyLayoutPtr>>;

struct KeyboardOptions {
  std::optional<KeyboardKeyStyle> defaultKeyStyle;
  bool alowOverrideSelecte = true;
  bool enableDeviceKeyFeedback = false;
  bool needCtrlToMultiSelect = false;
  bool testMode = false;
  std::map<std::int64_t, SelectionLimit> selectionLimit;
  UsbMarks usbPortPositions;
  std::function<void(const std::vector<KeyLayoutPtr>&)> onKeySelected;
  std::function<void(const KeyLayoutPtr&)> onKeyTapped;
  std::function<void(const KeyLayoutPtr&)> onKeyDoubleTapped;
};

// One cell as the view draws it, in the view's (viewport's) pixels: for tests and for pages that
// point at a key.
struct KeyCapReport {
  KeyLayoutPtr cell;
  QRectF cap;                 // the cell's rectangle
  QRectF label;               // the drawn label's lines; empty without a label
  std::vector<QRectF> marks;  // the marks that take room of their own (corner and centred marks)
  QStringList markTexts;      // and the texts they show, as drawn (empty for a mark without text)
  QStringList lines;          // the label's lines as drawn
  bool elided = false;        // some of the label is cut
  bool dropped = false;       // lines of the label were left out
};

// The outcome of one layout pass.
struct KeyboardLayout {
  QRectF plan;          // the plan rectangle (plan units)
  double scale = 1;     // stored scale after the pass
  double left = 0, top = 0, right = 0, bottom = 0;  // paddings
  QRectF plate;         // the plate in the offered area (pixels)
};

class KeyCellItem;

// A drawing of an item kept as a picture in device pixels from one paint to the next, as a view's
// device cache keeps one: drawn where the item is when first needed, again once let go, when its
// size in device pixels changes or when the shared pixmap cache dropped it, and else copied to
// where the item is now.
class KeptPicture {
 public:
  KeptPicture() = default;
  KeptPicture(const KeptPicture&) = delete;
  KeptPicture& operator=(const KeptPicture&) = delete;
  ~KeptPicture();
  // Paints `draw` (item coordinates, inside `bounds`) through the picture with `painter`, which
  // holds the item's transform, and leaves the painter as it was.
  void paint(QPainter& painter, const QRectF& bounds, const std::function<void(QPainter&)>& draw);
  // The drawing changed: the next paint draws it again.
  void letGo() { stale_ = true; }

 private:
  QPixmapCache::Key key_;
  QSize size_;
  qreal ratio_ = 0;
  bool stale_ = true;
};

class Keyboard : public QGraphicsView {
  Q_OBJECT

 public:
  // Throws std::invalid_argument("Invalid selection limit <min> <max>") for a bad limit.
  Keyboard(KeyCells cells, SelectedKeys selected, KeyboardOptions options = {},
           KeyboardDeviceContext* device = nullptr, QWidget* parent = nullptr);
  ~Keyboard() override;

  // The plan rectangle of the cells, inflated by 3 % of its height (1 x 1 at the origin when empty).
  static QRectF getKeybdRect(const KeyCells& cells);
  // One layout pass over `offered` pixels (a non-positive or infinite side is unbounded): the plan
  // as large as the room allows; where that is another scale than `storedScale` (the scale of the
  // pass before), a plan no wider than 7/3 of its height takes 9/21 of it.
  static KeyboardLayout computeLayout(const QRectF& plan, QSizeF offered, const UsbMarks& marks, double storedScale);
  // The layout of this view's cells in a viewport of `viewport` pixels: computeLayout over the
  // viewport less the room the plate's shadow takes beyond the plate, placed inside that room.
  KeyboardLayout layoutFor(QSizeF viewport) const;

  const KeyCells& keyLayouts() const { return cells_; }
  const SelectedKeys& selectedKeyLayouts() const { return selected_; }
  const KeyboardOptions& options() const { return options_; }
  void setUsbPortPositions(const UsbMarks& marks);
  // Changes the selection limit of one cell type (pages that pick keys step by step).
  void setSelectionLimit(std::int64_t type, SelectionLimit limit);

  StateData<DragBox> dragBox;
  StateData<KeyLayoutPtr> tapRequest;
  StateData<KeyLayoutPtr> hoveredKeyLayout;
  StateData<double> scale{1.0};

  // The selection rule for one cell (clicks, tapRequest, the drag box with Ctrl).
  void onKeyTapped(const KeyLayoutPtr& cell);
  // The selection rule for a rectangle in global coordinates.
  void dragboxSelect(QPointF start, QPointF end);
  // One device-feedback step (the 1 ms timer's tick).
  void feedbackTick();
  // For a page that polls the device more often than the feedback runs, from its poll: runs the
  // feedback step when the last one is `dueMs` old or older, and puts the view's own timer back a
  // whole period each time, so that the presses show with the page's own paint instead of waking
  // the program in between. A page that stops calling it leaves the timer to run again.
  void feedbackWithPoll(int dueMs);
  // A click on a cell as the pointer gives it.
  void clickCell(const KeyLayoutPtr& cell);

  bool isSelected(const KeyLayout* cell) const;
  KeyCellItem* itemFor(const KeyLayout* cell) const;
  const KeyboardLayout& currentLayout() const { return layout_; }
  // Lays the plan out again for the current size and redraws.
  void relayout();
  // The height at which the plan fills `width` (with its connector marks' paddings).
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The width at which the smallest cell's shorter side is kLegibleCellPixels (paddings included):
  // the least width at which the plan's labels read well.
  int legibleWidth() const;
  // The same for the height (with the room of the plate's shadow), and the scale itself (0
  // without cells).
  int legibleHeight() const;
  double legibleScale() const;
  static constexpr double kLegibleCellPixels = 40;
  // The width at which the plan fills `height` (paddings and shadow included).
  int widthForHeight(int height) const;
  // The plan is taller than it is wide (a keyboard turned a quarter).
  bool upright() const;
  // Every cell as drawn now, in list order.
  std::vector<KeyCapReport> capReports() const;
  // The colours the view draws with, made again from the theme in force (on a theme switch).
  void followTheme();
  const QColor& plateColor() const { return plateColor_; }

 signals:
  void selectionChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;

 private:
  void redrawSelection();
  KeyboardKeyStyle styleFor(const KeyLayout& cell) const;
  // Looks at what lies behind the view. Where it is one plain colour (the fill of a page, through
  // widgets that draw nothing) the view paints that colour itself and its viewport counts as
  // opaque, so that a repaint of a few marks paints the view alone; else the page draws beneath
  // the view, as beneath any widget without a background of its own.
  void findBackdrop();
  friend class KeyCellItem;
  QColor plateColor_;
  // The viewport of the scrolling page the view is in, watched for its height.
  mutable QPointer<QWidget> pageViewport_;
  QObject* pageFollower_ = nullptr;
  QColor backdropColor_;  // while the viewport is opaque
  bool backdropStale_ = false;  // what lies behind may have changed its colour since
  const QRegion* exposed_ = nullptr;  // while the viewport paints
  std::optional<QRect> paintPart_;    // the rectangle painted, while painted on its own

  KeyCells cells_;
  SelectedKeys selected_;
  KeyboardOptions options_;
  KeyboardDeviceContext* device_;
  QGraphicsScene* scene_;
  QGraphicsItem* plate_ = nullptr;
  std::vector<QGraphicsItem*> usbItems_;
  std::vector<KeyCellItem*> items_;
  KeyboardLayout layout_;
  KeyboardKeyStyle themeStyle_;
  QTimer feedback_;
  QElapsedTimer sinceFeedback_;
  // Starts and stops feedback_ as the view is shown and hidden; deleted first, see ~Keyboard.
  QObject* shownFollower_ = nullptr;
  StateListenerPtr<DragBox> dragListener_;
  StateListenerPtr<KeyLayoutPtr> tapListener_;
};

// One cell of a plan. The cell, each of its marks and its label over a mark that covers the cell
// are pictures kept apart, drawn in that order: a live mark (a travel bar) repaints between them
// without any of them being drawn again.
class KeyCellItem : public QGraphicsObject {
  Q_OBJECT

 public:
  KeyCellItem(Keyboard* keyboard, KeyCellPtr holder);
  ~KeyCellItem() override;

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  const KeyCellPtr& holder() const { return holder_; }
  KeyLayoutPtr cell() const { return holder_->value() ? *holder_->value() : nullptr; }
  // Drawings of the cell itself (its look and, unless a mark covers the cell, its label).
  int paintCount() const { return paints_; }
  // Redraws asked for by the cell's holder.
  int redrawRequests() const { return redraws_; }
  void place(QPointF topLeft, QSizeF pixels, double scale);
  // Follows the cell's selectable flag, tooltip and overlays.
  void sync();
  // Draws the cell again (its look, its label and its marks as they are now).
  void redraw();
  // Repaints `rect` (all of the cell when null) with the cell drawn again.
  void update(const QRectF& rect = QRectF());
  // Works the look and the placing of label and marks out for the cell as it is now; the marks
  // and the label are told of a change (done whenever the cell is drawn).
  void restyle();
  // The cell's label and marks as placed in the cell, and its look, at the last drawing.
  const KeyCapLayout& capLayout() const { return layout_; }
  const KeyCapLook& look() const { return look_; }
  QSizeF pixels() const { return pixels_; }
  // The marks the cell shows, in the order drawn.
  const std::vector<KeyOverlay*>& marksShown() const { return overlaysShown_; }

 protected:
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  // A press is a click once it is let go where it did not become a drag (the drag box over the
  // keys decides what a drag selects).
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  KeyPaintState paintState() const;

  // A mark of the cell, over all of the cell or in the mark's own rectangle; a picture of its own
  // unless its look changes while it lives.
  struct Mark {
    KeyOverlayPtr overlay;
    QSizeF cell;  // the cell's size when the mark was placed on it
    QRectF rect;
    KeyCapColors cap;
    std::unique_ptr<KeptPicture> picture;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  };
  // The label over a mark that covers the cell (a live travel bar repaints under it).
  struct Label {
    QSizeF cell;
    KeyCapLayout layout;
    KeyCapLook look;
    KeptPicture picture;
  };
  // Where a mark goes and the colours of the cell under it; a change draws it again.
  void setMark(Mark& mark, const QRectF& rect, const KeyCapColors& cap);
  // Repaints `area` of the cell (item coordinates; all of it when null) in the view.
  void repaintArea(const QRectF& area);
  // Repaints the part of a mark given in fractions of the cell.
  void repaintMark(const Mark& mark, const QRectF& part);

  Keyboard* keyboard_;
  KeyCellPtr holder_;
  StateListenerPtr<KeyLayoutPtr> listener_;
  QSizeF pixels_;
  double scale_ = 1;
  int paints_ = 0;
  int redraws_ = 0;
  // The press being held (screen pixels), and whether it moved far enough to be a drag.
  std::optional<QPointF> pressedAt_;
  bool dragged_ = false;
  KeptPicture picture_;
  bool drawingCell_ = false;  // while paint() draws picture_ again
  std::vector<std::unique_ptr<Mark>> marks_;
  std::vector<KeyOverlay*> overlaysShown_;
  std::unique_ptr<Label> label_;
  KeyCapLayout layout_;
  KeyCapLook look_;
  // What layout_ was worked out for: a new look alone (a press, a hover) places nothing anew.
  struct LaidOut {
    QString label;
    std::vector<KeyOverlay*> overlays;
    QSizeF pixels;
    bool bold = false;
    QFont font;
    bool operator==(const LaidOut&) const = default;
  };
  std::optional<LaidOut> laidOut_;
};

}  // namespace quvo::app
