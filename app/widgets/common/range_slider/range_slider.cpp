/*
 * Draws a horizontal track with two thumbs and lets the mouse drag either one to choose a range of
 * integers. Painting and dragging share one mapping between values and x positions, so a thumb is
 * picked up where it is drawn. A press stores the nearer thumb in dragging_, moves shift that
 * thumb, and the release clears it and reports the final range.
 */
#include "widgets/common/range_slider/range_slider.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quvo::app {

namespace {
constexpr double kMargin = 12;
// The thumbs' radius: smaller on a dark window.
constexpr double kThumb = 7;
constexpr double kDarkThumb = 4;
}  // namespace

// A maximum below the minimum is raised to it, and the upper value is clamped from the lower one:
// 80 and 30 in 0 to 100 become 80 and 80.
RangeSlider::RangeSlider(int minimum, int maximum, int lower, int upper, QWidget* parent)
    : QWidget(parent),
      minimum_(minimum),
      maximum_(std::max(minimum, maximum)),
      lower_(std::clamp(lower, minimum_, maximum_)),
      upper_(std::clamp(upper, lower_, maximum_)) {
  setObjectName(QStringLiteral("RangeSlider"));
  setMinimumHeight(44);
}

QSize RangeSlider::sizeHint() const { return {220, 44}; }

double RangeSlider::positionOf(int value) const {
  // At least 1, so a range of a single value does not divide by zero and its thumbs sit at the
  // left margin. At width 220 and range 0 to 100, value 25 lies at 12 + 196 * 0.25 = 61, and
  // valueAt(61) gives 25 back.
  const double span = std::max(1, maximum_ - minimum_);
  return kMargin + (width() - 2 * kMargin) * (value - minimum_) / span;
}

int RangeSlider::valueAt(double x) const {
  const double usable = std::max(1.0, width() - 2 * kMargin);
  const double fraction = std::clamp((x - kMargin) / usable, 0.0, 1.0);
  return minimum_ + static_cast<int>(std::lround(fraction * (maximum_ - minimum_)));
}

void RangeSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double y = height() - 12;
  p.setPen(QPen(palette().mid().color(), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(kMargin, y), QPointF(width() - kMargin, y));
  p.setPen(QPen(palette().highlight().color(), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(positionOf(lower_), y), QPointF(positionOf(upper_), y));
  p.setPen(Qt::NoPen);
  p.setBrush(palette().highlight());
  const double thumb = palette().color(QPalette::Window).lightness() < 128 ? kDarkThumb : kThumb;
  for (int v : {lower_, upper_}) p.drawEllipse(QPointF(positionOf(v), y), thumb, thumb);
  p.setPen(palette().text().color());
  for (int v : {lower_, upper_}) {
    const QRectF box(positionOf(v) - 20, 0, 40, y - kThumb - 2);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignBottom, QString::number(v));
  }
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
  const double x = event->position().x();
  const double toLower = std::abs(x - positionOf(lower_));
  const double toUpper = std::abs(x - positionOf(upper_));
  // Equal distances (thumbs on one spot): the side the pointer lies on decides.
  dragging_ = toLower < toUpper ? 0 : toUpper < toLower ? 1 : (x < positionOf(lower_) ? 0 : 1);
  moveThumb(x);
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ >= 0) moveThumb(event->position().x());
}

void RangeSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ < 0) return;
  moveThumb(event->position().x());
  dragging_ = -1;
  emit rangeReleased(lower_, upper_);
}

void RangeSlider::moveThumb(double x) {
  const int v = valueAt(x);
  // The dragged thumb stops at the other one: with 20 and 60, pulling the lower thumb to 75 leaves
  // it at 60.
  const int lower = dragging_ == 0 ? std::min(v, upper_) : lower_;
  const int upper = dragging_ == 1 ? std::max(v, lower_) : upper_;
  if (lower == lower_ && upper == upper_) return;
  lower_ = lower;
  upper_ = upper;
  update();
  emit rangeChanged(lower_, upper_);
}

}  // namespace quvo::app
