/*
 * Resizes, mirrors, turns and cuts picture frames, and computes the rectangles and scales that go
 * with them. In clipImage() each frame is first brought to the rounded picture size by
 * resizeBicubic(), then mirrored, then drawn over the background through placement() shifted to
 * the clip's corner. The resize works in two passes, one per axis, each driven by a table of
 * source positions and weights that taps() works out beforehand. Nothing is kept between calls.
 */
#include "utilitys/img_codec/image_process.h"

#include <QDebug>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace quvo::app {

namespace {

// The cubic convolution kernel with a = -0.5.
double cubic(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  // The kernel is 1 at 0 and 0 at 1 and 2, so an unscaled picture comes out unchanged. Between 1
  // and 2 it is negative: halfway between two pixels the four weights are -0.0625, 0.5625, 0.5625
  // and -0.0625, which add up to 1.
  if (x <= 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
  if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
  return 0;
}

struct Tap {
  int index;
  float weight;
};

// For every output position the source positions and weights along one axis.
std::vector<std::vector<Tap>> taps(int source, int target) {
  const double scale = double(source) / double(target);
  const double stretch = std::max(1.0, scale);  // shrinking widens the kernel, so it filters
  const double support = 2.0 * stretch;
  std::vector<std::vector<Tap>> out(static_cast<std::size_t>(target));
  for (int x = 0; x < target; ++x) {
    // Maps pixel centres, not corners. Shrinking 4 pixels to 2 gives a scale of 2, so output 0 is
    // centred at 0.5, between source pixels 0 and 1.
    const double centre = (x + 0.5) * scale - 0.5;
    std::vector<Tap>& row = out[static_cast<std::size_t>(x)];
    double sum = 0;
    // Starting one past the floor skips a position exactly at the kernel's edge, where the weight
    // is 0. In the example above, with a support of 4, i runs from -3 to 4.
    for (int i = int(std::floor(centre - support)) + 1; i <= int(std::floor(centre + support)); ++i) {
      const double w = cubic((i - centre) / stretch);
      if (w == 0) continue;
      // Positions outside the picture repeat its edge pixel, so one index may appear in several
      // taps of a row.
      row.push_back(Tap{std::clamp(i, 0, source - 1), float(w)});
      sum += w;
    }
    // Makes the weights add up to 1, without which an even area would change its brightness.
    for (Tap& tap : row) tap.weight = float(tap.weight / sum);
  }
  return out;
}

// Clamps before rounding, since the kernel's negative weights can push a sum below 0 or above the
// limit.
std::uint8_t toByte(float value, float limit) { return std::uint8_t(std::lround(std::clamp(value, 0.0f, limit))); }

}  // namespace

// Gives a null image for a null source or a size below 1; clipImage() tests for that before
// drawing.
QImage ImageProcess::resizeBicubic(const QImage& image, int width, int height) {
  if (image.isNull() || width < 1 || height < 1) return QImage();
  // With premultiplied colour, transparent pixels weigh nothing in the sums, so their hidden
  // colour does not bleed into visible edges.
  const QImage source = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const int sw = source.width();
  const int sh = source.height();
  const auto across = taps(sw, width);
  const auto down = taps(sh, height);
  // Rows first, into floats, then columns.
  std::vector<float> rows(std::size_t(width) * std::size_t(sh) * 4);
  // The values between the passes stay unrounded and unclamped, so only the second pass rounds to
  // bytes.
  for (int y = 0; y < sh; ++y) {
    const std::uint8_t* in = source.constScanLine(y);
    float* out = rows.data() + std::size_t(y) * std::size_t(width) * 4;
    for (int x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const Tap& t : across[std::size_t(x)]) {
        const std::uint8_t* p = in + 4 * t.index;
        for (int c = 0; c < 4; ++c) acc[c] += t.weight * p[c];
      }
      std::copy(acc, acc + 4, out + 4 * x);
    }
  }
  QImage result(width, height, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = result.scanLine(y);
    for (int x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const Tap& t : down[std::size_t(y)]) {
        const float* p = rows.data() + (std::size_t(t.index) * std::size_t(width) + std::size_t(x)) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += t.weight * p[c];
      }
      // Alpha comes first because a premultiplied colour may not exceed it: a sum of 130.4 beside
      // an alpha of 120 is stored as 120.
      const std::uint8_t alpha = toByte(acc[3], 255.0f);
      for (int c = 0; c < 3; ++c) out[4 * x + c] = toByte(acc[c], float(alpha));
      out[4 * x + 3] = alpha;
    }
  }
  return result;
}

double ImageProcess::degrees(double radians) { return radians * 180.0 / M_PI; }

