/*
 * Repacks pixels between RGBA bytes and 16-bit values and copies RGBA bytes into a QImage. The two
 * directions treat short input differently: encoding throws, decoding logs and gives a grey block
 * of the requested size. fromMemory chains decoding and the copy, so its callback runs before it
 * returns, on short input too.
 */
#include "utilitys/img_codec/color_converter.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quvo::app {

std::vector<std::uint16_t> ColorConverter::convertRGBAToBGR565(std::span<const std::uint8_t> rgba, int width,
                                                               int height) {
  // A negative side counts as 0, so it gives an empty result instead of wrapping to a huge size.
  const std::size_t pixels = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
  if (rgba.size() < pixels * 4) {
    throw std::invalid_argument("Invalid RGBA data length, expected " + std::to_string(pixels * 4) + ", got " +
                                std::to_string(rgba.size()));
  }
  std::vector<std::uint16_t> out(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = rgba.data() + 4 * i;
    out[i] = pack(p[0], p[1], p[2]);
  }
  return out;
}

std::vector<std::uint8_t> ColorConverter::convertBGR565ToRGBA(std::span<const std::uint8_t> bytes, int width,
                                                              int height) {
  const std::size_t pixels = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
  if (bytes.size() < pixels * 2) {
    qInfo().noquote() << QString("Invalid BGR565 data length, expected %1, got %2").arg(pixels * 2).arg(bytes.size());
    return std::vector<std::uint8_t>(pixels * 4, 128);
  }
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    // The second byte is the high one: 0x00, 0xF8 make 0xF800, written as red 248, green 0, blue
    // 0.
    writeRGBA(out.data() + 4 * i, static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return out;
}

QImage ColorConverter::imageFromRGBA(std::span<const std::uint8_t> rgba, int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  if (image.isNull()) return image;
  const std::size_t row = std::size_t(width) * 4;
  for (int y = 0; y < height; ++y) {
    const std::size_t from = std::size_t(y) * row;
    // For 2 x 2 pixels and 10 bytes, row 1 starts at 8, copies 2 bytes and clears the other 6.
    const std::size_t have = rgba.size() > from ? std::min(row, rgba.size() - from) : 0;
    if (have > 0) std::memcpy(image.scanLine(y), rgba.data() + from, have);
    if (have < row) std::memset(image.scanLine(y) + have, 0, row - have);
  }
  return image;
}

void BGR565Image::fromMemory(std::span<const std::uint8_t> bytes, int width, int height,
                             const std::function<void(const QImage&)>& ready) {
  const auto rgba = ColorConverter::convertBGR565ToRGBA(bytes, width, height);
  ready(ColorConverter::imageFromRGBA(rgba, width, height));
}

}  // namespace quvo::app
