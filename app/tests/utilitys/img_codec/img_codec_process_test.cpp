// The image editor's geometry: the upload picture, the first picture rectangle and the preview.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "img_codec_support.h"
#include "utilitys/img_codec/image_process.h"

namespace quvo::app {
namespace {

using namespace test;

QImage solid(int width, int height, QRgb color) {
  QImage image(width, height, QImage::Format_RGBA8888);
  image.fill(QColor::fromRgba(color));
  return image;
}

RasterImage still(const QImage& frame) {
  RasterImage image;
  image.addFrame(frame);
  return image;
}

TEST(ImgCodecProcess, ResizesWithACubicKernel) {
  // One row 0, 0, 240, 240 doubled: the cubic kernel (a = -0.5) overshoots at the edge, where a
  // linear one would give 0, 0, 0, 60, 180, 240, 240, 240.
  QImage row(4, 1, QImage::Format_RGBA8888);
  const int values[] = {0, 0, 240, 240};
  for (int x = 0; x < 4; ++x) row.setPixel(x, 0, qRgb(values[x], 0, 255 - values[x]));
  const QImage twice = ImageProcess::resizeBicubic(row, 8, 1).convertToFormat(QImage::Format_RGBA8888);
  const int expected[] = {0, 0, 0, 49, 191, 255, 246, 240};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(qRed(twice.pixel(x, 0)), expected[x]) << "x " << x;
    EXPECT_EQ(qAlpha(twice.pixel(x, 0)), 255);
  }
}

TEST(ImgCodecProcess, ClipGivesTheClipsWholeSizeOverTheBackground) {
  const QColor red(255, 0, 0);
  // 159.7 units wide: 159 pixels, never rounded up.
  auto out = ImageProcess::clipImage(still(solid(10, 10, qRgb(0, 0, 255))), QRectF(0, 0, 160, 80),
                                     QRectF(0, 0, 159.7, 80.2), red, false, false, 0);
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.width(), 159);
  EXPECT_EQ(out.height(), 80);
  EXPECT_EQ(out.frames[0].image.pixel(80, 40), qRgb(0, 0, 255));

  // Turned by 45 degrees inside a larger clip: the corners show the background.
  out = ImageProcess::clipImage(still(solid(40, 40, qRgb(0, 255, 0))), QRectF(20, 20, 40, 40),
                                QRectF(0, 0, 80, 80), red, false, false, 3.1415926 / 4);
  const QImage& turned = out.frames[0].image;
  for (const QPoint corner : {QPoint(2, 2), QPoint(77, 2), QPoint(2, 77), QPoint(77, 77), QPoint(22, 22)})
    EXPECT_EQ(turned.pixel(corner), red.rgb()) << corner.x() << "," << corner.y();
  EXPECT_EQ(turned.pixel(40, 40), qRgb(0, 255, 0));
  EXPECT_EQ(turned.pixel(40, 16), qRgb(0, 255, 0));  // a tip of the turned square

  // Transparent pixels show the background.
  out = ImageProcess::clipImage(still(solid(8, 8, qRgba(0, 0, 0, 0))), QRectF(0, 0, 8, 8), QRectF(0, 0, 8, 8), red,
                                false, false, 0);
  EXPECT_EQ(out.frames[0].image.pixel(4, 4), red.rgb());

  // Outside the clip: only the background.
  out = ImageProcess::clipImage(still(solid(8, 8, qRgb(0, 0, 255))), QRectF(100, 100, 8, 8), QRectF(0, 0, 8, 8), red,
                                false, false, 0);
  EXPECT_EQ(out.frames[0].image.pixel(4, 4), red.rgb());
}

