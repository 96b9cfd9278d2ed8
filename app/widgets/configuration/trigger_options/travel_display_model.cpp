#include "widgets/configuration/trigger_options/travel_display_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

bool RecordColors::operator==(const RecordColors& other) const {
  return std::equal(std::begin(states), std::end(states), std::begin(other.states)) && shading == other.shading;
}

void paintTravelRecord(QPainter& painter, QSizeF size, const std::vector<std::uint16_t>& samples, std::size_t ringStart,
                       double maxTravelMm, const RecordColors& colors, double xOffset, std::size_t first,
                       std::size_t last) {
  const std::size_t n = samples.size();
  if (n == 0 || maxTravelMm <= 0) return;
  first = std::max<std::size_t>(first, 1);
  last = std::min(last, n);
  if (first >= last) return;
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
  for (std::size_t i = first - 1; i < last; ++i) {
    const std::uint16_t v = samples[(ringStart + i) % n];
    const double x = (static_cast<double>(i) * w + xOffset) / static_cast<double>(n);
    const double y = ((v & 0x0FFF) / 1000.0 / maxTravelMm) * 0.98 * h + 0.01 * h;
    const QPointF point(x, y);
    if (i >= first) {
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

bool TravelRecordPicture::Look::operator==(const Look& other) const {
  return size == other.size && ratio == other.ratio && maxTravelMm == other.maxTravelMm && colors == other.colors &&
         background == other.background && enabled == other.enabled;
}

void TravelRecordPicture::show(const std::vector<std::uint16_t>& samples, std::size_t ringStart, const Look& look) {
  const std::size_t n = samples.size();
  const bool sameLook = look == look_ && !image_.isNull();
  if (!sameLook || !look.enabled || n != samples_.size() || n == 0) {
    look_ = look;
    samples_ = samples;
    ringStart_ = n > 0 ? ringStart % n : 0;
    return drawWhole();
  }
  ringStart %= n;
  // The samples that stay must be the ones drawn; the ring moved by `k`.
  const std::size_t k = (ringStart + n - ringStart_) % n;
  for (std::size_t i = 0; i + k < n; ++i) {
    if (samples[(ringStart + i) % n] != samples_[(ringStart_ + k + i) % n]) {
      samples_ = samples;
      ringStart_ = ringStart;
      return drawWhole();
    }
  }
  samples_ = samples;
  ringStart_ = ringStart;
  if (k == 0) return;
  const int width = image_.width();
  const double w = look_.size.width(), ratio = look_.ratio;
  // Move left by the whole device pixels nearest to the samples' width and what was left over.
  // The phase is a whole number of n-ths of a pixel (at a whole ratio): the points of a moved
  // picture and of a fresh drawing at its phase are the same numbers, so the same pixels.
  const double dn = static_cast<double>(n);
  const double move = (phase_ + static_cast<double>(k) * w) / dn * ratio;
  const long shift = std::max(0L, std::lround(move));
  const double phase = phase_ + static_cast<double>(k) * w - std::round(static_cast<double>(shift) * dn / ratio);
  const auto pointX = [&](std::size_t i) { return (static_cast<double>(i) * w + phase) / dn; };
  // Uncovered: on the left what the oldest segments and the pen's caps leave beyond the first
  // point, on the right from a little before the last kept point (the caps, and what the former
  // picture cut off at its edge) to the end.
  constexpr double kMargin = 3;
  const int left = static_cast<int>(std::ceil((pointX(0) + kMargin) * ratio));
  const int right = static_cast<int>(std::floor((pointX(n - 1 - k) - kMargin) * ratio));
  if (k * 2 > n || shift >= width || left >= right) return drawWhole();
  phase_ = phase;
  start_ = static_cast<int>((start_ + shift) % width);
  drawColumns(0, left, 1, positionAt(left / ratio + kMargin) + 1);
  drawColumns(std::max(right, 0), width, positionAt(right / ratio - kMargin), n);
}

std::size_t TravelRecordPicture::positionAt(double x) const {
  const std::size_t n = samples_.size();
  const double at = std::ceil((x * static_cast<double>(n) - phase_) / look_.size.width());
  return static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(n)));
}

void TravelRecordPicture::drawWhole() {
  ++wholeDrawings_;
  const QSize pixels = (QSizeF(look_.size) * look_.ratio).toSize();
  if (image_.size() != pixels) image_ = QImage(pixels, QImage::Format_RGB32);
  image_.setDevicePixelRatio(look_.ratio);
  start_ = 0;
  phase_ = 0;
  if (image_.isNull()) return;
  QPainter p(&image_);
  p.fillRect(QRectF(QPointF(0, 0), QSizeF(look_.size)), look_.background);
  if (!look_.enabled) return;
  paintTravelRecord(p, look_.size, samples_, ringStart_, look_.maxTravelMm, look_.colors);
}

void TravelRecordPicture::drawColumns(int from, int to, std::size_t first, std::size_t last) {
  const int width = image_.width();
  const double ratio = look_.ratio, w = look_.size.width();
  const std::size_t n = samples_.size();
  if (from >= to || first >= last) return;
  // The segments are drawn whole, into a strip as wide as they are: a line cut at a clip's edge
  // can end a pixel off from where the whole line goes, and the picture keeps what is drawn.
  // Only the picture's own edges cut them, where they cut a whole drawing: the strip ends there.
  const auto pointX = [&](std::size_t i) { return (static_cast<double>(i) * w + phase_) / static_cast<double>(n); };
  const int left = std::max(0, std::min(from, static_cast<int>(std::floor((pointX(first - 1) - 2) * ratio))));
  const int right = std::min(width, std::max(to, static_cast<int>(std::ceil((pointX(last - 1) + 2) * ratio))));
  QImage strip(right - left, image_.height(), QImage::Format_RGB32);
  strip.setDevicePixelRatio(ratio);
  {
    QPainter p(&strip);
    p.fillRect(QRectF(0, 0, strip.width() / ratio, look_.size.height()), look_.background);
    p.translate(-left / ratio, 0);
    paintTravelRecord(p, look_.size, samples_, ringStart_, look_.maxTravelMm, look_.colors, phase_, first, last);
  }
  // Its columns [from, to) go where the ring shows them.
  while (from < to) {
    const int column = (start_ + from) % width;
    const int count = std::min(to - from, width - column);
    for (int y = 0; y < image_.height(); ++y) {
      std::memcpy(image_.scanLine(y) + column * 4, strip.constScanLine(y) + (from - left) * 4,
                  static_cast<std::size_t>(count) * 4);
    }
    from += count;
  }
}

void TravelRecordPicture::draw(QPainter& painter, QPointF at) const {
  if (image_.isNull()) return;
  const int width = image_.width(), height = image_.height();
  const double ratio = look_.ratio;
  // The columns from start_ to the end come first, then those from the image's first column.
  const int first = width - start_;
  painter.drawImage(QRectF(at, QSizeF(first / ratio, height / ratio)), image_, QRectF(start_, 0, first, height));
  if (start_ > 0) {
    painter.drawImage(QRectF(at + QPointF(first / ratio, 0), QSizeF(start_ / ratio, height / ratio)), image_,
                      QRectF(0, 0, start_, height));
  }
}

QImage TravelRecordPicture::image() const {
  QImage shown(image_.size(), image_.format());
  shown.setDevicePixelRatio(look_.ratio);
  if (shown.isNull()) return shown;
  QPainter p(&shown);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  draw(p, QPointF(0, 0));
  return shown;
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
  const TravelTones tones = TravelTones::of(theme);
  paintTravelBar(painter, cell, fraction(lastTravel_), fillOver(down ? tones.pressed : tones.released, cap));
}

const QColor& TravelBarOverlay::fillOver(const QColor& tone, const KeyCapColors& cap) const {
  if (!fill_ || fill_->tone != tone || !(fill_->cap == cap)) {
    QColor fill = tone;
    fill.setAlphaF(0.55);
    // The label is drawn over the bar: the bar keeps it legible.
    fill_ = Fill{tone, cap, underInk(fill, cap)};
  }
  return fill_->fill;
}

double TravelBarOverlay::fraction(double travel) const {
  return std::clamp(maxTravel_ > 0 ? travel / maxTravel_ : 0.0, 0.0, 1.0);
}

}  // namespace quvo::app
