#include "utilitys/fonts/cached_text_layout.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRegion>
#include <QTextLayout>
#include <QTextOption>
#include <QVarLengthArray>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quvo::app {

namespace {

// drawText's line width for a text that does not wrap.
constexpr qreal kUnbounded = 0x01000000;

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The text drawText lays out: carriage returns and tabs are blanks, a line feed ends the line (a
// blank on a single line).
QString shownText(QString text, int flags) {
  for (QChar& c : text) {
    if (c == u'\r' || c == u'\t' || (c == u'\n' && (flags & Qt::TextSingleLine))) {
      c = u' ';
    } else if (c == u'\n') {
      c = QChar::LineSeparator;
    }
  }
  return text;
}

// drawText's engine: left to right, aligned left (drawText aligns the lines itself).
QTextOption lineOption(int flags) {
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setAlignment(Qt::AlignLeft);
  if (flags & Qt::TextWrapAnywhere) option.setWrapMode(QTextOption::WrapAnywhere);
  return option;
}

// Around the ink of `glyph` from its pen position: drawn at a fraction of a pixel and antialiased,
// it reaches a little past its outline's box. None for a glyph without ink (a blank).
QRectF inkAround(const QRawFont& font, quint32 glyph) {
  const QRectF box = font.boundingRect(glyph);
  return box.isEmpty() ? QRectF() : box.adjusted(-1, -1, 1, 1);
}

QRect inkAt(const QRectF& ink, const QPointF& pen) { return ink.isNull() ? QRect() : ink.translated(pen).toAlignedRect(); }

// Every pair of digits once, each digit beside the next (a de Bruijn sequence of order 2, closed).
QString everyDigitPair() {
  QString out;
  for (char a = '0'; a <= '9'; ++a) {
    out += QLatin1Char(a);
    for (char b = a + 1; b <= '9'; ++b) {
      out += QLatin1Char(a);
      out += QLatin1Char(b);
    }
  }
  return out + out.front();
}

// A text shaped on one line as drawText shapes it: where each character moves the pen to, and
// which glyph draws it.
class ShapedLine {
 public:
  ShapedLine(const QString& text, const QFont& font, int flags) : layout_(text, font) {
    layout_.setTextOption(lineOption(flags));
    layout_.beginLayout();
    line_ = layout_.createLine();
    line_.setLineWidth(kUnbounded);
    layout_.endLayout();
  }
  ShapedLine(const ShapedLine&) = delete;
  ShapedLine& operator=(const ShapedLine&) = delete;

  // From character `at` to the next, kerning with it included.
  qreal advance(int at) const { return line_.cursorToX(at + 1) - line_.cursorToX(at); }
  // The glyphs of the `length` characters from `from`, one for each, or nothing.
  std::optional<QGlyphRun> glyphs(int from, int length) const {
    const QList<QGlyphRun> runs = layout_.glyphRuns(from, length);
    if (runs.size() != 1 || runs.front().glyphIndexes().size() != length ||
        (runs.front().flags() & QGlyphRun::SplitLigature)) {
      return std::nullopt;
    }
    return runs.front();
  }

 private:
  QTextLayout layout_;
  QTextLine line_;
};

void drawGlyphs(QPainter& painter, const QRawFont& font, const quint32* glyphs, const QPointF* positions, int count) {
  if (count == 0) return;
  QGlyphRun run;
  run.setRawFont(font);
  run.setRawData(glyphs, positions, count);
  painter.drawGlyphRun(QPointF(), run);
}

}  // namespace

bool CachedTextLayout::supports(const QString& text, const QFont& font, int flags) {
  if (!(flags & Qt::TextForceLeftToRight)) return false;
  if (flags & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify | Qt::TextJustificationForced | Qt::TextDontPrint))
    return false;
  if ((flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic)) && text.contains(u'&')) return false;
  if ((flags & Qt::TextExpandTabs) && text.contains(u'\t')) return false;
  if (text.contains(QChar(0x9c))) return false;  // length variants
  return !font.underline() && !font.overline() && !font.strikeOut();
}

