// DragResize: a rectangle of the image canvas with a body and eight handles (four edges, four
// corners). A handle drag becomes a candidate rectangle that the owner accepts (possibly moved)
// or refuses; the aspect ratio is kept unless Shift is held. Handles stay 2 screen pixels thick
// at every zoom.
#pragma once

#include <QColor>
#include <QGraphicsObject>
#include <QRectF>

#include <array>
#include <functional>
#include <optional>

namespace quvo::app {

enum class ResizeDirection { top, bottom, left, right, topLeft, topRight, bottomLeft, bottomRight };

struct DragResizeMath {
  // The pointer movement turned into the resize movement of a handle of a w x h rectangle.
  static QPointF ratioScaleDelta(QPointF input, ResizeDirection direction, QSizeF size, bool shift);
  // The rectangle with the handle moved by `delta` (already ratio-scaled).
  static QRectF candidate(const QRectF& rect, ResizeDirection direction, QPointF delta);
  // The part of the pointer movement a handle takes: (0, dy) for top and bottom, (dx, 0) for left
  // and right, (dx, dy) for the corners.
  static QPointF input(ResizeDirection direction, QPointF movement);
};

class DragResize : public QGraphicsObject {
  Q_OBJECT

 public:
  using OnRectChanged = std::function<std::optional<QRectF>(const QRectF& candidate)>;

  DragResize(QRectF rect, double scale, QColor edgeColor, QColor cornerColor, bool edgesEnabled, bool cornersEnabled,
             OnRectChanged onRectChanged, std::function<void(bool)> onPointerStateChanged, QGraphicsItem* parent = nullptr);

  QRectF rect() const { return rect_; }
  void setRect(const QRectF& rect);
  double scale() const { return scale_; }
  void setScale(double scale);
  void setColors(QColor edge, QColor corner);
  void setEnabledHandles(bool edges, bool corners);
  // The handle's drawn rectangle (2 / scale thick).
  QRectF handleRect(ResizeDirection direction) const;
  // One drag movement of a handle, in the rectangle's own units.
  void moveHandle(ResizeDirection direction, QPointF movement);
  void checkPointerState(std::optional<bool> onEdge, std::optional<bool> onEdgeDrag, std::optional<bool> onHover);

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  // A lost grab (the scene or its view gave the pointer up) ends a drag like a release.
  bool sceneEvent(QEvent* event) override;

 private:
  void endDrag();
  std::optional<ResizeDirection> handleAt(QPointF pos) const;
  bool handleEnabled(ResizeDirection direction) const;

  QRectF rect_;
  double scale_;
  QColor edgeColor_, cornerColor_;
  bool edgesEnabled_, cornersEnabled_;
  OnRectChanged onRectChanged_;
  std::function<void(bool)> onPointerStateChanged_;
  bool onHover_ = false, onEdgeDrag_ = false, onEdge_ = false;
  std::optional<ResizeDirection> dragging_;
};

}  // namespace quvo::app
