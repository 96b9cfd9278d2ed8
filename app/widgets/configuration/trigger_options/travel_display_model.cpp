#include "widgets/configuration/trigger_options/travel_display_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "utilitys/keys/key_layout.h"
#include "utilitys/keys/key_style.h"
#include "widgets/configuration/trigger_options/trigger_option_model.h"

namespace quvo::app {

TravelTones TravelTones::of(const KeyboardTheme& theme) {
  return {theme.onTertiaryFixedVariant(), theme.tertiaryFixedDim()};
}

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
  // The pens of the colours drawn with last (the record is drawn a few segments at a time, with
  // the same colours each time).
  thread_local std::optional<RecordColors> penColors;
  thread_local QPen pens[4];
  if (!penColors || !std::equal(std::begin(colors.states), std::end(colors.states), std::begin(penColors->states))) {
    penColors = colors;
    for (int s = 0; s < 4; ++s) {
      pens[s] = QPen(colors.states[s], 1);
      pens[s].setCapStyle(Qt::SquareCap);
    }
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

namespace {

// How far the kept segments are drawn around what a move changed, and how far the segments reach
// past their points (their caps and the rounding to pixels stay within 2): logical pixels.
constexpr double kMargin = 3;
// At a ratio of 1 the columns after the picture's right edge that keep what its segments drew
// there.
constexpr int kOverflow = 3;

// Whether `a` and `b` hold the same samples at the `count` positions from `from` on, round the
// ring.
bool sameRun(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b, std::size_t from,
             std::size_t count) {
  const std::size_t head = std::min(count, a.size() - from);
  return std::equal(a.begin() + from, a.begin() + from + head, b.begin() + from) &&
         std::equal(a.begin(), a.begin() + (count - head), b.begin());
}

void copyRun(const std::vector<std::uint16_t>& from, std::vector<std::uint16_t>& to, std::size_t at,
             std::size_t count) {
  const std::size_t head = std::min(count, from.size() - at);
  std::copy(from.begin() + at, from.begin() + at + head, to.begin() + at);
  std::copy(from.begin(), from.begin() + (count - head), to.begin());
}

// Begins `painter` on `device`. A clip, here the whole device, lets the paint engine put the
// pixels of thin lines straight into the picture: the same pixels at a fraction of the cost.
void begin(QPainter& painter, QImage& device) {
  painter.begin(&device);
  painter.setClipRect(device.rect());
}

// Logical pixel 0 at device column `column`.
void place(QPainter& painter, int column, double ratio) {
  painter.translate(column, 0);
  if (ratio != 1) painter.scale(ratio, ratio);
}

}  // namespace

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
  // The samples that stay must be the ones drawn: the ring moved by `k`, and only the `k` written
  // since, from the former start on, are new.
  const std::size_t k = (ringStart + n - ringStart_) % n;
  if (!sameRun(samples, samples_, ringStart, n - k)) {
    samples_ = samples;
    ringStart_ = ringStart;
    return drawWhole();
  }
  copyRun(samples, samples_, ringStart_, k);
  ringStart_ = ringStart;
  if (k == 0) return;
  const double w = look_.size.width(), ratio = look_.ratio;
  // Move left by the whole device pixels nearest to the samples' width and what was left over.
  // The phase is a whole number of n-ths of a pixel (at a whole ratio): the points of a moved
  // picture and of a fresh drawing at its phase are the same numbers, so the same pixels.
  const double dn = static_cast<double>(n);
  const double move = (phase_ + static_cast<double>(k) * w) / dn * ratio;
  const long shift = std::max(0L, std::lround(move));
  const double phase = phase_ + static_cast<double>(k) * w - std::round(static_cast<double>(shift) * dn / ratio);
  const auto movedX = [&](std::size_t i) { return (static_cast<double>(i) * w + phase) / dn; };
  // Uncovered: on the left what the oldest segments and the pen's caps leave beyond the first
  // point; on the right the new segments after the last kept point. At a ratio of 1 these are
  // drawn over the picture as it stands, which keeps in its overflow what the segments before them
  // drew past the former edge. At other ratios the edge changes the pixels next to it: the
  // columns from a little before the last kept point to the end are drawn anew.
  const int left = static_cast<int>(std::ceil((movedX(0) + kMargin) * ratio));
  const int right = std::max(0, static_cast<int>(std::floor((movedX(n - 1 - k) - kMargin) * ratio)));
  if (k * 2 > n || shift >= width_ || left >= right) return drawWhole();
  phase_ = phase;
  slide(static_cast<int>(shift));
  drawLeft(left, positionAt(left / ratio + kMargin) + 1);
  if (overflow_ > 0) {
    drawNew(static_cast<int>(shift), n - k);
  } else {
    drawRight(right, positionAt(right / ratio - kMargin));
  }
}

double TravelRecordPicture::pointX(std::size_t i) const {
  return (static_cast<double>(i) * look_.size.width() + phase_) / static_cast<double>(samples_.size());
}

std::size_t TravelRecordPicture::positionAt(double x) const {
  const std::size_t n = samples_.size();
  const double at = std::ceil((x * static_cast<double>(n) - phase_) / look_.size.width());
  return static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(n)));
}

