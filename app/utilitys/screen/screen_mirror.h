// The live mirror's frames: a pull of the device's screen buffer (w x h RGB565 pixels,
// little-endian, row after row) converted once, several pixels at a time, into one reused
// picture. Only the latest picture is kept; a frame equal to the one before it is not
// converted again (a still screen costs no conversion and no repaint). A pulled frame is read
// where the reply holds it: each row is compared with the kept frame and only rows that changed
// are copied and converted, so a tick allocates nothing and copies no more than what changed.
// `changed()` tells which pixels the last frame changed, so that a view repaints only those.
//
//   ScreenMirror mirror(240, 135);
//   mirror.pull(device, [&](bool changed) { if (changed) update(); });  // asks for 64,800 bytes
//   painter.drawImage(at, mirror.picture());
#pragma once

#include <QByteArray>
#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "bridge/quvo_device.h"

namespace quvo::app {

class ScreenMirror {
 public:
  ScreenMirror(int width, int height);

  // RGB565 -> 0xFFRRGGBB by shifts (5 and 6 bits moved to the top of each byte), one entry per
  // pixel value: what the conversion computes.
  static const std::array<QRgb, 65536>& lookup();

  int width() const { return width_; }
  int height() const { return height_; }
  std::uint32_t pullLength() const { return static_cast<std::uint32_t>(width_) * static_cast<std::uint32_t>(height_) * 2u; }
  bool hasPicture() const { return hasPicture_; }
  const QImage& picture() const { return picture_; }
  // The pixels of the picture that the last conversion changed: none for a frame equal to the one
  // before, the whole picture for a first or short frame.
  QRect changed() const { return changed_; }

  // Converts one frame into the picture. A frame shorter than w x h x 2 bytes shows grey.
  // Answers whether the picture changed: false for the same bytes as the last frame.
  bool convert(const QByteArray& frame);
  bool convert(std::span<const std::uint8_t> frame);
  // One tick: a pull of the whole screen; `arrived` runs after the answer was converted, told
  // whether the picture changed. A pull answered after the mirror was destroyed is dropped.
  void pull(const QuvoDevice& device, std::function<void(bool changed)> arrived = {});

 private:
  int width_, height_;
  QImage picture_;
  // Converts lastFrame_ into the picture.
  void paint();
  // A frame of exactly the kept frame's w x h x 2 bytes: the pixels that differ, from the first
  // to the last of each row, are copied into the kept frame and converted. Answers whether any
  // pixel differed.
  bool convertChangedRows(const std::uint8_t* frame);

  QByteArray lastFrame_;  // the bytes the picture shows, not shared
  QRect changed_;
  bool hasPicture_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~ScreenMirror() { *alive_ = false; }
  ScreenMirror(const ScreenMirror&) = delete;
  ScreenMirror& operator=(const ScreenMirror&) = delete;
};

}  // namespace quvo::app
