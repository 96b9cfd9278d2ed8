#include "utilitys/keys/key_overlays.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <vector>

#include "utilitys/fonts/font_families.h"
#include "utilitys/keys/key_style.h"

namespace quvo::app {

namespace {

constexpr int kMarkPixels = 12;
constexpr int kMarkFloorPixels = 7;

MarkText fitUncached(const QString& text, QSizeF cell, QSizeF room) {
  MarkText out;
  out.font = overlayFont();
  const int start = std::clamp(int(std::min(cell.width(), cell.height()) * 0.26), kMarkFloorPixels, kMarkPixels);
  for (int size = start; size >= kMarkFloorPixels; --size) {
    out.font.setPixelSize(size);
    const QFontMetricsF metrics(out.font);
    const double width = metrics.horizontalAdvance(text);
    if (width <= room.width() || size == kMarkFloorPixels) {
      out.text = width <= room.width() ? text : metrics.elidedText(text, Qt::ElideRight, room.width());
      if (out.text.isEmpty()) out.text = text.left(1);
      out.size = QSizeF(std::min(metrics.horizontalAdvance(out.text), std::max(room.width(), 0.0)), metrics.height());
      return out;
    }
  }
  return out;
}

}  // namespace

QFont overlayFont() {
  static const QFont font = [] {
    QFont f;
    if (QFontDatabase::families().contains(QStringLiteral("Visby CF"))) f.setFamily(QStringLiteral("Visby CF"));
    f = withCjkFallback(f);  // the marks of the Chinese texts
    f.setPixelSize(kMarkPixels);
    f.setWeight(QFont::ExtraBold);
    return f;
  }();
  return font;
}

MarkText fitMarkText(const QString& text, QSizeF cell, QSizeF room) {
  // Cells repaint with the same marks and sizes; the fonts' metrics are the cost.
  struct Entry {
    QString text;
    QSizeF cell, room;
    MarkText fit;
  };
  static std::vector<Entry> cache;
  for (const Entry& e : cache) {
    if (e.cell == cell && e.room == room && e.text == text) return e.fit;
  }
  if (cache.size() >= 256) cache.clear();
  cache.push_back(Entry{text, cell, room, fitUncached(text, cell, room)});
  return cache.back().fit;
}

QSizeF TextMark::markSize(QSizeF cell, QSizeF room) const { return fitMarkText(text_, cell, room).size; }

void TextMark::paint(QPainter& painter, const QRectF& rect, const KeyboardTheme&, const KeyCapColors& cap) const {
  // The rectangle is the one markSize gave: the largest font whose line is no taller than it.
  QFont font = overlayFont();
  for (int size = kMarkPixels; size >= kMarkFloorPixels; --size) {
    font.setPixelSize(size);
    if (QFontMetricsF(font).height() <= rect.height() + 1e-6) break;
  }
  const QFontMetricsF metrics(font);
  QString shown = text_;
  if (metrics.horizontalAdvance(shown) > rect.width() + 1e-6) {
    shown = metrics.elidedText(text_, Qt::ElideRight, rect.width());
    if (shown.isEmpty()) shown = text_.left(1);
  }
  painter.save();
  painter.setFont(font);
  painter.setPen(error_ ? cap.error : cap.ink);
  const Qt::Alignment side = place_ == MarkPlace::bottomLeft ? Qt::AlignLeft : Qt::AlignRight;
  painter.drawText(rect, side | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, shown);
  painter.restore();
}

}  // namespace quvo::app