void TravelRecordPicture::drawWhole() {
  ++wholeDrawings_;
  const QSize pixels = (QSizeF(look_.size) * look_.ratio).toSize();
  width_ = pixels.width();
  height_ = pixels.height();
  start_ = 0;
  phase_ = 0;
  // The edges of what a segment is drawn into change its pixels next to them: the picture's left
  // edge everywhere, its right edge at other ratios than 1. There the drawing ends at the edge;
  // at a ratio of 1 it goes on into the overflow.
  overflow_ = look_.ratio == 1 ? kOverflow : 0;
  if (imagePainter_.isActive()) imagePainter_.end();
  const QSize room(2 * width_ + overflow_, height_);
  if (image_.size() != room) image_ = QImage(room, QImage::Format_RGB32);
  if (width_ <= 0 || height_ <= 0 || image_.isNull()) return;
  QImage shown(image_.bits(), width_ + overflow_, height_, image_.bytesPerLine(), image_.format());
  QPainter p;
  begin(p, shown);
  p.fillRect(shown.rect(), look_.background);
  // A plain background, as the paint engine puts it: the edges are filled with it directly.
  const bool plain = look_.background.style() == Qt::SolidPattern && look_.background.color().alpha() == 255;
  background_ = plain ? std::optional<QRgb>(reinterpret_cast<const QRgb*>(image_.constBits())[0]) : std::nullopt;
  if (!look_.enabled) return;
  place(p, 0, look_.ratio);
  paintTravelRecord(p, look_.size, samples_, ringStart_, look_.maxTravelMm, look_.colors);
}

QPainter& TravelRecordPicture::kept(QPainter& painter, QImage& device) {
  if (!painter.isActive()) begin(painter, device);
  painter.resetTransform();
  return painter;
}

void TravelRecordPicture::fill(QImage& image, QPainter& painter, const QRect& rect) {
  if (rect.isEmpty()) return;
  if (!background_) return painter.fillRect(rect, look_.background);
  // The rows are short: copied from a row of background, which is quicker than filling them.
  if (backgroundRow_.size() < static_cast<std::size_t>(rect.width()) || backgroundRow_.front() != *background_) {
    backgroundRow_.assign(std::max<std::size_t>(rect.width(), 64), *background_);
  }
  uchar* bits = image.bits() + static_cast<std::size_t>(rect.left()) * 4;
  const qsizetype line = image.bytesPerLine();
  const std::size_t bytes = static_cast<std::size_t>(rect.width()) * 4;
  for (int y = rect.top(); y <= rect.bottom(); ++y) std::memcpy(bits + y * line, backgroundRow_.data(), bytes);
}

void TravelRecordPicture::slide(int shift) {
  if (start_ + shift + width_ + overflow_ <= image_.width()) {
    start_ += shift;
    return;
  }
  const int kept = width_ + overflow_ - shift;
  uchar* bits = image_.bits();
  const qsizetype line = image_.bytesPerLine();
  for (int y = 0; y < height_; ++y) {
    uchar* row = bits + y * line;
    std::memmove(row, row + static_cast<std::size_t>(start_ + shift) * 4, static_cast<std::size_t>(kept) * 4);
  }
  start_ = 0;
}

