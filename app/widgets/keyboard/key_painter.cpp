#include "widgets/keyboard/key_painter.h"

#include "widgets/keyboard/key_label_fit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <functional>

namespace quvo::app {

QPainterPath keyCellShape(const KeyLayout& cell, QSizeF px, double scale) {
  const double c = cell.angle * scale;
  double tl = c, tr = c, br = c, bl = c;
  switch (cell.keyClass) {
    case 0: break;
    case 1: tr = br = 0; break;
    case 2: tl = bl = 0; break;
    case 3: bl = br = 0; break;
    case 4: tl = tr = 0; break;
    default: tl = tr = br = bl = std::min(cell.size.x(), cell.size.y()) * 0.179 * scale; break;
  }
  const double w = px.width(), h = px.height();
  const double limit = std::min(w, h) / 2;
  tl = std::min(tl, limit), tr = std::min(tr, limit), br = std::min(br, limit), bl = std::min(bl, limit);
  QPainterPath p;
  p.moveTo(tl, 0);
  p.lineTo(w - tr, 0);
  if (tr > 0) p.arcTo(w - 2 * tr, 0, 2 * tr, 2 * tr, 90, -90);
  p.lineTo(w, h - br);
  if (br > 0) p.arcTo(w - 2 * br, h - 2 * br, 2 * br, 2 * br, 0, -90);
  p.lineTo(bl, h);
  if (bl > 0) p.arcTo(0, h - 2 * bl, 2 * bl, 2 * bl, 270, -90);
  p.lineTo(0, tl);
  if (tl > 0) p.arcTo(0, 0, 2 * tl, 2 * tl, 180, -90);
  p.closeSubpath();
  return p;
}

KeyCapLook keyCapLook(const KeyLayout& cell, const KeyPaintState& state, const KeyboardKeyStyle& style,
                      const KeyboardTheme& theme) {
  KeyCapLook look;
  QColor color = style.keyColor;
  look.border = style.keyBorder;
  if (!cell.selectable) {
    color = style.disabledColor;
    look.border = style.disabledBorder;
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

void paintKeyCap(QPainter& painter, const KeyLayout& cell, QSizeF px, double scale, const KeyPaintState& state,
                 const KeyCapLook& look) {
  if (px.width() <= 0 || px.height() <= 0) return;
  const QPainterPath shape = keyCellShape(cell, px, scale);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (state.castShadow) painter.fillPath(shape.translated(0, 3), QColor(0, 0, 0, 128));
  painter.fillPath(shape, look.colors.fill);
  if (look.border.width > 0) painter.strokePath(shape, QPen(look.border.color, look.border.width));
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
    painter.drawText(QRectF(layout.labelRect.left(), y, layout.labelRect.width(), metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, line);
    y += metrics.lineSpacing();
  }
  painter.restore();
}

namespace {
struct LastClick {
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
  const bool isDouble = cell != nullptr && r.cell.lock() == cell && now - r.at < 300000;
  r.cell = cell;
  r.at = now;
  return isDouble;
}

void KeyClickRecord::setClock(std::function<qint64()> clock) { lastClick().clock = std::move(clock); }

}  // namespace quvo::app
