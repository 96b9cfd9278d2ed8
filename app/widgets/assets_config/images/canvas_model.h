// The geometry of the image canvas: a 65536 x 65536 unit canvas (one unit per LCD pixel) with
// the screen area fixed at its centre, the picture rectangle (moved, scaled, resized, turned)
// and the clip rectangle (always inside the screen area; its size is the output size). Every
// accepted change is copied into the editor's ImageEditResault.
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

#include "base/state_data.h"

namespace quvo::app {

// The record the editor, its toolbar and the canvas share (the name is spelled so).
struct ImageEditResault {
  std::optional<QRectF> imageRect;
  std::optional<QRectF> clipRect;
  double rotation = 0;  // radians, clockwise
};

// The mask's clip: the whole area minus the hole turned back by the rotation about `center`.
struct HollowShapeClipper {
  QRectF hole;
  double rotation = 0;
  QPointF center;
  QPainterPath getClip(QSizeF size) const;
};

class CanvasModel {
 public:
  static constexpr double kCanvasSize = 65536;
  static constexpr double kCenter = 32768;

  CanvasModel(QSizeF imageSize, QSizeF lcdSize, StateData<QSize>& outputSize, ImageEditResault& editResult);

  const QRectF& screenRect() const { return screenRect_; }
  const QRectF& clipRect() const { return clipRect_; }
  const QRectF& imageRect() const { return imageRect_; }
  double rotation() const { return rotation_; }
  QSizeF lcdSize() const { return lcdSize_; }

  // Owner answers of the two rectangles: the accepted (possibly moved) rectangle, or none.
  std::optional<QRectF> acceptClip(QRectF r);
  std::optional<QRectF> acceptImage(const QRectF& r);
  // Moves the picture by `delta` canvas units; ignored when even its turned extent would no
  // longer touch the clip rectangle.
  bool moveImage(QPointF delta);
  // A wheel event of vertical amount dy: the picture scaled by 1 - dy / 1000 about its centre.
  void wheel(double dy);
  // Rotation from a pointer at `pointer` moved by `movement` (view coordinates), the picture's
  // centre at `center`; `snap` keeps multiples of pi/8.
  void beginRotation() {
    rotationAtPointerDown_ = rotation_;
    rotationDelta_ = 0;
  }
  void rotate(QPointF pointer, QPointF movement, QPointF center, bool snap);
  void setRotation(double rotation);
  // The output size chosen in the toolbar.
  void onCanvasSizeChanged(QSize size);
  // A new picture: its default rectangle (rotation, flips and clip stay).
  void setImageSize(QSizeF imageSize);
  // Takes the picture's place, the clip rectangle (kept inside the screen area) and the rotation
  // of an earlier canvas of the same picture.
  void restore(const ImageEditResault& earlier);

 private:
  QRectF intoScreen(QRectF r) const;

  QSizeF imageSize_, lcdSize_;
  StateData<QSize>& outputSize_;
  ImageEditResault& editResult_;
  QRectF screenRect_, clipRect_, imageRect_;
  double rotation_ = 0, rotationAtPointerDown_ = 0, rotationDelta_ = 0;
};

}  // namespace quvo::app
