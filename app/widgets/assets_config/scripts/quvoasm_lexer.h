// The highlighter of script text in QScintilla: language "quvoasm", the token classes of the
// script language as styles with the light theme's colours. Line states carry an open "/*".
#pragma once

#include <Qsci/qscilexercustom.h>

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
};

}  // namespace quvo::app::scripts
