#include "utilitys/screen/screen_mirror.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quvo::app {

const std::array<QRgb, 65536>& ScreenMirror::lookup() {
  static const std::array<QRgb, 65536> table = [] {
    std::array<QRgb, 65536> t{};
    for (std::uint32_t v = 0; v < 65536; ++v) {
      t[v] = qRgb(int((v >> 11) << 3), int(((v >> 5) & 63) << 2), int((v & 31) << 3));
    }
    return t;
  }();
  return table;
}

ScreenMirror::ScreenMirror(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      picture_(width_, height_, QImage::Format_RGB32) {
  lastFrame_.reserve(qsizetype(pullLength()));
}

namespace {

// One row of RGB565 pixels (little-endian) into 0xFFRRGGBB, by shifts and masks on whole words:
// eight pixels a step where SSE2 is there, one otherwise. The same values as lookup().
void convertRow(const std::uint8_t* in, QRgb* out, int width) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i maskRB = _mm_set1_epi16(0x00F8);
  const __m128i maskG = _mm_set1_epi16(0x00FC);
  const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
  for (; x + 8 <= width; x += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
    const __m128i b = _mm_and_si128(_mm_slli_epi16(v, 3), maskRB);
    const __m128i g = _mm_and_si128(_mm_srli_epi16(v, 3), maskG);
    const __m128i r = _mm_and_si128(_mm_srli_epi16(v, 8), maskRB);
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));  // blue in the low byte, green above
    const __m128i ra = _mm_or_si128(r, alpha);                  // red, then 0xFF
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(bg, ra));
  }
#endif
  for (; x < width; ++x) {
    const std::uint32_t v = std::uint32_t(in[2 * x]) | (std::uint32_t(in[2 * x + 1]) << 8);
    out[x] = 0xFF000000u | ((v & 0xF800u) << 8) | ((v & 0x07E0u) << 5) | ((v & 0x001Fu) << 3);
  }
}

}  // namespace

bool ScreenMirror::convert(const QByteArray& frame) {
  return convert(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                               std::size_t(frame.size())));
}

bool ScreenMirror::convert(std::span<const std::uint8_t> frame) {
  const std::size_t whole = std::size_t(width_) * std::size_t(height_) * 2;
  if (hasPicture_ && frame.size() == whole && std::size_t(lastFrame_.size()) == whole && whole > 0) {
    // The usual tick: the same size as the picture shown, so only the rows that changed matter.
    return convertChangedRows(frame.data());
  }
  if (hasPicture_ && std::size_t(lastFrame_.size()) == frame.size() &&
      (frame.empty() || std::memcmp(lastFrame_.constData(), frame.data(), frame.size()) == 0)) {
    changed_ = QRect();
    return false;
  }
  // Kept in storage of the mirror's own (not shared, so later frames of this size reuse it).
  lastFrame_.resize(qsizetype(frame.size()));
  if (!frame.empty()) std::memcpy(lastFrame_.data(), frame.data(), frame.size());
  paint();
  return true;
}

bool ScreenMirror::convertChangedRows(const std::uint8_t* frame) {
  const std::size_t row = std::size_t(width_) * 2;
  auto* kept = reinterpret_cast<std::uint8_t*>(lastFrame_.data());
  changed_ = QRect();
  for (int y = 0; y < height_; ++y) {
    const std::size_t at = std::size_t(y) * row;
    const std::uint8_t* was = kept + at;
    const std::uint8_t* now = frame + at;
    if (std::memcmp(was, now, row) == 0) continue;
    // The first and the last pixel that differ: a bar moving across a still picture converts
    // and repaints its own columns only.
    int first = 0, last = width_ - 1;
    while (was[2 * first] == now[2 * first] && was[2 * first + 1] == now[2 * first + 1]) ++first;
    while (was[2 * last] == now[2 * last] && was[2 * last + 1] == now[2 * last + 1]) --last;
    const std::size_t span = std::size_t(last - first + 1) * 2;
    std::memcpy(kept + at + 2 * std::size_t(first), now + 2 * std::size_t(first), span);
    convertRow(kept + at + 2 * std::size_t(first), reinterpret_cast<QRgb*>(picture_.scanLine(y)) + first,
               last - first + 1);
    changed_ |= QRect(first, y, last - first + 1, 1);
  }
  return !changed_.isEmpty();
}

void ScreenMirror::paint() {
  hasPicture_ = true;
  changed_ = picture_.rect();
  const std::size_t pixels = std::size_t(width_) * std::size_t(height_);
  if (std::size_t(lastFrame_.size()) < pixels * 2) {
    qInfo().noquote() << QString("Invalid BGR565 data length, expected %1, got %2").arg(pixels * 2).arg(lastFrame_.size());
    picture_.fill(qRgb(128, 128, 128));
    return;
  }
  const auto* in = reinterpret_cast<const std::uint8_t*>(lastFrame_.constData());
  for (int y = 0; y < height_; ++y) {
    convertRow(in + std::size_t(y) * std::size_t(width_) * 2, reinterpret_cast<QRgb*>(picture_.scanLine(y)), width_);
  }
}

void ScreenMirror::pull(const QuvoDevice& device, std::function<void(bool changed)> arrived) {
  // The reply's bytes are read where they arrived, on the user-interface thread; a pull answered
  // after the mirror went reads nothing.
  device
      .pullScreenBufferReading(pullLength(),
                               [this, alive = alive_](std::span<const std::uint8_t> frame) {
                                 return *alive && convert(frame);
                               })
      .then([alive = alive_, arrived = std::move(arrived)](const Future<bool>& done) {
        if (!*alive || done.hasError()) return;
        if (arrived) arrived(done.result());
      });
}

}  // namespace quvo::app
