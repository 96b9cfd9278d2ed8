/*
 * Draws a turning arc as a busy sign, with a timer that runs only between the show and hide
 * events.
 */
#include "widgets/common/busy_circle.h"

#include <QPainter>

namespace quvo::app {

BusyCircle::BusyCircle(QWidget* parent, int side) : QWidget(parent) {
  setObjectName("busyCircle");
  setFixedSize(side, side);
  turn_.setInterval(40);
  connect(&turn_, &QTimer::timeout, this, [this] {
    // 12 degrees every 40 ms make a full turn in 30 steps, about 1.2 seconds.
    angle_ = (angle_ + 12) % 360;
    update();
  });
}

void BusyCircle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double stroke = width() / 9.0;
  QPen pen(palette().color(QPalette::Highlight), stroke, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  // Inset by a full stroke, because the pen draws half its width outside the path. A side of 36
  // gives a stroke of 4.
  const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
  // A three-quarter arc turning clockwise.
  painter.drawArc(ring, -angle_ * 16, 270 * 16);
}

void BusyCircle::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  turn_.start();
}

void BusyCircle::hideEvent(QHideEvent* event) {
  turn_.stop();
  QWidget::hideEvent(event);
}

}  // namespace quvo::app
