/*
 * Lays a transparent selection view and a column of buttons over a child widget and turns mouse
 * events on the watched surfaces into a dragged rectangle. The event filter maps each pointer
 * position to overlay coordinates and stores it in `rectangle`; the listener on that value shows,
 * hides and repaints the view, which asks the overlay for the shape to draw. Release reports the
 * two end points through the drag callback and then clears the rectangle. The filter lets every
 * event through, so the keys go on working during a drag.
 */
#include "widgets/keyboard/dragbox_overlay.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include "assets/app_icons.h"
#include "utilitys/keys/key_style.h"
#include "widgets/common/palette_follow.h"

namespace quvo::app {

namespace {

// Paints the rectangle; the pointer passes through it.
class RectView : public QWidget {
 public:
  explicit RectView(DragboxOverlay* overlay) : QWidget(overlay), overlay_(overlay) {
    // The view lies above the child, so without this the presses would go to it and the filter on
    // the child would not see them.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Asked anew at each paint, so the view holds no copy that could fall behind `rectangle`.
    const QRect r = overlay_->drawnRect();
    if (r.isNull()) return;
    QPainter p(this);
    p.setPen(QPen(Qt::blue, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
  }

 private:
  DragboxOverlay* overlay_;
};

QToolButton* overlayButton(QWidget* parent, const QIcon& icon, const QString& name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(icon);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  // A box of the theme's surface at 0.9 under the symbol, which is drawn in the theme's text colour.
  followStyleSheet(b, [] {
    // Read inside the function, so each sheet built from it takes the surface colour of that
    // moment.
    const QColor surface = KeyboardTheme::current().surface;
    return QStringLiteral("QToolButton { background: rgba(%1, %2, %3, 230); border-radius: 8px; padding: 4px; }")
        .arg(surface.red())
        .arg(surface.green())
        .arg(surface.blue());
  });
  auto* shadow = new QGraphicsDropShadowEffect(b);
  shadow->setColor(QColor(0, 0, 0, 66));
  shadow->setOffset(0, 2);
  shadow->setBlurRadius(4);
  b->setGraphicsEffect(shadow);
  return b;
}

}  // namespace

DragboxOverlay::DragboxOverlay(QWidget* child, std::function<void(QPointF, QPointF)> onDragEnd,
                               std::function<void()> onRotate, std::function<void()> onFlip, QWidget* parent)
    : QWidget(parent), child_(child), onDragEnd_(std::move(onDragEnd)) {
  setObjectName(QStringLiteral("DragboxOverlay"));
  // Child, rectangle view and button column share the grid's single cell and therefore overlap;
  // the raise() calls below settle which lies on top.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  child_->setParent(this);
  grid->addWidget(child_, 0, 0);
  rectView_ = new RectView(this);
  grid->addWidget(rectView_, 0, 0);

  auto* column = new QWidget(this);
  buttons_ = column;
  auto* buttons = new QVBoxLayout(column);
  buttons->setContentsMargins(0, 8, 8, 0);
  buttons->setSpacing(8);
  // Without a flip handler no button is made, and flipButton() stays null.
  if (onFlip) {
    flip_ = overlayButton(column, paintedIcon(QStringLiteral("object-flip-horizontal")), QStringLiteral("flip"));
    connect(flip_, &QToolButton::clicked, this, [f = std::move(onFlip)] { f(); });
    buttons->addWidget(flip_, 0, Qt::AlignRight);
  }
  rotate_ = overlayButton(column, paintedIcon(QStringLiteral("object-rotate-right")), QStringLiteral("rotate"));
  rotate_->setToolTip(QStringLiteral("Rotate"));
  connect(rotate_, &QToolButton::clicked, this, [r = std::move(onRotate)] {
    if (r) r();
  });
  buttons->addWidget(rotate_, 0, Qt::AlignRight);
  // Aligned to the corner, the column takes only its own size and leaves the keys beside it
  // reachable.
  grid->addWidget(column, 0, 0, Qt::AlignTop | Qt::AlignRight);
  rectView_->raise();
  column->raise();

  // Shown only while a rectangle is drawn: a hidden view is left out of the repaints of the live
  // marks on the keys beneath it.
  QSizePolicy keepPlace = rectView_->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);  // laid out while hidden: drawnRect maps through it
  rectView_->setSizePolicy(keepPlace);
  rectView_->hide();
  listener_ = rectangle.listen([this](const std::optional<DragBox>&) {
    // Tests for null, not empty: a level drag has width but no height and still shows as a line.
    rectView_->setVisible(!drawnRect().isNull());
    rectView_->update();
  }, false);
  watch(child_);
}

// `surface` must lie inside the overlay, because eventFilter maps its positions with mapTo, which
// needs an ancestor.
void DragboxOverlay::watch(QWidget* surface) { surface->installEventFilter(this); }

// Taken from the size hint, so it holds before the first layout: two buttons 30 high give 8 + 30 +
// 8 + 30 = 76.
int DragboxOverlay::buttonsHeight() const { return buttons_->sizeHint().height(); }

QRect DragboxOverlay::drawnRect() const {
  const DragBox& box = *rectangle.value();
  if (box.start == box.end) return {};
  const QPointF a = rectView_->mapFrom(this, box.start.toPoint());
  const QPointF b = rectView_->mapFrom(this, box.end.toPoint());
  // A drag may run in any direction: from (40, 30) to (10, 50) the width is -30, and normalising
  // gives x 10, y 30, width 30, height 20.
  return QRectF(a, b).normalized().toRect();
}

bool DragboxOverlay::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
    return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const QPointF p = widget->mapTo(this, mouse->position().toPoint());
  if (type == QEvent::MouseButtonPress) {
    dragging_ = true;
    moved_ = false;
    // Both points equal means nothing is drawn yet, but the start is kept here for the moves and
    // the release.
    rectangle.set(DragBox{p, p});
  } else if (type == QEvent::MouseMove && dragging_) {
    // A press that trembles less than a drag's start distance is still a click, which the key
    // under it takes: the rectangle begins once the pointer went that far.
    const QPointF start = rectangle.value()->start;
    moved_ = moved_ || (p - start).manhattanLength() >= QApplication::startDragDistance();
    if (moved_) rectangle.set(DragBox{start, p});
  } else if (type == QEvent::MouseButtonRelease && dragging_) {
    dragging_ = false;
    const QPointF start = rectangle.value()->start;
    QPointer<DragboxOverlay> alive(this);
    // A click reports its start twice: with a start distance of 10, a wander of (3, 4) counts 7
    // and stays a click.
    if (onDragEnd_) onDragEnd_(start, moved_ ? p : start);
    // The callback may delete the overlay, so the members are touched again only if it still
    // exists.
    if (alive) rectangle.set(DragBox{});
  }
  return false;  // the keys still get every event
}

}  // namespace quvo::app
