/*
 * Holds the picture, clip and screen rectangles in canvas units and decides which changes to them
 * are accepted. The constructor fixes the screen rectangle and starts the clip on it; later calls
 * test or adjust a candidate, store it, and write the same value to the shared edit result. A clip
 * changed here also publishes its whole-number size through the shared output size. A size
 * arriving from there comes in through onCanvasSizeChanged, which does not publish again, so the
 * two directions do not loop.
 */
#include "widgets/assets_config/images/canvas_model.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

#include "utilitys/img_codec/image_process.h"

namespace quvo::app {

QPainterPath HollowShapeClipper::getClip(QSizeF size) const {
  QPainterPath area;
  area.setFillRule(Qt::OddEvenFill);
  area.addRect(QRectF(QPointF(0, 0), size));
  QTransform turn;
  // QTransform applies the last call first: a point is moved so that the centre is the origin,
  // turned, then moved back. Another order would swing the hole around the origin.
  turn.translate(center.x(), center.y());
  turn.rotateRadians(-rotation);
  turn.translate(-center.x(), -center.y());
  QPainterPath cut;
  cut.setFillRule(Qt::OddEvenFill);
  cut.addRect(hole);
  return area.subtracted(turn.map(cut));
}

CanvasModel::CanvasModel(QSizeF imageSize, QSizeF lcdSize, StateData<QSize>& outputSize, ImageEditResault& editResult)
    : imageSize_(imageSize), lcdSize_(lcdSize), outputSize_(outputSize), editResult_(editResult) {
  // A 320 x 240 LCD gives a left edge of 32768 - 160 = 32608 and a top edge of 32768 - 120 =
  // 32648.
  screenRect_ = QRectF(kCenter - lcdSize.width() / 2, kCenter - lcdSize.height() / 2, lcdSize.width(), lcdSize.height());
  clipRect_ = screenRect_;
  imageRect_ = ImageProcess::getDefaultRect(imageSize_, lcdSize_).translated(screenRect_.topLeft());
  editResult_.imageRect = imageRect_;
  editResult_.clipRect = clipRect_;
  editResult_.rotation = rotation_;
}

void CanvasModel::setImageSize(QSizeF imageSize) {
  // An equal size keeps the place and scale the user gave the picture.
  if (imageSize == imageSize_) return;
  imageSize_ = imageSize;
  imageRect_ = ImageProcess::getDefaultRect(imageSize_, lcdSize_).translated(screenRect_.topLeft());
  editResult_.imageRect = imageRect_;
}

void CanvasModel::restore(const ImageEditResault& earlier) {
  // A clip larger than this LCD is skipped and the current one stays, because intoScreen moves a
  // rectangle but cannot shrink it.
  if (earlier.clipRect && earlier.clipRect->width() <= lcdSize_.width() && earlier.clipRect->height() <= lcdSize_.height()) {
    clipRect_ = intoScreen(*earlier.clipRect);
  }
  if (earlier.imageRect) imageRect_ = *earlier.imageRect;
  rotation_ = earlier.rotation;
  editResult_.imageRect = imageRect_;
  editResult_.clipRect = clipRect_;
  editResult_.rotation = rotation_;
  outputSize_.set(QSize(int(clipRect_.width()), int(clipRect_.height())));
}

static bool overlaps(const QRectF& a, const QRectF& b) {
  // The comparison is strict, so rectangles that merely share an edge do not overlap: spans 0 to
  // 10 and 10 to 20 give 10 < 10, which is false.
  return std::max(a.left(), b.left()) < std::min(a.right(), b.right()) &&
         std::max(a.top(), b.top()) < std::min(a.bottom(), b.bottom());
}

static bool insideCanvas(const QRectF& r) {
  return r.left() >= 0 && r.top() >= 0 && r.right() <= CanvasModel::kCanvasSize && r.bottom() <= CanvasModel::kCanvasSize;
}

// A refusal leaves the model untouched. A clip that sticks out of the screen area is moved back at
// full size: with the screen's left edge at 32608, a clip from 32600 to 32700 becomes 32608 to
// 32708.
std::optional<QRectF> CanvasModel::acceptClip(QRectF r) {
  if (!insideCanvas(r) || r.width() < 2 || r.height() < 2 || !overlaps(r, imageRect_) ||
      r.width() > lcdSize_.width() || r.height() > lcdSize_.height()) {
    return std::nullopt;
  }
  const QRectF& s = screenRect_;
  if (r.left() < s.left()) {
    r.moveLeft(s.left());
    if (r.right() > s.right()) return std::nullopt;
  }
  if (r.top() < s.top()) {
    r.moveTop(s.top());
    if (r.bottom() > s.bottom()) return std::nullopt;
  }
  if (r.right() > s.right()) {
    r.moveRight(s.right());
    if (r.left() < s.left()) return std::nullopt;
  }
  if (r.bottom() > s.bottom()) {
    r.moveBottom(s.bottom());
    if (r.top() < s.top()) return std::nullopt;
  }
  // Stored before the size is published, so that a listener handing the size back to
  // onCanvasSizeChanged finds it equal and a fractional clip is not replaced.
  clipRect_ = r;
  outputSize_.set(QSize(int(r.width()), int(r.height())));
  editResult_.clipRect = r;
  return r;
}

std::optional<QRectF> CanvasModel::acceptImage(const QRectF& r) {
  if (!insideCanvas(r) || r.width() < 2 || r.height() < 2 || !overlaps(r, clipRect_)) return std::nullopt;
  imageRect_ = r;
  editResult_.imageRect = r;
  return r;
}

bool CanvasModel::moveImage(QPointF delta) {
  const QRectF candidate = imageRect_.translated(delta);
  const double w = candidate.width(), h = candidate.height();
  // Half the difference between diagonal and shorter side, added on every side, covers the picture
  // at any angle. For 300 x 400 the diagonal is 500 and grow is 100, giving 500 x 600.
  const double grow = (std::hypot(w, h) - std::min(w, h)) / 2;
  const QRectF grown = candidate.adjusted(-grow, -grow, grow, grow);
  if (grown.right() <= clipRect_.left() || clipRect_.right() <= grown.left() || grown.bottom() <= clipRect_.top() ||
      clipRect_.bottom() <= grown.top()) {
    return false;
  }
  imageRect_ = candidate;
  editResult_.imageRect = candidate;
  return true;
}

void CanvasModel::wheel(double dy) {
  // A dy of -100 enlarges by 1.1 and +100 shrinks by 0.9, so one step each way leaves 0.99 of the
  // size.
  const double f = 1 - dy / 1000;
  const QPointF c = imageRect_.center();
  QRectF r(0, 0, imageRect_.width() * f, imageRect_.height() * f);
  r.moveCenter(c);
  imageRect_ = r;
  editResult_.imageRect = r;
}

void CanvasModel::setRotation(double rotation) {
  rotation_ = rotation;
  editResult_.rotation = rotation;
}

void CanvasModel::rotate(QPointF pointer, QPointF movement, QPointF center, bool snap) {
  const QPointF a = pointer - center;
  const QPointF b = a + movement;
  const double cross = a.x() * b.y() - a.y() * b.x();
  // With y pointing down, a positive cross product is a clockwise turn. From a = (100, 0), a
  // movement of (0, 100) gives cross 10000 and an angle of pi/4.
  const double s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
  const double na = std::hypot(a.x(), a.y()), nb = std::hypot(b.x(), b.y());
  double theta = 0;
  // Rounding can push the cosine just past 1, where acos returns NaN, hence the clamp. A pointer
  // exactly on the centre has no direction and adds no turn.
  if (na > 0 && nb > 0) theta = std::acos(std::clamp((a.x() * b.x() + a.y() * b.y()) / (na * nb), -1.0, 1.0));
  // The unsnapped angle is summed, so small movements add up until they reach the next step.
  rotationDelta_ += s * theta;
  double r = rotationAtPointerDown_ + rotationDelta_;
  if (snap) {
    const double step = M_PI / 8;
    double m = std::fmod(r, step);
    // fmod keeps the sign of r, so a negative remainder is lifted into 0 to step. For r = -0.1, m
    // becomes about 0.293, over half a step, and r rounds up to 0.
    if (m < 0) m += step;
    r = m > step / 2 ? r + (step - m) : r - m;
  }
  setRotation(r);
}

// Only the position changes, so r must be no larger than the screen area to end up inside it.
QRectF CanvasModel::intoScreen(QRectF r) const {
  const QRectF& s = screenRect_;
  if (r.left() < s.left()) r.moveLeft(s.left());
  if (r.top() < s.top()) r.moveTop(s.top());
  if (r.right() > s.right()) r.moveRight(s.right());
  if (r.bottom() > s.bottom()) r.moveBottom(s.bottom());
  return r;
}

void CanvasModel::onCanvasSizeChanged(QSize size) {
  if (size.width() < 1 || size.height() < 1) return;  // the toolbar's fields take 1 and up
  // Compared in whole units: a clip 100.6 wide was published as 100 and must not be cut to 100
  // when that size comes back.
  if (int(clipRect_.width()) == size.width() && int(clipRect_.height()) == size.height()) return;
  QRectF r(0, 0, size.width(), size.height());
  // The new size grows or shrinks about the old centre, and is then shifted if it crosses a screen
  // edge.
  r.moveCenter(clipRect_.center());
  clipRect_ = intoScreen(r);
  editResult_.clipRect = clipRect_;
}

}  // namespace quvo::app
