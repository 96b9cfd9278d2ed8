// The script language as the code editor sees it: the word classes of "quvoasm" (mnemonics,
// registers and key labels), the highlighting rules that split a line into tokens, and the light
// colour theme of the token classes. Static data, built on first use.
//
//   bool inComment = false;
//   for (const QuvoasmSpan& s : highlightQuvoasmLine("MOV R1 0x10 ; copy", inComment)) ...
//   // MOV keyword, R1 built_in, 0x10 number, "; copy" comment
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace quvo::app::scripts {

// The token classes the rules and word classes give.
enum class QuvoasmToken { plain, comment, doctag, keyword, builtIn, number, string, symbol, meta, subst };
inline constexpr int kQuvoasmTokenCount = 10;

struct LangQuvoasm {
  QString name;            // "Quvo Assembly"
  QString keywordPattern;  // one word: an optional "*", a letter, word characters, an optional ":"
  // Words separated by single blanks.
  QString keyword, builtIn, hidKeys, hidMouse, hidModifier, hidMedia, label;

  static const LangQuvoasm& get();
};

// One styled run of a line: [start, start + length) in QString positions.
struct QuvoasmSpan {
  int start = 0;
  int length = 0;
  QuvoasmToken token = QuvoasmToken::plain;
  bool operator==(const QuvoasmSpan&) const = default;
};

// The tokens of one line, left to right, without plain runs. `inBlockComment` carries an open
// "/*" from the line before and is left set when this line leaves one open.
std::vector<QuvoasmSpan> highlightQuvoasmLine(const QString& line, bool& inBlockComment);

// The light theme: text colour (ARGB) and whether the class is set in italics. Base text
// 0xFF383A42 on 0xFFFAFAFA.
struct QuvoasmColour {
  std::uint32_t argb;
  bool italic;
};
inline constexpr std::uint32_t kQuvoasmPaper = 0xFFFAFAFA;
QuvoasmColour quvoasmColour(QuvoasmToken token);

}  // namespace quvo::app::scripts
