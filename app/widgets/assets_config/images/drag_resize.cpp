/*
 * Turns pointer drags on a rectangle's border into proposals for a new rectangle. A press picks a
 * handle through handleAt(), and each mouse move hands its step to moveHandle(), which masks the
 * movement, fits it to the aspect ratio, applies it to the sides and offers the result to the
 * owner's callback. rect_ takes on what the callback returns. Release or a lost grab ends the
 * drag. Painting, hit testing and cursors rely on the numeric order of ResizeDirection, edges 0 to
 * 3 and corners 4 to 7, so the enum can't be reordered alone.
 */
#include "widgets/assets_config/images/drag_resize.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <cmath>

#include "widgets/keyboard/held_keys.h"

namespace quvo::app {

QPointF DragResizeMath::input(ResizeDirection d, QPointF m) {
  switch (d) {
    case ResizeDirection::top:
    case ResizeDirection::bottom: return {0, m.y()};
    case ResizeDirection::left:
    case ResizeDirection::right: return {m.x(), 0};
    default: return m;
  }
}

// With Shift the movement passes through unchanged. Otherwise an edge's movement gets a matching
// part on the other axis: for 200 x 100, pulling the bottom by 10 gives (20, 10), which
// candidate() turns into 220 x 110.
QPointF DragResizeMath::ratioScaleDelta(QPointF in, ResizeDirection d, QSizeF size, bool shift) {
  if (shift) return in;
  const double w = size.width(), h = size.height();
  const double r = w / h;
  switch (d) {
    case ResizeDirection::top:
    case ResizeDirection::bottom: return {r * in.y(), in.y()};
    case ResizeDirection::left:
    case ResizeDirection::right: return {in.x(), in.x() / r};
    default: break;
  }
  // ux and uy are the outward directions of the corner, so that pulling away from the rectangle
  // lengthens the diagonal at each of the four corners.
  const double ux = (d == ResizeDirection::topLeft || d == ResizeDirection::bottomLeft) ? -1 : 1;
  const double uy = (d == ResizeDirection::topLeft || d == ResizeDirection::topRight) ? -1 : 1;
  // L is the change in the diagonal's length, laid back along the old diagonal to keep the ratio.
  // For 30 x 40 and bottomRight moved by (-5, 20), the diagonal goes from 50 to 65, so L is 15 and
  // the result is (9, 12), giving 39 x 52.
  const double L = std::hypot(w + ux * in.x(), h + uy * in.y()) - std::hypot(w, h);
  const double phi = std::atan2(h, w);
  return {ux * L * std::cos(phi), uy * L * std::sin(phi)};
}

// An edge spreads the cross-axis part over both neighbouring sides, half each, so the rectangle
// stays centred on that axis; a corner leaves the opposite corner fixed. The result is not
// normalised: a side dragged past its opposite gives a negative width or height.
QRectF DragResizeMath::candidate(const QRectF& r, ResizeDirection dir, QPointF d) {
  double l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
  switch (dir) {
    case ResizeDirection::top: l += d.x() / 2, t += d.y(), rt -= d.x() / 2; break;
    case ResizeDirection::bottom: l -= d.x() / 2, rt += d.x() / 2, b += d.y(); break;
    case ResizeDirection::left: l += d.x(), t += d.y() / 2, b -= d.y() / 2; break;
    case ResizeDirection::right: rt += d.x(), t -= d.y() / 2, b += d.y() / 2; break;
    case ResizeDirection::topLeft: l += d.x(), t += d.y(); break;
    case ResizeDirection::topRight: t += d.y(), rt += d.x(); break;
    case ResizeDirection::bottomLeft: l += d.x(), b += d.y(); break;
    case ResizeDirection::bottomRight: rt += d.x(), b += d.y(); break;
  }
  return QRectF(QPointF(l, t), QPointF(rt, b));
}

DragResize::DragResize(QRectF rect, double scale, QColor edgeColor, QColor cornerColor, bool edgesEnabled,
                       bool cornersEnabled, OnRectChanged onRectChanged, std::function<void(bool)> onPointerStateChanged,
                       QGraphicsItem* parent)
    : QGraphicsObject(parent), rect_(rect), scale_(scale), edgeColor_(edgeColor), cornerColor_(cornerColor),
      edgesEnabled_(edgesEnabled), cornersEnabled_(cornersEnabled), onRectChanged_(std::move(onRectChanged)),
      onPointerStateChanged_(std::move(onPointerStateChanged)) {
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
}

void DragResize::setRect(const QRectF& rect) {
  // Must come before rect_ changes, because boundingRect() is computed from it and the scene needs
  // to learn of the change while the old bounds still hold.
  prepareGeometryChange();
  rect_ = rect;
  update();
}

// Hides QGraphicsItem::setScale: the item is not transformed, the number just sizes the handles
// and the grab margin. The bounds depend on it too, hence prepareGeometryChange().
void DragResize::setScale(double scale) {
  prepareGeometryChange();
  scale_ = scale;
  update();
}

void DragResize::setColors(QColor edge, QColor corner) {
  edgeColor_ = edge;
  cornerColor_ = corner;
  update();
}

// Needs no repaint, since the flags affect hit testing alone and paint() draws all eight handles
// regardless.
void DragResize::setEnabledHandles(bool edges, bool corners) {
  edgesEnabled_ = edges;
  cornersEnabled_ = corners;
}

// Handles are centred on the border, half inside and half outside. At scale 0.5, k is 4 units,
// which is 2 pixels on screen.
QRectF DragResize::handleRect(ResizeDirection d) const {
  const double k = 2 / scale_;
  const QRectF& r = rect_;
  switch (d) {
    case ResizeDirection::top: return {r.left(), r.top() - k / 2, r.width(), k};
    case ResizeDirection::bottom: return {r.left(), r.bottom() - k / 2, r.width(), k};
    case ResizeDirection::left: return {r.left() - k / 2, r.top(), k, r.height()};
    case ResizeDirection::right: return {r.right() - k / 2, r.top(), k, r.height()};
    case ResizeDirection::topLeft: return {r.left() - k / 2, r.top() - k / 2, k, k};
    case ResizeDirection::topRight: return {r.right() - k / 2, r.top() - k / 2, k, k};
    case ResizeDirection::bottomLeft: return {r.left() - k / 2, r.bottom() - k / 2, k, k};
    case ResizeDirection::bottomRight: return {r.right() - k / 2, r.bottom() - k / 2, k, k};
  }
  return {};
}

QRectF DragResize::boundingRect() const {
  // Has to cover the drawn half handle (1 / scale) plus the margin in handleAt() (3 / scale), or
  // the outer part of the grab area would get no events.
  const double grab = 6 / scale_;
  return rect_.adjusted(-grab, -grab, grab, grab);
}

void DragResize::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  for (int i = 0; i < 4; ++i) painter->fillRect(handleRect(static_cast<ResizeDirection>(i)), edgeColor_);
  // Corners are painted after the edges so that their colour wins where they overlap.
  for (int i = 4; i < 8; ++i) painter->fillRect(handleRect(static_cast<ResizeDirection>(i)), cornerColor_);
}

