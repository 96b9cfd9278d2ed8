/*
 * Measures and pre-renders the digits a layout can swap, then serves repaints by copying images.
 * The constructor draws each digit at each place on a scratch image to find the pixels it touches,
 * cuts the combined band into columns and renders each column's pictures. It works in device
 * pixels and stores logical ones. The columns are stored only once everything has succeeded, so an
 * early return leaves none and draw answers false. After that, changed gives the region between
 * two texts, and draw turns a text's digits into one picture index per column.
 */
#include "utilitys/fonts/digit_pictures.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTransform>
#include <QVarLengthArray>
#include <QtMath>

#include <algorithm>
#include <optional>

#include "utilitys/fonts/cached_text_layout.h"

namespace quvo::app {

namespace {

// Device pixels left clear around a glyph's box on the image it is measured on.
constexpr int kRoom = 4;

// setRawData keeps the two pointers without copying, so the run is drawn before `glyph` and `pen`
// go out of scope and must not be stored.
void drawGlyph(QPainter& painter, const QRawFont& font, quint32 glyph, const QPointF& pen) {
  QGlyphRun run;
  run.setRawFont(font);
  run.setRawData(&glyph, &pen, 1);
  painter.drawGlyphRun(QPointF(), run);
}

// Maps logical pixels to device pixels at `ratio`, the device pixel `origin` at the image's top
// left: the glyphs fall on the same fractions of a device pixel as in the text.
QTransform onDevice(const QPoint& origin, int ratio) {
  // The scale applies to a point first and the shift after it: at ratio 2 with origin (10, 4),
  // logical (7, 3) lands on image pixel (4, 2).
  return QTransform::fromTranslate(-origin.x(), -origin.y()).scale(ratio, ratio);
}

// The device pixels `glyph` touches with its pen at `pen` (logical) at `ratio`: what drawing it on
// a clear image changes there. Null for a glyph without ink; nothing for one that reaches past the
// room measured.
std::optional<QRect> footprint(const QRawFont& font, quint32 glyph, const QPointF& pen, int ratio) {
  const QRectF box = font.boundingRect(glyph);
  if (box.isEmpty()) return QRect();
  // Only whole device pixels are taken out of the pen position: at ratio 2 a pen at x 10.3 is
  // device 20.6, of which 20 goes into the origin and 0.6 stays in the drawing.
  const QPoint whole(qFloor(pen.x() * ratio), qFloor(pen.y() * ratio));
  const QRect room =
      QRectF(box.topLeft() * ratio, box.size() * ratio).toAlignedRect().adjusted(-kRoom, -kRoom, kRoom, kRoom);
  QImage image(room.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(Qt::white);
  painter.setTransform(onDevice(whole + room.topLeft(), ratio));
  drawGlyph(painter, font, glyph, pen);
  painter.end();
  QRect touched;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] != 0) touched |= QRect(x, y, 1, 1);
    }
  }
  if (touched.isNull()) return QRect();
  // Ink on the outermost pixels may have been cut off by the image's edge, so the measure cannot
  // be relied on and the constructor gives up.
  if (!image.rect().adjusted(1, 1, -1, -1).contains(touched)) return std::nullopt;
  return touched.translated(whole + room.topLeft());
}

// The logical pixels that hold the device pixels `device` at `ratio`.
QRect logicalAround(const QRect& device, int ratio) {
  // Rounds towards minus infinity, where plain division rounds towards zero: -3 at ratio 2 gives
  // -2, not -1.
  const auto down = [ratio](int v) { return v >= 0 ? v / ratio : -((-v + ratio - 1) / ratio); };
  return QRect(QPoint(down(device.left()), down(device.top())), QPoint(down(device.right()), down(device.bottom())));
}

QRect onDevice(const QRect& logical, int ratio) { return QRect(logical.topLeft() * ratio, logical.size() * ratio); }

// Exact only when position and size are multiples of `ratio`, which the constructor makes sure of
// before calling it.
QRect logicalOf(const QRect& device, int ratio) { return QRect(device.topLeft() / ratio, device.size() / ratio); }

}  // namespace

