/*
 * Mirrors the device's screen and lets the user drag the selected draw item's handle across it. On
 * a high-speed connection a timer pulls a frame about every 33 ms and repaints only the pixels
 * that changed; otherwise a hint takes the picture's place. A press on the handle starts a drag,
 * the moves add up in dragPosition_ and are written into the selected item at a limited rate, and
 * each write is handed on through onChanged_.
 */
#include "widgets/configuration/screen_options/screen_stream.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "utilitys/screen/lcd_draw_data_types.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

ScreenStream::ScreenStream(QuvoDevice device, const SystemInfo& systemInfo, StateData<LcdDrawData>& selectedData,
                           std::function<void(const LcdDrawData&)> onChanged, Clock clock, QWidget* parent)
    : QWidget(parent),
      device_(device),
      selectedData_(selectedData),
      onChanged_(std::move(onChanged)),
      clock_(clock ? std::move(clock) : Clock([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
      })),
      mirror_(systemInfo.lcdWidth().value_or(0), systemInfo.lcdHeight().value_or(0)) {
  setObjectName("ScreenStream");
  // Each new frame repaints the mirror alone: it paints its own background, so the pages and the
  // window beneath it are not painted again 30 times a second.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Leaves 32 pixels on each side of the picture: a 240 x 135 screen gives a widget of 304 x 199.
  setFixedSize(mirror_.width() + 64, mirror_.height() + 64);
  lastBuild_ = clock_();
  listener_ = selectedData_.listen([this](const auto&) {
    // A change of the selected item also restarts the 33 ms wait that dragUpdate checks.
    lastBuild_ = clock_();
    update();
  }, false);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &ScreenStream::tick);
  if (device_.isHispeed()) timer_.start(33);
}

ScreenStream::~ScreenStream() { listener_->cancel(); }

QString ScreenStream::hint() const { return device_.isHispeed() ? QString() : textsOf(this).screen_streaming_high_speed_tip(); }

void ScreenStream::tick() {
  // Pulls only while the mirror is on screen.
  if (!isVisible()) return;
  ++pulls_;
  // The answer may come after the widget is gone, so the callback holds a guarded pointer and not
  // a bare this.
  mirror_.pull(device_, [self = QPointer<ScreenStream>(this)](bool changed) {
    if (!self) return;
    ++self->answered_;
    // A still screen is not drawn again; a new frame redraws the pixels it changed alone.
    if (changed) {
      const QRect pixels = self->mirror_.changed();
      // Moves the changed pixels to where the picture is drawn and rounds outwards: with the
      // picture at x 32.5, five pixels from column 10 span 42.5 to 47.5, so 42 to 48 is repainted.
      self->update(QRectF(self->pictureArea().topLeft() + pixels.topLeft(), QSizeF(pixels.size())).toAlignedRect());
    }
  });
}

QPointF ScreenStream::inner() const {
  const QWidget* w = window();
  // An odd window size shifts the picture by half a pixel: a width of 801 has its middle at 400.5,
  // so dx is 0.5; at 800 it is 0.
  const double dx = (w->width() / 2.0) != std::floor(w->width() / 2.0) ? 0.5 : 0;
  const double dy = (w->height() / 2.0) != std::floor(w->height() / 2.0) ? 0.5 : 0;
  return {1 + dx, 1 + dy};
}

QRectF ScreenStream::pictureArea() const {
  return QRectF(inner() + QPointF(31, 31), QSizeF(mirror_.width(), mirror_.height()));
}

std::optional<QRect> ScreenStream::gizmoRect() const {
  const auto& item = selectedData_.value();
  if (!item || !LcdDrawDataTypes::hasGizmo(item->type_().value_or(0))) return std::nullopt;
  // An item at site (10, 20) has its handle box at (43, 53). mousePressEvent tests this same box,
  // so the handle is grabbed where it is painted.
  return QRect(1 + item->siteX().value_or(0) + 32, 1 + item->siteY().value_or(0) + 32, 16, 16);
}

void ScreenStream::dragStart() {
  const auto& item = selectedData_.value();
  if (!item) return;
  dragPosition_ = QPointF(item->siteX().value_or(0) + 32, item->siteY().value_or(0) + 32);
}

void ScreenStream::dragUpdate(QPointF delta) {
  const auto& item = selectedData_.value();
  if (!item) return;
  // Added before the time check, so moves that come too early are not lost but go into the next
  // write.
  dragPosition_ += delta;
  const std::int64_t now = clock_();
  if (now - lastBuild_ < 33) return;
  lastBuild_ = now;
  // The fraction stays in dragPosition_: from site 10 the drag starts at 42, two moves of 0.6 make
  // 43.2, and 43 - 32 writes 11. Truncating each move by itself would never get past 10.
  item->siteX(static_cast<std::int16_t>(std::trunc(dragPosition_.x()) - 32));
  item->siteY(static_cast<std::int16_t>(std::trunc(dragPosition_.y()) - 32));
  if (onChanged_) onChanged_(*item);
  update();
}

void ScreenStream::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // The widget is declared opaque, so Qt clears nothing beneath it and this fill has to cover
  // whatever is repainted.
  p.fillRect(rect(), palette().brush(backgroundRole()));
  // A new frame repaints the picture area alone: the border around it is left as it is.
  if (!QRegion(rect()).subtracted(rect().adjusted(1, 1, -1, -1)).intersected(event->region()).isEmpty()) {
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  const QRectF area = pictureArea();
  p.setPen(palette().color(QPalette::Text));
  if (!device_.isHispeed()) {
    p.drawText(area, Qt::AlignCenter, hint());
  } else if (!mirror_.hasPicture()) {
    p.drawText(area, Qt::AlignCenter, textsOf(this).loading());
  } else {
    p.drawImage(area, mirror_.picture());
  }
  // Painted last to lie on top of the picture, and again with each repaint, because a new frame
  // covers it.
  if (const auto box = gizmoRect()) {
    p.save();
    p.translate(box->topLeft());
    GizmosPainter::paint(p, QSizeF(16, 16));
    p.restore();
  }
}

void ScreenStream::mousePressEvent(QMouseEvent* event) {
  const auto box = gizmoRect();
  if (!box || !box->contains(event->position().toPoint())) return;
  dragging_ = true;
  lastPointer_ = event->position();
  dragStart();
}

void ScreenStream::mouseMoveEvent(QMouseEvent* event) {
  // Only the press has to hit the handle; after that the drag goes on wherever the pointer moves.
  if (!dragging_) return;
  dragUpdate(event->position() - lastPointer_);
  lastPointer_ = event->position();
}

void ScreenStream::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void GizmosPainter::paint(QPainter& p, QSizeF size) {
  const double s = size.width(), t = size.height();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(0, 0, s / 2, t / 2), Qt::red);
  // Draws a line from the origin to `end` and a filled triangle as its head. For size 16 the green
  // head runs from x 16 to 20.8, so the arrows reach beyond the box that can be grabbed.
  auto axis = [&](const QColor& color, QPointF tip, QPointF a, QPointF b, QPointF end) {
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(a);
    head.lineTo(b);
    head.closeSubpath();
    p.fillPath(head, color);
    p.setPen(QPen(color, 2));
    p.drawLine(QPointF(0, 0), end);
  };
  axis(Qt::green, {1.3 * s, 0}, {s, t / 8}, {s, -t / 8}, {s, 0});
  axis(Qt::blue, {0, 1.3 * t}, {s / 8, t}, {-s / 8, t}, {0, t});
}

}  // namespace quvo::app
