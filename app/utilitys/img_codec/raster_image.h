// A picture as the image pages handle it: one or more frames of one size, each an RGBA8888
// QImage with its display time in milliseconds (0 for a still picture).
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>

#include <cstddef>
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

  // The most frames an entry holds (its frame count is one byte).
  static constexpr std::size_t kMaxFrames = 255;

  // Every frame of an image file or of its bytes (all frames of an animation, with
  // QImageReader::nextImageDelay as their durations); none when nothing could be read. An
  // animation of more than kMaxFrames frames is refused ("Too many frames" on the console) once
  // the frame past the limit was read, and so are frames that together take more memory than
  // QImageReader::allocationLimit allows one picture ("Frames too large").
  static std::optional<RasterImage> fromFile(const QString& path);
  static std::optional<RasterImage> fromData(const QByteArray& data);
  // The same from an open device, read from its position.
  static std::optional<RasterImage> fromDevice(QIODevice& device);
};

}  // namespace quvo::app