// A picture turned by quarter turns lies where its turned rectangle lies on the canvas: 160 x 80
// (or 161 x 81) turned about its centre covers 80 (81) columns from column 40, not one more and not
// a column further right. Its left half, red, goes to the top at a quarter turn clockwise.
TEST(ImgCodecProcess, AQuarterTurnCoversExactlyTheTurnedRectangle) {
  QImage halves(200, 100, QImage::Format_RGBA8888);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) halves.setPixel(x, y, x < 100 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), background = qRgb(0, 255, 0);
  struct Case {
    const char* what;
    QSizeF picture;
    double rotation;
    int firstColumn, lastColumn;  // of the picture; rows 0-79 are all covered
    QRgb top, bottom;             // the colour of the picture's upper and lower rows
  };
  for (const Case& c : std::vector<Case>{
           {"a quarter turn", {160, 80}, M_PI / 2, 40, 119, red, blue},
           {"three quarter turns", {160, 80}, 3 * M_PI / 2, 40, 119, blue, red},
           {"a quarter turn back", {160, 80}, -M_PI / 2, 40, 119, blue, red},
           {"a quarter turn of an odd size", {161, 81}, M_PI / 2, 40, 120, red, blue},
       }) {
    SCOPED_TRACE(c.what);
    const auto out = ImageProcess::clipImage(still(halves), QRectF(QPointF(0, 0), c.picture), QRectF(0, 0, 160, 80),
                                             QColor(background), false, false, c.rotation);
    ASSERT_EQ(out.frames.size(), 1u);
    const QImage& image = out.frames[0].image;
    ASSERT_EQ(image.size(), QSize(160, 80));
    for (int y = 0; y < 80; ++y) {
      EXPECT_EQ(image.pixel(c.firstColumn - 1, y), background) << "row " << y;
      EXPECT_EQ(image.pixel(c.lastColumn + 1, y), background) << "row " << y;
      EXPECT_EQ(image.pixel(c.firstColumn, y), y < 36 ? c.top : y > 44 ? c.bottom : image.pixel(c.firstColumn, y))
          << "row " << y;
      EXPECT_EQ(image.pixel(c.lastColumn, y), y < 36 ? c.top : y > 44 ? c.bottom : image.pixel(c.lastColumn, y))
          << "row " << y;
    }
  }
  // Half a turn of the even picture: its red half on the right.
  const auto half = ImageProcess::clipImage(still(halves), QRectF(0, 0, 160, 80), QRectF(0, 0, 160, 80),
                                            QColor(background), false, false, M_PI);
  for (int y = 0; y < 80; ++y) {
    EXPECT_EQ(half.frames[0].image.pixel(0, y), blue);
    EXPECT_EQ(half.frames[0].image.pixel(159, y), red);
  }
}

TEST(ImgCodecProcess, ClipMirrorsAndKeepsEveryFrame) {
  QImage halves(4, 2, QImage::Format_RGBA8888);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) halves.setPixel(x, y, x < 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  RasterImage animation;
  for (int i = 0; i < 12; ++i) animation.addFrame(halves, 100);
  const auto out = ImageProcess::clipImage(animation, QRectF(0, 0, 40, 20), QRectF(0, 0, 40, 20), Qt::red, true,
                                           false, 0);
  ASSERT_EQ(out.frames.size(), 12u);
  for (const auto& frame : out.frames) {
    EXPECT_EQ(frame.durationMs, 100);
    EXPECT_EQ(frame.image.pixel(2, 10), qRgb(0, 0, 0));  // black moved to the left
    EXPECT_EQ(frame.image.pixel(37, 10), qRgb(255, 255, 255));
  }
}

TEST(ImgCodecProcess, DefaultRectAndPreviewScale) {
  EXPECT_EQ(ImageProcess::getDefaultRect(QSizeF(100, 100), QSizeF(160, 80)), QRectF(0, -40, 160, 160));
  EXPECT_EQ(ImageProcess::getDefaultRect(QSizeF(400, 100), QSizeF(160, 80)), QRectF(-40, 0, 320, 80));

  auto scale = ImageProcess::scaleToFit(QSizeF(200, 100), QSizeF(100, 100), true, false);
  EXPECT_DOUBLE_EQ(scale.sx, -2.0);  // rr 2 > ir 1: k 1, sx 2
  EXPECT_DOUBLE_EQ(scale.sy, 1.0);
  scale = ImageProcess::scaleToFit(QSizeF(100, 400), QSizeF(50, 100), false, true);
  EXPECT_DOUBLE_EQ(scale.sx, 2.0);  // k = 100 / 50
  EXPECT_DOUBLE_EQ(scale.sy, -4.0);
}

}  // namespace
}  // namespace quvo::app