CachedTextLayout::CachedTextLayout(const QString& text, const QFont& font, const QRectF& rect, int flags)
    : text_(text), font_(font), rect_(rect), flags_(flags), slotAt_(text.size(), -1) {
  const QString shown = shownText(text, flags);
  if (shown.isEmpty()) return;
  QTextLayout layout(shown, font);
  layout.setTextOption(lineOption(flags));
  layout.setCacheEnabled(true);
  const bool wrap = flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
  const qreal lineWidth = wrap ? std::max<qreal>(0, rect.width()) : kUnbounded;
  const qreal leading = QFontMetricsF(font).leading();
  qreal height = -leading, width = 0;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth);
    height += leading;
    height = qCeil(height);  // each line on whole pixels
    line.setPosition(QPointF(0, height));
    height += line.ascent() + line.descent();
    width = std::max(width, line.naturalTextWidth());
    // What lies below the rectangle is not laid out, unless it is drawn outside.
    if (!(flags & Qt::TextDontClip) && height >= rect.height()) break;
  }
  layout.endLayout();

  qreal below = 0;
  if (flags & Qt::AlignBottom) {
    below = rect.height() - height;
  } else if (flags & Qt::AlignVCenter) {
    below = (rect.height() - height) / 2;
  }
  const QPointF origin(rect.x(), rect.y() + below);
  clip_ = !(flags & Qt::TextDontClip) && !rect.contains(QRectF(origin, QSizeF(width, height)));

  const QList<QGlyphRun> runs = layout.glyphRuns();
  for (const QGlyphRun& glyphRun : runs) {
    Run run{glyphRun.rawFont(), glyphRun.glyphIndexes(), glyphRun.positions(), {}};
    run.ink.reserve(run.glyphs.size());
    for (qsizetype i = 0; i < run.glyphs.size(); ++i) {
      run.positions[i] += origin;
      run.ink.push_back(inkAt(inkAround(run.font, run.glyphs[i]), run.positions[i]));
    }
    runs_.push_back(std::move(run));
  }
  findSlots(shown, layout, origin);
}

// A digit can change in place when any digit there gives the same glyph positions: every digit
// has a glyph of its own, all as wide, with no kerning against what stands beside it. That is
// tried on the text itself with each digit in every place (the neighbours' script, and with it
// the font's rules, stay), and with every pair of digits side by side after the same text.
void CachedTextLayout::findSlots(const QString& shown, const QTextLayout& layout, const QPointF& origin) {
  std::vector<Slot> places;
  for (int at = 0; at < shown.size(); ++at) {
    if (!isDigit(shown[at])) continue;
    const QList<QGlyphRun> own = layout.glyphRuns(at, 1);
    if (own.size() != 1 || own.front().glyphIndexes().size() != 1 || (own.front().flags() & QGlyphRun::SplitLigature))
      return;
    const QPointF pen = own.front().positions().front() + origin;
    const quint32 glyph = own.front().glyphIndexes().front();
    std::optional<Slot> found;
    for (int r = 0; r < int(runs_.size()) && !found; ++r) {
      const Run& run = runs_[r];
      if (run.font != own.front().rawFont()) continue;
      for (int g = 0; g < run.glyphs.size(); ++g) {
        const QPointF d = run.positions[g] - pen;
        if (run.glyphs[g] == glyph && std::abs(d.x()) < 1.0 / 128 && std::abs(d.y()) < 1.0 / 128) {
          found = Slot{at, r, g};
          break;
        }
      }
    }
    if (!found || (!places.empty() && runs_[found->run].font != runs_[places.front().run].font)) return;
    places.push_back(*found);
  }
  // Lines broken by the text itself are left to a new layout.
  if (places.empty() || shown.contains(QChar::LineSeparator)) return;
  const QRawFont& font = runs_[places.front().run].font;

  const ShapedLine reference(shown, font_, flags_);
  const int last = int(shown.size()) - 1;
  std::array<std::optional<quint32>, 10> glyphs;
  for (char digit = '0'; digit <= '9'; ++digit) {
    QString tried = shown;
    for (const Slot& slot : places) tried[slot.at] = QLatin1Char(digit);
    const ShapedLine line(tried, font_, flags_);
    for (const Slot& slot : places) {
      if (slot.at > 0 && line.advance(slot.at - 1) != reference.advance(slot.at - 1)) return;
      if (line.advance(slot.at) != reference.advance(slot.at)) return;
      const auto drawn = line.glyphs(slot.at, 1);
      if (!drawn || drawn->rawFont() != font) return;
      auto& known = glyphs[digit - '0'];
      if (known && *known != drawn->glyphIndexes().front()) return;
      known = drawn->glyphIndexes().front();
    }
  }
  const QString pairs = everyDigitPair();
  for (const Slot& slot : places) {
    // Once for each run of digits, at its start.
    if (slot.at == last || !isDigit(shown[slot.at + 1]) || (slot.at > 0 && isDigit(shown[slot.at - 1]))) continue;
    const ShapedLine line(shown.left(slot.at) + pairs, font_, flags_);
    const auto drawn = line.glyphs(slot.at, int(pairs.size()));
    if (!drawn || drawn->rawFont() != font) return;
    for (int i = 0; i < pairs.size(); ++i) {
      if (drawn->glyphIndexes()[i] != *glyphs[pairs[i].unicode() - '0']) return;
      if (i + 1 < pairs.size() && line.advance(slot.at + i) != reference.advance(slot.at)) return;
    }
  }
  for (const Slot& slot : places) {
    if (runs_[slot.run].glyphs[slot.glyph] != *glyphs[shown[slot.at].unicode() - '0']) return;
  }
  for (int d = 0; d < 10; ++d) {
    digitGlyphs_[d] = *glyphs[d];
    digitInk_[d] = inkAround(font, digitGlyphs_[d]);
  }
  slots_ = std::move(places);
  for (int i = 0; i < int(slots_.size()); ++i) slotAt_[slots_[i].at] = i;
}

