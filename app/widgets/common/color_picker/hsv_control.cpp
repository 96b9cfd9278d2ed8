/*
 * Turns presses, drags and arrow keys on two painted surfaces into one hue, saturation and value,
 * and shows the result as text. The surfaces keep only a copy for painting: a pick is emitted as a
 * signal, and HsvColorControl merges it with the parts the surface doesn't choose. It then hands
 * the whole back through setHsv and setHue, which repaint without emitting, so the round trip ends
 * there.
 */
#include "widgets/common/color_picker/hsv_control.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quvo::app {

namespace {

constexpr int kHueHeight = 20;
constexpr int kMarkerRadius = 6;
// The marker's radius and 2 more, as half of its 3 wide pen lies outside the radius.
constexpr int kHueInset = kMarkerRadius + 2;

// A ring that shows on light and dark colours alike.
void drawMarker(QPainter& painter, QPointF at) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  // The wide black ring goes first; the narrower white one over it leaves a black edge on both
  // sides.
  painter.setPen(QPen(Qt::black, 3));
  painter.drawEllipse(at, kMarkerRadius, kMarkerRadius);
  painter.setPen(QPen(Qt::white, 1.5));
  painter.drawEllipse(at, kMarkerRadius, kMarkerRadius);
}

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

}  // namespace

QColor Hsv::color() const {
  // fromHsvF takes a hue of 0 to 1. The remainder makes 360 red again, and a negative hue counts
  // as 0.
  const double h = std::fmod(std::max(0.0, hue), 360.0) / 360.0;
  return QColor::fromHsvF(float(h), float(clamp01(saturation)), float(clamp01(value)));
}

Hsv Hsv::of(const QColor& color) {
  const QColor hsv = color.toHsv();
  // An achromatic colour has no hue of its own: red's.
  return Hsv{std::max(0.0, double(hsv.hsvHueF())) * 360.0, double(hsv.hsvSaturationF()), double(hsv.valueF())};
}

// ---- PickSurface ---------------------------------------------------------------------------------

PickSurface::PickSurface(QSize size, Qt::CursorShape cursor, QWidget* parent) : QWidget(parent) {
  setFixedSize(size);
  // Arrow keys arrive only with the focus, which a click or Tab gives.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(cursor);
}

void PickSurface::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pickAt(event->position());
}

void PickSurface::mouseMoveEvent(QMouseEvent* event) {
  // A move event names no single button as its cause, so the held ones are asked.
  if (event->buttons() & Qt::LeftButton) pickAt(event->position());
}

// ---- SaturationValueArea -------------------------------------------------------------------------

SaturationValueArea::SaturationValueArea(int side, QWidget* parent)
    : PickSurface(QSize(side, side), Qt::CrossCursor, parent) {
  setObjectName(QStringLiteral("SaturationValueArea"));
}

void SaturationValueArea::setHsv(const Hsv& hsv) {
  hsv_ = hsv;
  update();
}

QPoint SaturationValueArea::pointOf(double saturation, double value) const {
  // The last pixel is side - 1: in a side of 300, saturation 0.5 gives 149.5, rounded to x = 150,
  // and value 1 gives y = 0.
  return QPoint(int(std::lround(clamp01(saturation) * (width() - 1))),
                int(std::lround((1 - clamp01(value)) * (height() - 1))));
}

void SaturationValueArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Value v of saturation s: v * (white * (1 - s) + hue * s): white to the hue across, then black
  // over it downwards.
  const QRect area = rect();
  QLinearGradient across(area.topLeft(), area.topRight());
  across.setColorAt(0, Qt::white);
  // Only the hue is used here; the second gradient and the marker bring in the rest.
  across.setColorAt(1, Hsv{hsv_.hue, 1, 1}.color());
  painter.fillRect(area, across);
  QLinearGradient down(area.topLeft(), area.bottomLeft());
  down.setColorAt(0, QColor(0, 0, 0, 0));
  down.setColorAt(1, QColor(0, 0, 0, 255));
  painter.fillRect(area, down);
  drawMarker(painter, pointOf(hsv_.saturation, hsv_.value));
}

void SaturationValueArea::pickAt(QPointF at) {
  // A drag may leave the widget, so the result is clamped to the nearest edge. The divisor of at
  // least 1 avoids a division by zero.
  const double s = clamp01(at.x() / std::max(1, width() - 1));
  const double v = clamp01(1 - at.y() / std::max(1, height() - 1));
  emit picked(s, v);
}

void SaturationValueArea::keyPressEvent(QKeyEvent* event) {
  const double step = 0.01;
  double s = hsv_.saturation, v = hsv_.value;
  switch (event->key()) {
    case Qt::Key_Left: s -= step; break;
    case Qt::Key_Right: s += step; break;
    case Qt::Key_Up: v += step; break;
    case Qt::Key_Down: v -= step; break;
    // Other keys go to the base class, which lets them travel on to the parent.
    default: return QWidget::keyPressEvent(event);
  }
  emit picked(clamp01(s), clamp01(v));
}

