// Pictures on the device's 16-bit colour grid, and the console lines the codec prints, for the
// display image tests.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>
#include <vector>

#include "utilitys/img_codec/color_converter.h"
#include "utilitys/img_codec/image_assets_codec.h"
#include "utilitys/img_codec/raster_image.h"

namespace quvo::app::test {

using Pixels = std::vector<std::uint16_t>;

inline QImage frameOf(int width, int height, const Pixels& pixels) {
  QImage image(width, height, QImage::Format_RGBA8888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, ColorConverter::fromRGB565(pixels[std::size_t(y * width + x)]));
  return image;
}

// One frame per pixel list; durations only for animations.
inline RasterImage imageOf(int width, int height, const std::vector<Pixels>& frames,
                           const std::vector<int>& durations = {}) {
  RasterImage image;
  for (std::size_t i = 0; i < frames.size(); ++i)
    image.addFrame(frameOf(width, height, frames[i]), i < durations.size() ? durations[i] : 0);
  return image;
}

inline Pixels pixelsOf(const QImage& frame) {
  Pixels out;
  const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
  for (int y = 0; y < rgba.height(); ++y)
    for (int x = 0; x < rgba.width(); ++x) out.push_back(ColorConverter::toRGB565(rgba.pixel(x, y)));
  return out;
}

// A run of `count` pixels of one colour.
inline Pixels run(std::uint16_t color, std::size_t count) { return Pixels(count, color); }
// Pixel or byte lists joined.
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A display-data header with these fields.
inline ImageBytes entryHeader(int type, int frames, int tableCount, int width, int height, std::uint32_t dataLength) {
  return {std::uint8_t(type),  std::uint8_t(frames), std::uint8_t(tableCount), 0,
          std::uint8_t(width), std::uint8_t(width >> 8), std::uint8_t(height), std::uint8_t(height >> 8),
          std::uint8_t(dataLength), std::uint8_t(dataLength >> 8), std::uint8_t(dataLength >> 16),
          std::uint8_t(dataLength >> 24)};
}

// The encoder's entry of a picture.
inline ImageBytes entryOf(const RasterImage& image) { return ImageAssetsCodec::encodeEntry(image).value().bytes(); }

// Collects the lines printed through the toolkit's message channel while it lives.
class ConsoleCapture {
 public:
  ConsoleCapture() { previous_ = qInstallMessageHandler(&ConsoleCapture::handle); lines().clear(); }
  ~ConsoleCapture() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList captured;
    return captured;
  }
  bool contains(const QString& line) const { return lines().contains(line); }

 private:
  static void handle(QtMsgType, const QMessageLogContext&, const QString& line) { lines().append(line); }
  QtMessageHandler previous_;
};

}  // namespace quvo::app::test
