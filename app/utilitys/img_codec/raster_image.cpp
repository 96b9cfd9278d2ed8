#include "utilitys/img_codec/raster_image.h"

#include <QBuffer>
#include <QImageReader>

namespace quvo::app {

namespace {

std::optional<RasterImage> readAll(QImageReader& reader) {
  RasterImage result;
  const bool animated = reader.supportsAnimation() && reader.imageCount() != 1;
  QImage frame;
  while (reader.read(&frame)) {
    result.addFrame(frame, animated ? reader.nextImageDelay() : 0);
    if (!animated) break;
  }
  if (result.frames.empty()) return std::nullopt;
  if (result.frames.size() == 1) result.frames.front().durationMs = 0;
  return result;
}

}  // namespace

void RasterImage::addFrame(const QImage& image, int durationMs) {
  frames.push_back(RasterFrame{image.convertToFormat(QImage::Format_RGBA8888), durationMs});
}

std::optional<RasterImage> RasterImage::fromFile(const QString& path) {
  QImageReader reader(path);
  return readAll(reader);
}

std::optional<RasterImage> RasterImage::fromData(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return readAll(reader);
}

}  // namespace quvo::app