DigitPictures::DigitPictures(const CachedTextLayout& layout, const QColor& pen, const QColor& background, int ratio,
                             QImage::Format format, const QColorSpace& space)
    : pen_(pen), background_(background), ratio_(ratio), format_(format), space_(space) {
  if (!layout.swapsDigits() || layout.clips() || ratio < 1) return;
  const std::vector<CachedTextLayout::DrawnGlyph> glyphs = layout.glyphs();
  const std::vector<int> at = layout.digitPlaces();
  // The device pixels each place's digits touch, any of the ten.
  std::vector<QRect> touched(at.size());
  std::optional<qreal> baseline;
  for (const CachedTextLayout::DrawnGlyph& glyph : glyphs) {
    if (glyph.slot < 0) continue;
    if (baseline && *baseline != glyph.pen.y()) return;
    baseline = glyph.pen.y();
    for (int d = 0; d < 10; ++d) {
      const auto own = footprint(layout.digitFont(), layout.digitGlyph(d), glyph.pen, ratio);
      if (!own) return;
      touched[glyph.slot] |= *own;
    }
  }
  QRect band;
  for (const QRect& place : touched) band |= place;
  band = onDevice(logicalAround(band, ratio), ratio);
  // The columns' edges: those of each place, on whole logical pixels.
  const auto down = [ratio](int v) { return v - ((v % ratio) + ratio) % ratio; };
  std::vector<int> edges{band.left(), band.right() + 1};
  for (const QRect& place : touched) {
    edges.push_back(down(place.left()));
    // QRect's right is the last pixel inside, so a place ending at pixel 4 has its edge at 5,
    // rounded up at ratio 2: down(4 + 2) = 6.
    edges.push_back(down(place.right() + ratio));
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  // What else of the text reaches into the band.
  std::vector<std::optional<QRect>> fixed(glyphs.size());
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (glyphs[i].slot >= 0) continue;
    const auto own = footprint(glyphs[i].font, glyphs[i].index, glyphs[i].pen, ratio);
    if (!own) return;
    if (own->intersects(band)) fixed[i] = *own;
  }
  std::vector<Column> columns;
  for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
    const QRect device(QPoint(edges[e], band.top()), QPoint(edges[e + 1] - 1, band.bottom()));
    Column column{logicalOf(device, ratio), {}, {}};
    std::vector<std::size_t> shown;  // the glyphs in it, in drawing order
    std::vector<int> inColumn;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const int slot = glyphs[i].slot;
      if (slot >= 0 ? touched[slot].intersects(device) : fixed[i] && fixed[i]->intersects(device)) shown.push_back(i);
      if (slot >= 0 && touched[slot].intersects(device)) {
        inColumn.push_back(slot);
        column.at.push_back(at[slot]);
      }
    }
    // Three places would need 1000 pictures. The columns made so far are local and are dropped, so
    // the object stays empty.
    if (inColumn.size() > 2) return;
    const int cells = inColumn.empty() ? 1 : inColumn.size() == 1 ? 10 : 100;
    // Drawn one above the other on one image, then each taken apart.
    QImage strip(device.width(), device.height() * cells, format);
    strip.setColorSpace(space);
    QPainter painter(&strip);
    painter.fillRect(strip.rect(), background);
    painter.setPen(pen);
    for (int cell = 0; cell < cells; ++cell) {
      const QRect drawnOn(0, cell * device.height(), device.width(), device.height());
      // The clip is given in strip pixels, so the previous cell's transform has to go first;
      // without the clip, glyphs would spill into neighbouring cells.
      painter.resetTransform();
      painter.setClipRect(drawnOn);
      // Puts the column's top left at the cell's: for a column at device (40, 10) of height 20,
      // cell 3 starts at y 60, so the origin is (40, -50).
      painter.setTransform(onDevice(device.topLeft() - drawnOn.topLeft(), ratio));
      for (const std::size_t i : shown) {
        const CachedTextLayout::DrawnGlyph& glyph = glyphs[i];
        if (glyph.slot < 0) {
          drawGlyph(painter, glyph.font, glyph.index, glyph.pen);
          continue;
        }
        const bool first = glyph.slot == inColumn.front();
        // `inColumn` and column.at were filled together, so the tens belong to the place draw
        // reads first: cell 47 shows 4 there and 7 in the other.
        const int digit = inColumn.size() == 2 ? (first ? cell / 10 : cell % 10) : cell;
        drawGlyph(painter, layout.digitFont(), layout.digitGlyph(digit), glyph.pen);
      }
    }
    painter.end();
    for (int cell = 0; cell < cells; ++cell) {
      column.pictures.push_back(strip.copy(0, cell * device.height(), device.width(), device.height()));
      column.pictures.back().setDevicePixelRatio(ratio);
    }
    columns.push_back(std::move(column));
  }
  columns_ = std::move(columns);
  band_ = logicalOf(band, ratio);
  length_ = layout.text().size();
}

bool DigitPictures::madeFor(const QColor& pen, const QColor& background, int ratio, QImage::Format format,
                            const QColorSpace& space) const {
  return pen == pen_ && background == background_ && ratio == ratio_ && format == format_ && space == space_;
}

QRegion DigitPictures::changed(const QString& before, const QString& after) const {
  QVarLengthArray<QRect, 4> runs;
  for (const Column& column : columns_) {
    // Both texts must have the layout's length, since `column.at` indexes them directly.
    if (std::none_of(column.at.begin(), column.at.end(), [&](int at) { return before[at] != after[at]; })) continue;
    // Columns run left to right, so only the last run can touch this one. Joining them is
    // required: QRegion::setRects takes no rectangles that abut horizontally.
    if (!runs.isEmpty() && runs.back().right() + 1 == column.rect.left()) {
      runs.back().setRight(column.rect.right());
    } else {
      runs.append(column.rect);
    }
  }
  QRegion out;
  out.setRects(runs.constData(), int(runs.size()));
  return out;
}

bool DigitPictures::draw(QPainter& painter, const QRegion& area, const QString& text) const {
  if (columns_.empty() || text.size() != length_) return false;
  for (const QRect& rect : area) {
    if (!band_.contains(rect)) return false;
  }
  const QRect bounds = area.boundingRect();
  QVarLengthArray<std::pair<const Column*, int>, 16> drawn;
  for (const Column& column : columns_) {
    if (!column.rect.intersects(bounds) || !area.intersects(column.rect)) continue;
    int cell = 0;
    for (const int at : column.at) {
      const QChar digit = text[at];
      // All columns are looked up before the first is painted, so a character other than a digit
      // is refused with nothing drawn yet.
      if (digit < u'0' || digit > u'9') return false;
      cell = cell * 10 + (digit.unicode() - '0');
    }
    drawn.append({&column, cell});
  }
  for (const auto& [column, cell] : drawn) painter.drawImage(column->rect.topLeft(), column->pictures[cell]);
  return true;
}

}  // namespace quvo::app