bool CachedTextLayout::madeFor(const QFont& font, const QRectF& rect, int flags) const {
  return flags == flags_ && rect == rect_ && font == font_;
}

void CachedTextLayout::draw(QPainter& painter, const QRegion& area) const {
  if (clip_) {
    painter.save();
    painter.setClipRect(rect_, Qt::IntersectClip);
  }
  const QRect bounds = area.boundingRect();
  const bool oneRect = area.rectCount() == 1;
  QVarLengthArray<quint32, 32> glyphs;
  QVarLengthArray<QPointF, 32> positions;
  for (const Run& run : runs_) {
    glyphs.clear();
    positions.clear();
    for (qsizetype i = 0; i < run.glyphs.size(); ++i) {
      const QRect& ink = run.ink[i];
      if (!ink.intersects(bounds) || (!oneRect && !area.intersects(ink))) continue;
      glyphs.append(run.glyphs[i]);
      positions.append(run.positions[i]);
    }
    drawGlyphs(painter, run.font, glyphs.constData(), positions.constData(), int(glyphs.size()));
  }
  if (clip_) painter.restore();
}

std::vector<CachedTextLayout::DrawnGlyph> CachedTextLayout::glyphs() const {
  std::vector<DrawnGlyph> out;
  for (int r = 0; r < int(runs_.size()); ++r) {
    const Run& run = runs_[r];
    for (int g = 0; g < run.glyphs.size(); ++g) out.push_back({run.font, run.glyphs[g], run.positions[g], run.ink[g], -1});
  }
  for (int i = 0; i < int(slots_.size()); ++i) {
    int before = 0;
    for (int r = 0; r < slots_[i].run; ++r) before += int(runs_[r].glyphs.size());
    out[before + slots_[i].glyph].slot = i;
  }
  return out;
}

std::vector<int> CachedTextLayout::digitPlaces() const {
  std::vector<int> out;
  for (const Slot& slot : slots_) out.push_back(slot.at);
  return out;
}

std::optional<QRect> CachedTextLayout::replaceDigits(const QString& text) {
  if (text.size() != text_.size()) return std::nullopt;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != text_[i] && (slotAt_[i] < 0 || !isDigit(text[i]))) return std::nullopt;
  }
  QRect changed;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == text_[i]) continue;
    const Slot& slot = slots_[slotAt_[i]];
    Run& run = runs_[slot.run];
    const QPointF pen = run.positions[slot.glyph];
    const int before = text_[i].unicode() - '0', after = text[i].unicode() - '0';
    changed |= inkAt(digitInk_[before], pen) | inkAt(digitInk_[after], pen);
    run.glyphs[slot.glyph] = digitGlyphs_[after];
    run.ink[slot.glyph] = inkAt(digitInk_[after], pen);
  }
  text_ = text;
  return changed;
}

}  // namespace quvo::app