void TravelRecordPicture::reserveStrip(int width) {
  if (strip_.height() == height_ && strip_.width() >= width) return;
  if (stripPainter_.isActive()) stripPainter_.end();
  strip_ = QImage(std::max(width, 32), height_, QImage::Format_RGB32);
}

void TravelRecordPicture::drawLeft(int to, std::size_t last) {
  if (to <= 0 || last <= 1) return;
  const double ratio = look_.ratio;
  // The segments are drawn whole, into the strip, which begins where the picture does and
  // reaches past them: the picture's edge cuts them where it cuts a whole drawing, and no other
  // edge is near them.
  const int reach = std::max(to, static_cast<int>(std::ceil((pointX(last - 1) + 2) * ratio)));
  if (reach > width_) return drawWhole();
  reserveStrip(reach);
  QPainter& p = kept(stripPainter_, strip_);
  fill(strip_, p, QRect(0, 0, reach, height_));
  place(p, 0, ratio);
  paintTravelRecord(p, look_.size, samples_, ringStart_, look_.maxTravelMm, look_.colors, phase_, 1, last);
  copyStrip(0, 0, to);
}

void TravelRecordPicture::drawRight(int from, std::size_t first) {
  const std::size_t n = samples_.size();
  if (from >= width_ || first >= n) return;
  const double ratio = look_.ratio;
  // As on the left, into the strip, which here ends where the picture does.
  const int reach = std::min(from, std::max(0, static_cast<int>(std::floor((pointX(first - 1) - 2) * ratio))));
  reserveStrip(width_ - reach);
  const int at = width_ - strip_.width();
  QPainter& p = kept(stripPainter_, strip_);
  fill(strip_, p, QRect(reach - at, 0, width_ - reach, height_));
  place(p, -at, ratio);
  paintTravelRecord(p, look_.size, samples_, ringStart_, look_.maxTravelMm, look_.colors, phase_, first, n);
  copyStrip(at, from - at, width_ - at);
}

void TravelRecordPicture::drawNew(int shift, std::size_t first) {
  // The columns past the former overflow were never drawn. The new segments follow the ones drawn
  // before, as in a whole drawing, and no edge is near them.
  QPainter& p = kept(imagePainter_, image_);
  const int fresh = std::max(width_ - shift, 0) + overflow_;
  fill(image_, p, QRect(start_ + fresh, 0, width_ + overflow_ - fresh, height_));
  place(p, start_, look_.ratio);
  paintTravelRecord(p, look_.size, samples_, ringStart_, look_.maxTravelMm, look_.colors, phase_, first,
                    samples_.size());
}

void TravelRecordPicture::copyStrip(int at, int from, int to) {
  if (from >= to) return;
  const uchar* source = strip_.constBits();
  uchar* target = image_.bits();
  const qsizetype sourceLine = strip_.bytesPerLine(), targetLine = image_.bytesPerLine();
  const std::size_t bytes = static_cast<std::size_t>(to - from) * 4;
  for (int y = 0; y < height_; ++y) {
    std::memcpy(target + y * targetLine + static_cast<std::size_t>(start_ + at + from) * 4,
                source + y * sourceLine + static_cast<std::size_t>(from) * 4, bytes);
  }
}

void TravelRecordPicture::draw(QPainter& painter, QPointF at) const {
  if (width_ <= 0 || height_ <= 0 || image_.isNull()) return;
  const double ratio = look_.ratio;
  painter.drawImage(QRectF(at, QSizeF(width_ / ratio, height_ / ratio)), image_,
                    QRectF(start_, 0, width_, height_));
}

QImage TravelRecordPicture::image() const {
  if (width_ <= 0 || height_ <= 0 || image_.isNull()) return QImage();
  QImage shown = image_.copy(start_, 0, width_, height_);
  shown.setDevicePixelRatio(look_.ratio);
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
