// The pixels of a CachedTextLayout's digits, drawn once for every digit they can show on the
// text's solid background: a changed digit is then copied into place, which costs a fraction of
// blending its glyphs again.
//
// The digits' band (the device pixels any digit of the line's digit places can touch, measured as
// the glyphs are drawn, not taken from the font's boxes) is cut into columns at the edges of each
// place's pixels. A column shows one place's digit, or two where neighbours' pixels meet (a
// picture for each pair), or none; the fixed glyphs that reach into it are in every picture.
#pragma once

#include <QColor>
#include <QColorSpace>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>

#include <vector>

class QPainter;

namespace quvo::app {

class CachedTextLayout;

class DigitPictures {
 public:
  // Pictures of `layout`'s digits in `pen` on `background` at the whole device pixel ratio
  // `ratio`, as drawn on an image of `format` and `space`. None (empty) when the layout has no
  // digits to swap, clips its text or has them on more than one line, or three places meet.
  DigitPictures(const CachedTextLayout& layout, const QColor& pen, const QColor& background, int ratio,
                QImage::Format format, const QColorSpace& space);

  bool empty() const { return columns_.empty(); }
  bool madeFor(const QColor& pen, const QColor& background, int ratio, QImage::Format format,
               const QColorSpace& space) const;

  // The columns whose pixels differ between `before` and `after`, two texts of the layout's
  // shape, in the layout's (logical) pixels: side by side, as one rectangle.
  QRegion changed(const QString& before, const QString& after) const;
  // Draws `text`'s digits when `area` lies in the band (the painter clips to `area`); answers
  // false, having drawn nothing, otherwise.
  bool draw(QPainter& painter, const QRegion& area, const QString& text) const;

 private:
  struct Column {
    QRect rect;                   // in logical pixels, on whole device pixels
    std::vector<int> at;          // the characters of the text whose digits show in it (up to two)
    std::vector<QImage> pictures;  // for each of their digits, the first place's counting tens
  };

  std::vector<Column> columns_;  // left to right
  QRect band_;                   // all of them
  qsizetype length_ = 0;         // of the layout's texts
  QColor pen_, background_;
  int ratio_;
  QImage::Format format_;
  QColorSpace space_;
};

}  // namespace quvo::app
