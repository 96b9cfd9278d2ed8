// A picture as the image pages handle it: one or more frames of one size, each an RGBA8888
// QImage with its display time in milliseconds (0 for a still picture).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace quvo::app {

struct RasterFrame {
  QImage image;  // Format_RGBA8888
  int durationMs = 0;
};

struct RasterImage {
  std::vector<RasterFrame> frames;

  // The size of the first frame; 0 x 0 without pixel data.
  int width() const { return frames.empty() ? 0 : frames.front().image.width(); }
  int height() const { return frames.empty() ? 0 : frames.front().image.height(); }

  // Adds a frame, converted to RGBA8888.
  void addFrame(const QImage& image, int durationMs = 0);

  // Every frame of an image file or of its bytes (all frames of an animation, with
  // QImageReader::nextImageDelay as their durations); none when nothing could be read.
  static std::optional<RasterImage> fromFile(const QString& path);
  static std::optional<RasterImage> fromData(const QByteArray& data);
};

}  // namespace quvo::app
