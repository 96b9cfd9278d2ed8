#include "widgets/configuration/trigger_options/travel_display_model.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "utilitys/keys/key_layout.h"
#include "utilitys/keys/key_style.h"
#include "widgets/configuration/trigger_options/trigger_option_model.h"

namespace quvo::app {

TravelTones TravelTones::of(const KeyboardTheme& theme) { return {theme.secondaryContainer, theme.secondary}; }

void paintTravelBar(QPainter& painter, const QRectF& rect, double fraction, const QColor& fill) {
  const double f = std::clamp(fraction, 0.0, 1.0);
  if (f <= 0) return;
  painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), rect.height() * f), fill);
}

RecordColors RecordColors::of(const KeyboardTheme& theme) {
  RecordColors c;
  for (int s = 0; s < 4; ++s) c.states[s] = travelStateColor(theme, s);
  c.shading = QColor(128, 128, 128, 128);
  return c;
}

void paintTravelRecord(QPainter& painter, QSizeF size, const std::vector<std::uint16_t>& samples, std::size_t ringStart,
                       double maxTravelMm, const RecordColors& colors) {
  const std::size_t n = samples.size();
  if (n == 0 || maxTravelMm <= 0) return;
  const double w = size.width(), h = size.height();
  QPen pens[4];
  for (int s = 0; s < 4; ++s) {
    pens[s] = QPen(colors.states[s], 1);
    pens[s].setCapStyle(Qt::SquareCap);
  }
  // The segments go to the painter in runs of one pen, in their order: the same lines as one
  // call per segment, at a fraction of the cost (the record is redrawn with every sample).
  thread_local std::vector<QLineF> run;
  run.clear();
  int runPen = -1;
  const auto flush = [&] {
    if (!run.empty()) {
      painter.setPen(pens[runPen]);
      painter.drawLines(run.data(), int(run.size()));
    }
    run.clear();
  };
  // A marked slot is shaded in bands of a few rows: the paint engine hands a translucent fill of
  // a hundred rows or more to other threads and waits for them, which at the record's rate costs
  // far more than the fill itself. The bands meet at whole rows: they cover the pixels of one fill.
  constexpr int kShadeRows = 32;
  const auto shade = [&](double left, double width) {
    for (double top = 0; top < h; top += kShadeRows) {
      painter.fillRect(QRectF(left, top, width, std::min<double>(kShadeRows, h - top)), colors.shading);
    }
  };
  QPointF previous;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t v = samples[(ringStart + i) % n];
    const double x = static_cast<double>(i) * w / static_cast<double>(n);
    const double y = ((v & 0x0FFF) / 1000.0 / maxTravelMm) * 0.98 * h + 0.01 * h;
    const QPointF point(x, y);
    if (i > 0) {
      const int pen = (v >> 14) & 3;
      if (pen != runPen) {
        flush();
        runPen = pen;
      }
      run.emplace_back(previous, point);
      if (v & (1u << 13)) {
        flush();
        shade(previous.x(), x - previous.x());
      }
    }
    previous = point;
  }
  flush();
}

TravelBarOverlay::TravelBarOverlay(std::shared_ptr<StateData<double>> travel, double maxTravelMm, int keyIndex,
                                   std::shared_ptr<const std::map<std::uint8_t, bool>> pressed)
    : travel_(std::move(travel)), maxTravel_(maxTravelMm), keyIndex_(keyIndex), pressed_(std::move(pressed)) {}

TravelBarOverlay::~TravelBarOverlay() {
  if (travel_) travel_->cancel(listener_);
}

void TravelBarOverlay::follow() {
  if (!travel_ || listener_) return;
  listener_ = travel_->listen(
      [this](const std::optional<double>& value) {
        // Only the rows between the bar as drawn and the new one change.
        if (!value || *value == lastTravel_) return;
        const double drawn = fraction(lastTravel_), now = fraction(*value);
        repaint(QRectF(0, std::min(drawn, now), 1, std::abs(now - drawn)));
      },
      false);
}

void TravelBarOverlay::paint(QPainter& painter, const QRectF& cell, const KeyboardTheme& theme, const KeyCapColors& cap) const {
  const std::optional<double>& value = travel_ ? travel_->value() : std::optional<double>();
  lastTravel_ = value.value_or(0);
  const bool down = pressed_ && pressed_->count(static_cast<std::uint8_t>(keyIndex_)) && pressed_->at(static_cast<std::uint8_t>(keyIndex_));
  QColor fill = down ? TravelTones::of(theme).pressed : TravelTones::of(theme).released;
  fill.setAlphaF(0.55);
  // The label is drawn over the bar: the bar keeps it legible.
  paintTravelBar(painter, cell, fraction(lastTravel_), underInk(fill, cap));
}

double TravelBarOverlay::fraction(double travel) const {
  return std::clamp(maxTravel_ > 0 ? travel / maxTravel_ : 0.0, 0.0, 1.0);
}

}  // namespace quvo::app
