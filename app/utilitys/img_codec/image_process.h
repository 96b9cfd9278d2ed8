// The geometry of the image editor: the upload picture made from the source picture and the
// editor's rectangles (clipImage), the first picture rectangle for a screen (getDefaultRect) and
// the scale that makes the canvas preview show the same as clipImage (scaleToFit).
//
// Coordinates are canvas units, one per output pixel. Resizing is bicubic (a separable cubic
// convolution, widened when shrinking); the picture is turned and cut in one smooth drawing
// through the same transform the canvas shows it with.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include "utilitys/img_codec/raster_image.h"

namespace quvo::app {

class ImageProcess {
 public:
  // The source stretched to the picture rectangle, mirrored as asked, turned by `rotation`
  // (radians, clockwise) about the rectangle's centre and seen through the clip rectangle, over
  // `background` where the picture does not reach. Output: the clip's whole size, one frame per
  // source frame with its duration.
  static RasterImage clipImage(const RasterImage& source, const QRectF& pictureRect, const QRectF& clipRect,
                               const QColor& background, bool flipLeftRight, bool flipTopBottom, double rotation);

  // The picture's own rectangle (0, 0 to its width and height) turned by `rotation` (radians,
  // clockwise) about its centre and placed at `pictureRect`: how the canvas shows it and how the
  // upload is cut.
  static QTransform placement(const QRectF& pictureRect, double rotation);
  static double degrees(double radians);

  // The starting picture rectangle on a screen of `lcdSize`, relative to its top-left corner.
  static QRectF getDefaultRect(const QSizeF& pictureSize, const QSizeF& lcdSize);

  // The scale (negative where mirrored) to apply about the preview's centre so that it fills
  // the picture rectangle.
  struct PreviewScale {
    double sx = 1;
    double sy = 1;
  };
  static PreviewScale scaleToFit(const QSizeF& pictureRectSize, const QSizeF& pictureSize, bool flipLeftRight,
                                 bool flipTopBottom);

  // `image` resized to width x height with a cubic kernel, as premultiplied RGBA8888.
  static QImage resizeBicubic(const QImage& image, int width, int height);
};

}  // namespace quvo::app
