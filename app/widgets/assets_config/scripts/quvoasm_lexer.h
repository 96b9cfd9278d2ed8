// The highlighter of script text in QScintilla: language "quvoasm", the token classes of the
// script language as styles with the light theme's colours, on the light paper or on the theme's
// (each colour keeps its hue and takes the lightness that reads on the paper). Line states carry an
// open "/*".
#pragma once

#include <Qsci/qscilexercustom.h>

#include <QPalette>

class QsciScintilla;

namespace quvo::app::scripts {

class QuvoasmLexer : public QsciLexerCustom {
  Q_OBJECT

 public:
  explicit QuvoasmLexer(QObject* parent = nullptr);

  const char* language() const override;  // "quvoasm"
  QString description(int style) const override;
  QColor defaultColor(int style) const override;
  QColor defaultPaper(int style) const override;
  QFont defaultFont(int style) const override;
  void styleText(int start, int end) override;

  // The paper the styles are drawn on: the light theme's own, or a dark theme's base.
  static QColor paperOf(const QPalette& theme);
  // The text colour of a style on `paper`.
  static QColor colourOn(int style, const QColor& paper);

  // Shows `editor`, whose lexer this is, in the theme of `theme`: the styles on its paper, the
  // caret, the selection and the margins. Made again on each theme switch (followPalette).
  void showInTheme(QsciScintilla* editor, const QPalette& theme);

 private:
  QColor paper_;
};

}  // namespace quvo::app::scripts
