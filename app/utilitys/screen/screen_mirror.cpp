#include "utilitys/screen/screen_mirror.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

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
      picture_(width_, height_, QImage::Format_RGB32),
      frame_(std::make_shared<QByteArray>()) {
  frame_->reserve(qsizetype(pullLength()));
}

bool ScreenMirror::convert(const QByteArray& frame) {
  const std::size_t pixels = std::size_t(width_) * std::size_t(height_);
  if (hasPicture_ && frame == lastFrame_) return false;
  hasPicture_ = true;
  // Copied rather than shared: a shared buffer would make the next pull allocate a new one.
  lastFrame_.resize(frame.size());
  std::memcpy(lastFrame_.data(), frame.constData(), std::size_t(frame.size()));
  if (std::size_t(frame.size()) < pixels * 2) {
    qInfo().noquote() << QString("Invalid BGR565 data length, expected %1, got %2").arg(pixels * 2).arg(frame.size());
    picture_.fill(qRgb(128, 128, 128));
    return true;
  }
  const auto& table = lookup();
  const auto* in = reinterpret_cast<const std::uint8_t*>(frame.constData());
  for (int y = 0; y < height_; ++y) {
    auto* out = reinterpret_cast<QRgb*>(picture_.scanLine(y));
    const std::uint8_t* row = in + std::size_t(y) * std::size_t(width_) * 2;
    for (int x = 0; x < width_; ++x) out[x] = table[std::uint16_t(row[2 * x] | (row[2 * x + 1] << 8))];
  }
  return true;
}

void ScreenMirror::pull(const QuvoDevice& device, std::function<void(bool changed)> arrived) {
  device.pullScreenBufferInto(pullLength(), frame_).then([this, alive = alive_, frame = frame_, arrived = std::move(arrived)](const Future<Unit>& done) {
    if (!*alive || done.hasError()) return;
    const bool changed = convert(*frame);
    if (arrived) arrived(changed);
  });
}

}  // namespace quvo::app