bool DragResize::handleEnabled(ResizeDirection d) const {
  return static_cast<int>(d) < 4 ? edgesEnabled_ : cornersEnabled_;
}

std::optional<ResizeDirection> DragResize::handleAt(QPointF pos) const {
  // The grab area is a little wider than the drawn handle, so that 2 pixels can be hit.
  const double grab = 3 / scale_;
  // Runs backwards so that corners are tested before the edges they overlap; otherwise an edge
  // would take the hit at a corner.
  for (int i = 7; i >= 0; --i) {
    const auto d = static_cast<ResizeDirection>(i);
    if (handleEnabled(d) && handleRect(d).adjusted(-grab, -grab, grab, grab).contains(pos)) return d;
  }
  return std::nullopt;
}

// An empty argument leaves its flag as it was. The callback runs on each call, even if the
// combined value did not change, so callers filter repeats where that matters.
void DragResize::checkPointerState(std::optional<bool> onEdge, std::optional<bool> onEdgeDrag, std::optional<bool> onHover) {
  if (onEdge) onEdge_ = *onEdge;
  if (onEdgeDrag) onEdgeDrag_ = *onEdgeDrag;
  if (onHover) onHover_ = *onHover;
  if (onPointerStateChanged_) onPointerStateChanged_(onEdge_ || onHover_ || onEdgeDrag_);
}

// Works on the current rect_, so a drag is a sum of small steps, and Shift is read anew at each
// one. An empty answer from the owner keeps the old rectangle, and without a callback nothing
// moves.
void DragResize::moveHandle(ResizeDirection direction, QPointF movement) {
  const QPointF d = DragResizeMath::ratioScaleDelta(DragResizeMath::input(direction, movement), direction, rect_.size(),
                                                    shiftKeyHeld);
  const QRectF candidate = DragResizeMath::candidate(rect_, direction, d);
  if (!onRectChanged_) return;
  if (const auto accepted = onRectChanged_(candidate)) setRect(*accepted);
}

void DragResize::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  const auto d = handleAt(event->pos());
  if (d.has_value() != onEdge_) checkPointerState(d.has_value(), std::nullopt, std::nullopt);
  // Indexed by ResizeDirection, so the entries must follow the enum's order.
  static const Qt::CursorShape shapes[] = {Qt::SizeVerCursor, Qt::SizeVerCursor, Qt::SizeHorCursor, Qt::SizeHorCursor,
                                           Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor};
  if (d) {
    setCursor(shapes[static_cast<int>(*d)]);
  } else {
    unsetCursor();
  }
}

void DragResize::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
  if (onEdge_) checkPointerState(false, std::nullopt, std::nullopt);
  unsetCursor();
}

void DragResize::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  dragging_ = handleAt(event->pos());
  if (!dragging_) {
    event->ignore();  // the body lets the owner's pointer handling through
    return;
  }
  // While this flag is set the owner keeps hearing true, even if the pointer slips off the handle
  // during the drag.
  checkPointerState(std::nullopt, true, std::nullopt);
}

void DragResize::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!dragging_) return;
  // Both ends of the movement in the item's present coordinates: the owner may move or turn the
  // item (the picture's handles move with it), so a position kept from the last event would be
  // in a frame that is gone. lastPos() is the last scene position mapped with the present
  // transform.
  moveHandle(*dragging_, event->pos() - event->lastPos());
}

void DragResize::mouseReleaseEvent(QGraphicsSceneMouseEvent*) { endDrag(); }

bool DragResize::sceneEvent(QEvent* event) {
  // This event can also follow an ordinary release; endDrag() then finds no drag and does nothing.
  if (event->type() == QEvent::UngrabMouse) endDrag();
  return QGraphicsObject::sceneEvent(event);
}

void DragResize::endDrag() {
  if (!dragging_) return;
  // Cleared before the owner is told, so a callback that leads back here does not end the drag
  // twice.
  dragging_.reset();
  checkPointerState(std::nullopt, false, std::nullopt);
}

}  // namespace quvo::app
