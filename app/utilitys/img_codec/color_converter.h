// Conversions between 8-bit RGBA pixels and the device's 16-bit pixels (red in bits 15-11, green
// in 10-5, blue in 4-0; stored little-endian). Channels are cut to their top bits one way and
// shifted back without filling the low bits the other way, so 0xFFFF reads as (248, 252, 248).
#pragma once

#include <QImage>
#include <QRgb>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quvo::app {

class ColorConverter {
 public:
  // width x height pixels from 4 bytes each; std::invalid_argument ("Invalid RGBA data length,
  // expected <4wh>, got <n>") when `rgba` is shorter.
  static std::vector<std::uint16_t> convertRGBAToBGR565(std::span<const std::uint8_t> rgba, int width,
                                                        int height);
  // width x height x 4 bytes from little-endian pixels. A short buffer prints "Invalid BGR565
  // data length, expected <2wh>, got <n>" and gives 4wh bytes of 128.
  static std::vector<std::uint8_t> convertBGR565ToRGBA(std::span<const std::uint8_t> bytes, int width,
                                                       int height);
  static std::uint16_t toRGB565(QRgb color) { return pack(qRed(color), qGreen(color), qBlue(color)); }
  static std::uint16_t pack(int red, int green, int blue) {
    return static_cast<std::uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
  }
  static QRgb fromRGB565(std::uint32_t value) {
    return qRgb(int((value >> 11) & 31) << 3, int((value >> 5) & 63) << 2, int(value & 31) << 3);
  }
  // One pixel into 4 RGBA bytes (alpha 255).
  static void writeRGBA(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>((value >> 11) << 3);
    out[1] = static_cast<std::uint8_t>(((value >> 5) & 63) << 2);
    out[2] = static_cast<std::uint8_t>((value & 31) << 3);
    out[3] = 255;
  }
  // An RGBA8888 picture over a copy of the bytes (4wh of them; pixels past fewer bytes are zero).
  static QImage imageFromRGBA(std::span<const std::uint8_t> rgba, int width, int height);
};

class BGR565Image {
 public:
  // Builds the picture of little-endian 16-bit pixels and hands it to `ready`.
  static void fromMemory(std::span<const std::uint8_t> bytes, int width, int height,
                         const std::function<void(const QImage&)>& ready);
};

}  // namespace quvo::app
