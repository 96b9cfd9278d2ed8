#include "utilitys/keys/key_overlays.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "utilitys/fonts/font_families.h"
#include "utilitys/keys/key_style.h"

namespace quvo::app {

namespace {

constexpr int kMarkPixels = 12;
constexpr double kChipOutset = 1;
constexpr int kMarkFloorPixels = 7;

// The marks narrow before they cut: at each size the face as drawn, then ever narrower (the
// family's narrower faces, or the face drawn narrower), so that a word such as "Uncalibrated"
// stays whole on a one-unit cap.
constexpr int kStretches[] = {QFont::Unstretched, QFont::SemiCondensed, QFont::Condensed, QFont::ExtraCondensed};

// The largest font from `start` pixels down, widest face first, whose line of `text` is no wider
// than `box` and no taller; none when even the narrowest face at the floor is too wide.
std::optional<QFont> markFont(const QString& text, int start, QSizeF box) {
  QFont font = overlayFont();
  for (int size = start; size >= kMarkFloorPixels; --size) {
    font.setPixelSize(size);
    for (const int stretch : kStretches) {
      font.setStretch(stretch);
      const QFontMetricsF metrics(font);
      if (metrics.height() > box.height() + 1e-6) break;
      if (metrics.horizontalAdvance(text) <= box.width() + 1e-6) return font;
    }
  }
  return std::nullopt;
}

MarkText fitUncached(const QString& text, QSizeF cell, QSizeF room) {
  MarkText out;
  const int start = std::clamp(int(std::min(cell.width(), cell.height()) * 0.26), kMarkFloorPixels, kMarkPixels);
  if (const std::optional<QFont> font = markFont(text, start, QSizeF(room.width(), 1e9))) {
    out.font = *font;
    out.text = text;
  } else {
    // Too long for the cap even at the floor, narrowest: cut to the room.
    out.font = overlayFont();
    out.font.setPixelSize(kMarkFloorPixels);
    out.font.setStretch(kStretches[std::size(kStretches) - 1]);
    out.text = QFontMetricsF(out.font).elidedText(text, Qt::ElideRight, room.width());
    if (out.text.isEmpty()) out.text = text.left(1);
  }
  const QFontMetricsF metrics(out.font);
  out.size = QSizeF(std::min(metrics.horizontalAdvance(out.text), std::max(room.width(), 0.0)), metrics.height());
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

MarkText TextMark::shownIn(QSizeF box) const {
  // The box is the one markSize gave: the largest font, widest face first, whose line fits it.
  MarkText out;
  const std::optional<QFont> fitting = markFont(text_, kMarkPixels, box);
  out.font = fitting.value_or(overlayFont());
  if (!fitting) {
    out.font.setPixelSize(kMarkFloorPixels);
    out.font.setStretch(kStretches[std::size(kStretches) - 1]);
  }
  const QFontMetricsF metrics(out.font);
  out.text = text_;
  if (metrics.horizontalAdvance(out.text) > box.width() + 1e-6) {
    out.text = metrics.elidedText(text_, Qt::ElideRight, box.width());
    if (out.text.isEmpty()) out.text = text_.left(1);
  }
  out.size = box;
  return out;
}

QString TextMark::shownText(QSizeF box) const { return shownIn(box).text; }

void TextMark::paint(QPainter& painter, const QRectF& rect, const KeyboardTheme&, const KeyCapColors& cap) const {
  const MarkText shown = shownIn(rect.size());
  painter.save();
  if (error_) {
    // The chip reaches a pixel into the cap's margin around the text's room.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cap.errorBack);
    painter.drawRoundedRect(rect.adjusted(-kChipOutset, -kChipOutset, kChipOutset, kChipOutset), 2, 2);
  }
  painter.setFont(shown.font);
  painter.setPen(error_ ? cap.error : cap.ink);
  const Qt::Alignment side = place_ == MarkPlace::bottomLeft ? Qt::AlignLeft : Qt::AlignRight;
  painter.drawText(rect, side | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, shown.text);
  painter.restore();
}

}  // namespace quvo::app