// The step added last acts on a point first: the picture's centre moves to the origin, is turned
// there and then goes to the rectangle's centre. Without rotation, a 100 x 50 rectangle at (10,
// 20) takes (0, 0) to (-50, -25) and on to (10, 20).
QTransform ImageProcess::placement(const QRectF& pictureRect, double rotation) {
  QTransform t;
  t.translate(pictureRect.center().x(), pictureRect.center().y());
  t.rotate(degrees(rotation));
  t.translate(-pictureRect.width() / 2, -pictureRect.height() / 2);
  return t;
}

RasterImage ImageProcess::clipImage(const RasterImage& source, const QRectF& pictureRect, const QRectF& clipRect,
                                    const QColor& background, bool flipLeftRight, bool flipTopBottom,
                                    double rotation) {
  // The picture's size is rounded but the clip's is cut off: 100.6 becomes 101 here and 100 for
  // the output.
  const int w = int(std::lround(pictureRect.width()));
  const int h = int(std::lround(pictureRect.height()));
  const int outWidth = int(std::trunc(clipRect.width()));
  const int outHeight = int(std::trunc(clipRect.height()));
  // The canvas draws the picture through placement(); drawn through the same transform, moved to
  // the clip's corner, the upload holds what the canvas shows there, to the pixel. (A turned copy
  // cut to whole pixels first would be a pixel larger than the picture at a quarter turn, and
  // would move it by half a pixel where the turned size is odd.)
  const QTransform toOutput =
      placement(pictureRect, rotation) * QTransform::fromTranslate(-clipRect.left(), -clipRect.top());
  // Keeps the fractional size, so drawing makes up the difference between the rounded pixels and
  // the true rectangle.
  const QRectF picture(0, 0, pictureRect.width(), pictureRect.height());

  RasterImage result;
  for (const RasterFrame& frame : source.frames) {
    QImage out(std::max(outWidth, 0), std::max(outHeight, 0), QImage::Format_RGB888);
    // The output has no alpha channel, so the background is used as an opaque colour.
    out.fill(QColor(background.red(), background.green(), background.blue()));
    try {
      const QImage resized = resizeBicubic(frame.image, w, h).mirrored(flipLeftRight, flipTopBottom);
      if (!resized.isNull() && !out.isNull()) {
        QPainter painter(&out);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(toOutput);
        painter.drawImage(picture, resized);
      }
    } catch (const std::exception& e) {
      qInfo().noquote() << QString("composite error: ") + e.what();
    }
    // Added even when drawing failed or was skipped, so the result keeps the source's frame count
    // and durations.
    result.addFrame(out, frame.durationMs);
  }
  qInfo().noquote() << "res frame count: " + QString::number(result.frames.size());
  return result;
}

// The picture keeps its ratio and covers the screen, matching it on one side: 400 x 100 on a 100 x
// 100 screen gives a size of 400 x 100. A ratio that is not a number, as from a 0 x 0 picture,
// takes the first branch.
QRectF ImageProcess::getDefaultRect(const QSizeF& pictureSize, const QSizeF& lcdSize) {
  const double a = pictureSize.width() / pictureSize.height();
  const double W = lcdSize.width();
  const double H = lcdSize.height();
  const double t = W / H;
  if (a >= t || std::isnan(a) || std::isnan(t)) return QRectF((W - H * a) / a, 0, H * a, H);
  return QRectF(0, (H - W / a) / (W / H), W, W / a);
}

ImageProcess::PreviewScale ImageProcess::scaleToFit(const QSizeF& pictureRectSize, const QSizeF& pictureSize,
                                                    bool flipLeftRight, bool flipTopBottom) {
  const double rr = pictureRectSize.width() / pictureRectSize.height();
  const double ir = pictureSize.width() / pictureSize.height();
  double k, sx, sy;
  // The axis on which the rectangle is relatively longer gets the extra stretch. A 100 x 100
  // picture in a 300 x 100 rectangle has ratios 1 and 3, giving sx = 3 and sy = 1.
  if (rr > ir) {
    k = pictureRectSize.height() / pictureSize.height();
    sx = rr / ir;
    sy = 1;
  } else {
    k = pictureRectSize.width() / pictureSize.width();
    sx = 1;
    sy = ir / rr;
  }
  // The common factor only enlarges. A 200 x 200 picture in the same rectangle would have k = 0.5,
  // which is raised to 1, so it also gets 3 and 1.
  if (k < 1) k = 1;
  sx *= k;
  sy *= k;
  return PreviewScale{flipLeftRight ? -sx : sx, flipTopBottom ? -sy : sy};
}

}  // namespace quvo::app
