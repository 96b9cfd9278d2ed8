// The geometry of the image editor: the upload picture made from the source picture and the
// editor's rectangles (clipImage), the first picture rectangle for a screen (getDefaultRect) and
// the scale that makes the canvas preview show the same as clipImage (scaleToFit).
//
// Coordinates are canvas units, one per output pixel. Resizing is bicubic (a separable cubic
// convolution, widened when shrinking); turning uses the toolkit's smooth transformation.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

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
