/*
 * Colours assembler text in a QScintilla editor. The style numbers are the token values, and the
 * colours are worked out for the current paper, so a theme change goes through showInTheme, which
 * sets the paper and then recolours the styles. Styling runs line by line: the highlighter returns
 * spans in QString positions, which are turned into the UTF-8 byte counts Scintilla works with.
 * Whether a comment is still open passes from one line to the next through Scintilla's line state.
 */
#include "widgets/assets_config/scripts/quvoasm_lexer.h"

#include <Qsci/qsciscintilla.h>

#include <QFontDatabase>

#include "themes_apply.h"

#include <algorithm>
#include <vector>

#include "utilitys/fonts/font_families.h"
#include "utilitys/scripts/quvoasm_language.h"

namespace quvo::app::scripts {

namespace {
QColor argb(std::uint32_t value) { return QColor::fromRgba(value); }
}  // namespace

QuvoasmLexer::QuvoasmLexer(QObject* parent) : QsciLexerCustom(parent), paper_(argb(kQuvoasmPaper)) {}

const char* QuvoasmLexer::language() const { return "quvoasm"; }

QString QuvoasmLexer::description(int style) const {
  // The order must follow the values of QuvoasmToken, which serve as the index. QScintilla takes
  // the empty string returned for other numbers as a style that does not exist.
  static const char* const names[kQuvoasmTokenCount] = {"plain",  "comment", "doctag", "keyword", "built_in",
                                                        "number", "string",  "symbol", "meta",    "subst"};
  if (style < 0 || style >= kQuvoasmTokenCount) return {};
  return QString::fromLatin1(names[style]);
}

QColor QuvoasmLexer::paperOf(const QPalette& theme) {
  const QColor base = theme.color(QPalette::Base);
  // A dark theme lends its own base colour, for example one of lightness 30; from 128 upwards the
  // fixed light paper is used instead.
  return base.lightness() < 128 ? base : argb(kQuvoasmPaper);
}

QColor QuvoasmLexer::colourOn(int style, const QColor& paper) {
  const auto token = style >= 0 && style < kQuvoasmTokenCount ? static_cast<QuvoasmToken>(style) : QuvoasmToken::plain;
  const QColor light = argb(quvoasmColour(token).argb);
  // Each class keeps at least the contrast it has on the light paper, and reads.
  const double ratio = std::max(kTextContrastAim, contrastRatio(light, argb(kQuvoasmPaper)));
  // With an aim of 4.5, a colour that has a contrast of 7 on the light paper is asked for 7 here,
  // and one that has only 3 is asked for 4.5.
  return readableVariant(light, {paper}, ratio);
}

QColor QuvoasmLexer::defaultColor(int style) const {
  if (style < 0 || style >= kQuvoasmTokenCount) return QsciLexerCustom::defaultColor(style);
  return colourOn(style, paper_);
}

QColor QuvoasmLexer::defaultPaper(int) const { return paper_; }

void QuvoasmLexer::showInTheme(QsciScintilla* editor, const QPalette& theme) {
  // The paper comes first, since the ink and the token colours are computed against it.
  paper_ = paperOf(theme);
  const QColor ink = colourOn(static_cast<int>(QuvoasmToken::plain), paper_);
  setDefaultPaper(paper_);
  setDefaultColor(ink);
  // The styles of the tokens and the default style (the paper past the end of the lines).
  for (int style = 0; style < kQuvoasmTokenCount; ++style) {
    setColor(colourOn(style, paper_), style);
    setPaper(paper_, style);
  }
  setColor(ink, QsciScintillaBase::STYLE_DEFAULT);
  setPaper(paper_, QsciScintillaBase::STYLE_DEFAULT);
  // Without an editor the lexer's own colours are still set; only the caret, selection and margins
  // are left out.
  if (editor == nullptr) return;
  editor->setCaretForegroundColor(ink);
  editor->setSelectionBackgroundColor(theme.color(QPalette::Highlight));
  editor->setSelectionForegroundColor(theme.color(QPalette::HighlightedText));
  editor->setMarginsBackgroundColor(theme.color(QPalette::Window));
  editor->setMarginsForegroundColor(theme.color(QPalette::WindowText));
}

QFont QuvoasmLexer::defaultFont(int style) const {
  QFont font = withCjkFallback(QFontDatabase::systemFont(QFontDatabase::FixedFont));  // comments may be Chinese
  if (style >= 0 && style < kQuvoasmTokenCount) font.setItalic(quvoasmColour(static_cast<QuvoasmToken>(style)).italic);
  return font;
}

void QuvoasmLexer::styleText(int start, int end) {
  QsciScintilla* ed = editor();
  if (ed == nullptr) return;
  int line = static_cast<int>(ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, start));
  const int lastLine = static_cast<int>(ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, end));
  for (; line <= lastLine && line < ed->lines(); ++line) {
    const long lineStart = ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line);
    // A state other than 0 on the line before means that it ended inside a comment. The first line
    // has none before it and starts outside.
    bool inComment = line > 0 && ed->SendScintilla(QsciScintilla::SCI_GETLINESTATE, line - 1) != 0;
    QString text = ed->text(line);
    // Taken before the line ending is cut off, so that the remainder styled at the end covers the
    // ending's bytes too.
    const QByteArray utf8 = text.toUtf8();
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    // UTF-8 offsets of the QString positions.
    std::vector<int> offset(static_cast<std::size_t>(text.size()) + 1, 0);
    // For a text of one ASCII letter, one Chinese character and another letter, the offsets are 0,
    // 1, 4, 5. A surrogate pair is two QChars but four bytes: the high half counts 4 and the low
    // half 0.
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text.at(i);
      int width = c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : 3;
      if (c.isHighSurrogate()) width = 4;
      else if (c.isLowSurrogate()) width = 0;
      offset[static_cast<std::size_t>(i) + 1] = offset[static_cast<std::size_t>(i)] + width;
    }
    const std::vector<QuvoasmSpan> spans = highlightQuvoasmLine(text, inComment);
    startStyling(static_cast<int>(lineStart));
    int at = 0;
    for (const QuvoasmSpan& s : spans) {
      const int from = offset[static_cast<std::size_t>(s.start)];
      const int to = offset[static_cast<std::size_t>(s.start + s.length)];
      // Styling only moves forward from startStyling, so a gap between spans must be filled or the
      // later colours would land too early. This needs spans in rising order without overlap.
      if (from > at) setStyling(from - at, static_cast<int>(QuvoasmToken::plain));
      setStyling(to - from, static_cast<int>(s.token));
      at = to;
    }
    const int rest = static_cast<int>(utf8.size()) - at;
    if (rest > 0) setStyling(rest, static_cast<int>(QuvoasmToken::plain));
    // Saved for the next line, which reads it at the top of its own pass.
    ed->SendScintilla(QsciScintilla::SCI_SETLINESTATE, line, inComment ? 1 : 0);
  }
}

}  // namespace quvo::app::scripts
