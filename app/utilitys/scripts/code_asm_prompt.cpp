/*
 * Filters a fixed word list against the text typed left of the cursor and works out the geometry
 * of the list that shows the result. completionFragment cuts the typed run out of the line,
 * completeQuvoasm tests it against the candidates of quvoasmPrompts, and promptEmphasis finds the
 * part of a candidate to stress. The candidate list is the only state; sizes and scroll offsets
 * follow from the arguments alone.
 */
#include "utilitys/scripts/code_asm_prompt.h"

#include <QStringList>

#include <algorithm>

#include "utilitys/scripts/quvoasm_language.h"

namespace quvo::app::scripts {

bool CodeAsmPrompt::isSubsequence(const QString& s, const QString& t) {
  qsizetype i = 0;
  for (const QChar c : s) {
    // All of t is matched; this also keeps t.at(i) in range, from the first step on when t is
    // empty.
    if (i == t.size()) break;
    if (c == t.at(i)) ++i;
  }
  return i == t.size();
}

bool CodeAsmPrompt::match(const QString& input) const {
  // This comparison is case-sensitive, so "JMP" no longer offers JMP while "jmp" still does.
  if (word == input) return false;
  return isSubsequence(word.toLower(), input.toLower());
}

const std::vector<CodeAsmPrompt>& quvoasmPrompts() {
  static const std::vector<CodeAsmPrompt> prompts = [] {
    const LangQuvoasm& lang = LangQuvoasm::get();
    std::vector<CodeAsmPrompt> out;
    auto add = [&out](const QString& words, const char* kind) {
      for (const QString& w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(CodeAsmPrompt{w, QString::fromLatin1(kind)});
    };
    add(lang.keyword, "instr");
    add(lang.builtIn, "reg");
    for (const QString* words : {&lang.hidKeys, &lang.hidMouse, &lang.hidModifier, &lang.hidMedia}) add(*words, "hid_key");
    return out;
  }();
  return prompts;
}

std::vector<CodeAsmPrompt> completeQuvoasm(const QString& fragment) {
  std::vector<CodeAsmPrompt> out;
  for (const CodeAsmPrompt& p : quvoasmPrompts())
    if (p.match(fragment)) out.push_back(p);
  return out;
}

std::optional<QString> completionFragment(const QString& line, int cursor) {
  // A cursor outside the line is pulled to its nearest end, which keeps at(), left() and mid()
  // within bounds.
  cursor = std::clamp(cursor, 0, static_cast<int>(line.size()));
  int start = cursor;
  auto isFragmentChar = [](QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           c == QLatin1Char('_');
  };
  while (start > 0 && isFragmentChar(line.at(start - 1))) --start;
  if (start == cursor) return std::nullopt;
  if (line.left(cursor).contains(QLatin1Char('"')) && line.mid(cursor).contains(QLatin1Char('"'))) return std::nullopt;
  if (start > 1 && line.at(start - 1) == QLatin1Char('.')) return std::nullopt;
  return line.mid(start, cursor - start);
}

QSize autocompletePreferredSize(std::size_t count) {
  // Five entries give 130 + 2 = 132; from six on the cap holds the height at 152.
  const int height = static_cast<int>(std::min<std::size_t>(count * kPromptItemHeight, 150)) + 2;
  return QSize(250, height);
}

std::optional<int> autoScrollOffset(int selected, const std::function<int(int)>& itemHeight, int offset,
                                    int viewport, int maxExtent) {
  if (maxExtent <= 0 || selected < 0) return std::nullopt;
  int top = 0;
  for (int i = 0; i < selected; ++i) top += itemHeight(i);
  const int bottom = top + itemHeight(selected);
  if (top == bottom) return std::nullopt;
  if (top < offset) return top - 1;
  // With 26-high rows, offset 0 and viewport 150, entry 6 ends at 182, so the list scrolls to 32.
  if (bottom > offset + viewport) return bottom - viewport;
  return std::nullopt;
}

std::optional<std::pair<int, int>> promptEmphasis(const QString& word, const QString& fragment) {
  if (fragment.isEmpty()) return std::nullopt;
  // A candidate can match without a contiguous hit: "jp" finds JMP but has nothing to stress.
  const qsizetype at = word.indexOf(fragment, 0, Qt::CaseInsensitive);
  if (at < 0) return std::nullopt;
  return std::make_pair(static_cast<int>(at), static_cast<int>(fragment.size()));
}

}  // namespace quvo::app::scripts