// ---- HueSlider -----------------------------------------------------------------------------------

HueSlider::HueSlider(int width, QWidget* parent) : PickSurface(QSize(width, kHueHeight), Qt::PointingHandCursor, parent) {
  setObjectName(QStringLiteral("HueSlider"));
}

void HueSlider::setHue(double hue) {
  hue_ = hue;
  update();
}

// The track leaves room for the whole marker at either end.
int HueSlider::xOf(double hue) const {
  // At width 300 the track is 283: hue 0 lies at x = 8, hue 360 at x = 291, the bar's last pixel.
  const int track = width() - 1 - 2 * kHueInset;
  return kHueInset + int(std::lround(std::clamp(hue, 0.0, 360.0) / 360.0 * track));
}

void HueSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect bar = rect().adjusted(kHueInset, 4, -kHueInset, -4);
  QLinearGradient hues(bar.topLeft(), bar.topRight());
  // Between stops 60 degrees apart just one of red, green and blue changes, so a linear blend
  // gives the true hues.
  for (int step = 0; step <= 6; ++step) hues.setColorAt(step / 6.0, Hsv{step * 60.0, 1, 1}.color());
  painter.fillRect(bar, hues);
  drawMarker(painter, QPointF(xOf(hue_), height() / 2.0));
}

void HueSlider::pickAt(QPointF at) {
  const int track = std::max(1, width() - 1 - 2 * kHueInset);
  // The inverse of xOf. The right end yields 360, not 0, so the marker stays there instead of
  // jumping to the left.
  emit picked(std::clamp((at.x() - kHueInset) / track, 0.0, 1.0) * 360.0);
}

void HueSlider::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // One degree a press, stopping at the ends without wrapping round.
    case Qt::Key_Left: emit picked(std::max(0.0, hue_ - 1)); break;
    case Qt::Key_Right: emit picked(std::min(360.0, hue_ + 1)); break;
    default: QWidget::keyPressEvent(event);
  }
}

// ---- HsvColorControl -----------------------------------------------------------------------------

HsvColorControl::HsvColorControl(const QColor& start, int width, QWidget* parent)
    : QWidget(parent), hsv_(Hsv::of(start)) {
  setObjectName(QStringLiteral("HsvColorControl"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  area_ = new SaturationValueArea(width, this);
  hue_ = new HueSlider(width, this);
  rgb_ = new QLabel(this);
  rgb_->setObjectName(QStringLiteral("RgbLine"));
  hsvLine_ = new QLabel(this);
  hsvLine_->setObjectName(QStringLiteral("HsvLine"));
  hsl_ = new QLabel(this);
  hsl_->setObjectName(QStringLiteral("HslLine"));
  column->addWidget(area_);
  column->addWidget(hue_);
  for (QLabel* line : {rgb_, hsvLine_, hsl_}) {
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(line);
  }
  // hsv_ is read when the pick comes, so picking black leaves the hue as it was.
  connect(area_, &SaturationValueArea::picked, this, [this](double s, double v) { take(Hsv{hsv_.hue, s, v}); });
  connect(hue_, &HueSlider::picked, this, [this](double h) { take(Hsv{h, hsv_.saturation, hsv_.value}); });
  // The same steps as in take, but without colorChanged: the starting colour is not announced.
  area_->setHsv(hsv_);
  hue_->setHue(hsv_.hue);
  showValues();
}

// The hue is taken from the colour too, so a grey sets the slider to 0.
void HsvColorControl::setColor(const QColor& color) { take(Hsv::of(color)); }

void HsvColorControl::take(const Hsv& hsv) {
  // Stored first, because showValues and color() read it.
  hsv_ = hsv;
  area_->setHsv(hsv_);
  hue_->setHue(hsv_.hue);
  showValues();
  emit colorChanged(color());
}

void HsvColorControl::showValues() {
  const QColor c = color();
  rgb_->setText(QStringLiteral("RGB: %1, %2, %3").arg(c.red()).arg(c.green()).arg(c.blue()));
  // A hue of 359.7 rounds to 360 and is shown as 0.
  hsvLine_->setText(QStringLiteral("HSV: %1, %2%, %3%")
                        .arg(qRound(hsv_.hue) % 360)
                        .arg(qRound(hsv_.saturation * 100))
                        .arg(qRound(hsv_.value * 100)));
  // HSL shares its hue with HSV, so the line below uses the kept one; a grey converted here would
  // have none.
  const QColor hsl = c.toHsl();
  hsl_->setText(QStringLiteral("HSL: %1, %2%, %3%")
                    .arg(qRound(hsv_.hue) % 360)
                    .arg(qRound(hsl.hslSaturationF() * 100))
                    .arg(qRound(hsl.lightnessF() * 100)));
}

}  // namespace quvo::app
