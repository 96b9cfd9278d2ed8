#include "utilitys/img_codec/raster_image.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>

namespace quvo::app {

namespace {

void refuse(const char* why) { qInfo().noquote() << why; }

// Every frame until the file ends; Qt's allocation limit bounds each frame. An animation stops
// at the first frame past what an entry can hold, before the frames after it are decoded, and
// all frames together stay within the same limit as one.
std::optional<RasterImage> readAll(QImageReader& reader) {
  RasterImage result;
  const bool animated = reader.supportsAnimation();
  const qint64 budget = qint64(QImageReader::allocationLimit()) << 20;
  qint64 kept = 0;
  QImage frame;
  while (reader.read(&frame)) {
    if (result.frames.size() == RasterImage::kMaxFrames) {
      refuse("Too many frames");
      return std::nullopt;
    }
    // Checked before the frame is converted: a small file of few colours may stand for a picture
    // whose four bytes a pixel are far more than the reader's limit allowed it.
    kept += qint64(frame.width()) * qint64(frame.height()) * 4;
    if (budget > 0 && kept > budget) {
      refuse("Frames too large");
      return std::nullopt;
    }
    result.addFrame(frame, animated ? reader.nextImageDelay() : 0);
    frame = QImage();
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
  return fromDevice(buffer);
}

std::optional<RasterImage> RasterImage::fromDevice(QIODevice& device) {
  QImageReader reader(&device);
  return readAll(reader);
}

}  // namespace quvo::app
