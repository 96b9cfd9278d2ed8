// The layout QPainter::drawText(rect, flags, text) makes of a text, kept: drawn again from its
// glyphs alone (no shaping, no line breaking), and its digits replaced in place when the font gives
// every digit the same room there. For a text that changes in a few digits many times a second (a
// live reading), whose drawing is otherwise mostly shaping, line breaking and glyphs that stayed.
#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QPainter;
class QRegion;
class QTextLayout;

namespace quvo::app {

class CachedTextLayout {
 public:
  // Whether drawText's layout of `text` in `font` with `flags` is one this class makes: left to
  // right (Qt::TextForceLeftToRight) in lines aligned left, at any height, with or without word
  // wrap; no mnemonics, expanded tabs, justification, length variants or lines drawn through
  // the text.
  static bool supports(const QString& text, const QFont& font, int flags);

  // `font` as the painter holds it (resolved for its device), `rect` and `flags` as drawText is
  // given them; `supports` must hold.
  CachedTextLayout(const QString& text, const QFont& font, const QRectF& rect, int flags);

  // A glyph as drawn: in `slot` (a digit that can be swapped) or fixed (slot -1).
  struct DrawnGlyph {
    QRawFont font;
    quint32 index;
    QPointF pen;
    QRect ink;  // around its ink, with a margin
    int slot;
  };

  const QString& text() const { return text_; }
  // Whether drawText clips the text to its rectangle (it does not fit).
  bool clips() const { return clip_; }
  // Whether the layout is the one drawText would make now.
  bool madeFor(const QFont& font, const QRectF& rect, int flags) const;
  // Whether a text that differs only in digits can take this layout's place (see replaceDigits).
  bool swapsDigits() const { return !slots_.empty(); }

  // Draws the text with the painter's pen as drawText(rect, flags, text) would, though only the
  // glyphs whose ink may reach `area`: the painter must clip to it (a paint event's region does).
  void draw(QPainter& painter, const QRegion& area) const;

  // Takes `text` when it differs from the text only in digits, each in a place whose digits the
  // layout can swap: answers the rectangle whose pixels change (empty for the same text). Answers
  // nothing, and stays as it was, for a text that needs a layout of its own.
  std::optional<QRect> replaceDigits(const QString& text);

  // Every glyph as drawn now, in drawing order.
  std::vector<DrawnGlyph> glyphs() const;
  // The characters of the text whose digits can be swapped, in the text's order.
  std::vector<int> digitPlaces() const;
  // The glyph that draws digit `d` (0 to 9) in those places, and its font.
  quint32 digitGlyph(int d) const { return digitGlyphs_[d]; }
  const QRawFont& digitFont() const { return runs_[slots_.front().run].font; }

 private:
  struct Run {
    QRawFont font;
    QList<quint32> glyphs;
    QList<QPointF> positions;  // where drawn, the layout's place in the rectangle included
    std::vector<QRect> ink;    // around each glyph's ink, with a margin
  };
  // A digit of the text and its glyph.
  struct Slot {
    int at;  // in the text
    int run;
    int glyph;
  };

  void findSlots(const QString& shown, const QTextLayout& layout, const QPointF& origin);

  QString text_;
  QFont font_;
  QRectF rect_;
  int flags_;
  bool clip_ = false;
  std::vector<Run> runs_;
  std::vector<Slot> slots_;
  std::vector<int> slotAt_;  // for each character of the text, its slot or -1
  std::array<quint32, 10> digitGlyphs_{};
  std::array<QRectF, 10> digitInk_{};  // around each digit's ink from its pen position
};

}  // namespace quvo::app
