// Pictures on the device's 16-bit colour grid, and the console lines the codec prints, for the
// display image tests.
#pragma once

#include <QByteArray>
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

// A GIF of `frames` frames of width x height pixels from a 128-colour table, frame f's pixel i
// of colour (f + i) % 128, each shown `delayCs` hundredths of a second. The image data is
// written without compression: with 8-bit codes and a clear code before every 100 pixels, every
// code is one byte and the code table never grows past 8 bits.
inline QByteArray gifOf(int width, int height, int frames, int delayCs = 5) {
  QByteArray gif("GIF89a");
  auto u16 = [&](int v) { gif.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  u16(width);
  u16(height);
  gif.append(char(0x86)).append(char(0)).append(char(0));  // global table of 2^7 colours
  for (int c = 0; c < 128; ++c) gif.append(char(c * 2)).append(char(255 - c * 2)).append(char(c));
  for (int f = 0; f < frames; ++f) {
    gif.append("\x21\xF9\x04\x04", 4);  // graphic control: keep the frame, this delay
    u16(delayCs);
    gif.append(char(0)).append(char(0));
    gif.append(char(0x2C));
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    gif.append(char(0));
    gif.append(char(7));  // minimum code size: 8-bit codes
    QByteArray codes;
    for (int i = 0; i < width * height; ++i) {
      if (i % 100 == 0) codes.append(char(128));  // clear
      codes.append(char((f + i) % 128));
    }
    codes.append(char(129));  // end of information
    for (qsizetype at = 0; at < codes.size(); at += 255) {
      const QByteArray block = codes.mid(at, 255);
      gif.append(char(block.size())).append(block);
    }
    gif.append(char(0));
  }
  gif.append(char(0x3B));
  return gif;
}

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
