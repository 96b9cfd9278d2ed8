/*
 * Draws a key cap in steps that its caller puts in order. The cell's flags and style become a
 * look, whose weight must be known before the label is laid out, as a bold label measures wider.
 * The finished layout then gives the rectangles the hatching spares, and the cap is painted first,
 * the text later. Painting keeps no state between calls; only the double-click record lasts, in a
 * static shared by all cells.
 */
#include "widgets/keyboard/key_painter.h"

#include "widgets/keyboard/key_label_fit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <functional>

namespace quvo::app {

// Classes 1 to 4 round only the left, right, top or bottom pair of corners. The inset comes off
// the radius too, so the inner outline runs parallel to the outer one: angle 8 at scale 2 with
// inset 1 gives 15.
QPainterPath keyCellShape(const KeyLayout& cell, QSizeF px, double scale, double inset) {
  const double c = std::max(0.0, cell.angle * scale - inset);
  double tl = c, tr = c, br = c, bl = c;
  switch (cell.keyClass) {
    case 0: break;
    case 1: tr = br = 0; break;
    case 2: tl = bl = 0; break;
    case 3: bl = br = 0; break;
    case 4: tl = tr = 0; break;
    default: tl = tr = br = bl = std::max(0.0, std::min(cell.size.x(), cell.size.y()) * 0.179 * scale - inset); break;
  }
  const double w = px.width() - 2 * inset, h = px.height() - 2 * inset;
  if (w <= 0 || h <= 0) return {};
  // Two arcs on one side must not overlap: a radius of 30 on a 40 by 20 cap becomes 10.
  const double limit = std::min(w, h) / 2;
  tl = std::min(tl, limit), tr = std::min(tr, limit), br = std::min(br, limit), bl = std::min(bl, limit);
  QPainterPath p;
  p.moveTo(tl, 0);
  p.lineTo(w - tr, 0);
  // Qt counts angles counter-clockwise, so -90 turns clockwise, and each arc starts where the line
  // before it ended.
  if (tr > 0) p.arcTo(w - 2 * tr, 0, 2 * tr, 2 * tr, 90, -90);
  p.lineTo(w, h - br);
  if (br > 0) p.arcTo(w - 2 * br, h - 2 * br, 2 * br, 2 * br, 0, -90);
  p.lineTo(bl, h);
  if (bl > 0) p.arcTo(0, h - 2 * bl, 2 * bl, 2 * bl, 270, -90);
  p.lineTo(0, tl);
  if (tl > 0) p.arcTo(0, 0, 2 * tl, 2 * tl, 180, -90);
  p.closeSubpath();
  return inset > 0 ? p.translated(inset, inset) : p;
}

// The order of the branches is the precedence. A pressed cell takes only the pressed colour, so
// even a selected one has the plain border and weight while it is down.
KeyCapLook keyCapLook(const KeyLayout& cell, const KeyPaintState& state, const KeyboardKeyStyle& style,
                      const KeyboardTheme& theme) {
  KeyCapLook look;
  QColor color = style.keyColor;
  look.border = style.keyBorder;
  if (!cell.selectable) {
    color = style.disabledColor;
    look.border = style.disabledBorder;
    // Its colour alone may lie close to that of the keys that can be picked (in the dark theme the
    // caps all stand dark on the plate): the hatching tells it apart.
    look.hatched = true;
  } else if (state.feedback && cell.pressed) {
    color = style.pressedColor;
  } else if (state.selected) {
    color = style.selectedColor;
    look.border = style.selectedBorder;
    look.bold = true;
  } else if (cell.hovered) {
    color = style.hoverColor;
    look.border = style.hoverBorder;
  }
  look.colors = keyCapColors(color, state.plate, !cell.selectable, theme);
  return look;
}

namespace {

constexpr double kHatchSpacing = 6;
constexpr double kHatchWidth = 1.2;
// How far the hatching's lines go from the fill toward the label's ink.
constexpr double kHatchInk = 0.45;
// The room the hatching leaves around the label and the marks.
constexpr double kHatchClear = 1;

void paintHatching(QPainter& painter, const QPainterPath& shape, QSizeF px, const KeyCapLook& look,
                   const std::vector<QRectF>& keepClear) {
  QPainterPath area = shape;
  for (const QRectF& r : keepClear) {
    // Grown by kHatchClear, an empty rectangle would still cut a small hole in the hatching.
    if (r.isEmpty()) continue;
    QPainterPath clear;
    clear.addRect(r.adjusted(-kHatchClear, -kHatchClear, kHatchClear, kHatchClear));
    area = area.subtracted(clear);
  }
  const QColor& fill = look.colors.fill;
  const QColor& ink = look.colors.ink;
  const QColor line = QColor::fromRgbF(fill.redF() + (ink.redF() - fill.redF()) * kHatchInk,
                                       fill.greenF() + (ink.greenF() - fill.greenF()) * kHatchInk,
                                       fill.blueF() + (ink.blueF() - fill.blueF()) * kHatchInk);
  painter.save();
  painter.setClipPath(area, Qt::IntersectClip);
  painter.setPen(QPen(line, kHatchWidth));
  // Lines rising to the right, kHatchSpacing apart across the cap.
  const double w = px.width(), h = px.height();
  // Starting at -h lets the slanted lines reach the top left corner: a 40 by 20 cap gets ten, from
  // x = -20 to 34.
  for (double x = -h; x < w; x += kHatchSpacing) painter.drawLine(QPointF(x, h), QPointF(x + h, 0));
  painter.restore();
}

}  // namespace

std::vector<QRectF> keptClear(const KeyLayout& cell, const KeyCapLayout& layout) {
  std::vector<QRectF> out;
  if (!layout.fit.lines.isEmpty()) out.push_back(layout.labelRect);
  for (std::size_t i = 0; i < cell.overlays.size() && i < layout.marks.size(); ++i) {
    // A cover mark's rectangle is the whole cell and would leave no hatching at all.
    if (cell.overlays[i]->place() != MarkPlace::cover) out.push_back(layout.marks[i]);
  }
  return out;
}

void paintKeyCap(QPainter& painter, const KeyLayout& cell, QSizeF px, double scale, const KeyPaintState& state,
                 const KeyCapLook& look, const std::vector<QRectF>& keepClear) {
  if (px.width() <= 0 || px.height() <= 0) return;
  const QPainterPath shape = keyCellShape(cell, px, scale);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // KeyCellItem::boundingRect adds 4 pixels below for this shift of 3; a larger shift needs more
  // there.
  if (state.castShadow) painter.fillPath(shape.translated(0, 3), QColor(0, 0, 0, 128));
  painter.fillPath(shape, look.colors.fill);
  if (look.hatched) paintHatching(painter, shape, px, look, keepClear);
  // The border inside the outline, whole: a cap drawn to its own bounds loses nothing of it.
  if (look.border.width > 0 && look.border.color.alpha() > 0) {
    const double w = look.border.width;
    // A stroke is centred on its path: at width 2 the path lies 1 pixel inside, and the border
    // covers the outer 2 pixels.
    painter.strokePath(keyCellShape(cell, px, scale, w / 2), QPen(look.border.color, w));
  }
}

void paintKeyLabel(QPainter& painter, const KeyCapLook& look, const KeyCapLayout& layout) {
  if (layout.fit.lines.isEmpty()) return;
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QFontMetricsF metrics(layout.fit.font);
  double y = layout.labelRect.top();
  painter.save();
  painter.setFont(layout.fit.font);
  painter.setPen(look.colors.ink);
  for (const QString& line : layout.fit.lines) {
    // Height and spacing step as in blockHeight, so the lines fill labelRect exactly.
    painter.drawText(QRectF(layout.labelRect.left(), y, layout.labelRect.width(), metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, line);
    y += metrics.lineSpacing();
  }
  painter.restore();
}

namespace {
struct LastClick {
  // Weak, so the record does not keep a removed cell alive.
  std::weak_ptr<KeyLayout> cell;
  qint64 at = 0;
  std::function<qint64()> clock;
};
LastClick& lastClick() {
  static LastClick record;
  return record;
}
qint64 nowMicros() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.nsecsElapsed() / 1000;
}
}  // namespace

bool KeyClickRecord::click(const KeyLayoutPtr& cell) {
  LastClick& r = lastClick();
  const qint64 now = r.clock ? r.clock() : nowMicros();
  // An expired or unset record locks to null, which would equal a null cell without the first
  // test.
  const bool isDouble = cell != nullptr && r.cell.lock() == cell && now - r.at < 300000;
  r.cell = cell;
  // Replaced after a double click too: clicks at 0, 200 and 400 ms make the second and the third
  // double.
  r.at = now;
  return isDouble;
}

// An empty function brings back the elapsed timer.
void KeyClickRecord::setClock(std::function<qint64()> clock) { lastClick().clock = std::move(clock); }

}  // namespace quvo::app
