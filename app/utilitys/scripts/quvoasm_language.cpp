/*
 * Turns script text into coloured runs, one line at a time, and builds the word lists behind it.
 * The language record is filled once from the instruction, register and key tables; the
 * highlighter's rules then derive their lower-case word sets from that record. For a line, the
 * highlighter repeatedly finds the next token opening, classifies the words in the gap before it,
 * then consumes the token. Open block comments are the one thing carried between lines, in the
 * caller's flag, so lines must be fed from top to bottom.
 */
#include "utilitys/scripts/quvoasm_language.h"

#include <QRegularExpression>
#include <QSet>

#include <array>
#include <optional>

#include "utilitys/scripts/hid_keys.h"
#include "utilitys/scripts/instructions.h"
#include "utilitys/scripts/registers.h"

namespace quvo::app::scripts {

namespace {

// The map iterates by ascending key, so the words come out in code order; the codes themselves are
// dropped.
QString joined(const std::map<int, QString>& labels) {
  QStringList words;
  for (const auto& [value, label] : labels) words.push_back(label);
  return words.join(QLatin1Char(' '));
}

LangQuvoasm buildLanguage() {
  LangQuvoasm lang;
  lang.name = QStringLiteral("Quvo Assembly");
  lang.keywordPattern = QStringLiteral("\\*?[a-zA-Z]\\w*:?");
  QStringList mnemonics;
  // The row with opcode 0 stays out of this list; Rules adds "end" back for highlighting.
  for (const InstrInfo& row : Instructions::instrs())
    if (row.opcode != 0) mnemonics.push_back(row.name);
  lang.keyword = mnemonics.join(QLatin1Char(' '));
  QStringList registers;
  for (const RegisterInfo& reg : Registers::regs()) {
    // Skipping a register here also leaves it uncoloured, because the highlighter takes its
    // register set from builtIn. Registers::getRegisterInfo still finds both names.
    if (reg.name == QLatin1String("CFG_ADDR") || reg.name == QLatin1String("HE_KEY_LV")) continue;
    QString name = reg.name;
    // Changes only the final letter, so *R0_16B is listed as *R0_16b. Both spellings still work:
    // register lookup upper-cases the name and the highlighter lower-cases the word.
    if (name.endsWith(QLatin1String("_16B")) || name.endsWith(QLatin1String("_32B"))) name.back() = QLatin1Char('b');
    registers.push_back(name);
  }
  lang.builtIn = registers.join(QLatin1Char(' '));
  lang.hidKeys = joined(HIDKeys::key2Label());
  lang.hidMouse = QStringLiteral("hidmouse_0 hidmouse_1 hidmouse_2 hidmouse_3 hidmouse_4");
  lang.hidModifier = joined(HIDKeys::modifier2Label());
  lang.hidMedia = joined(HIDKeys::media2Label());
  return lang;
}

QSet<QString> lowerWords(const QString& words) {
  QSet<QString> set;
  for (const QString& w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) set.insert(w.toLower());
  return set;
}

constexpr auto kCi = QRegularExpression::CaseInsensitiveOption;

// The rules that open a token, in their order of precedence at one position.
enum class Rule { blockComment, lineComment, semicolonComment, number, binary, dollarOctal, string, label, directive, subst };

// For comments, strings and directives the length covers just the opening characters, and
// highlightQuvoasmLine finds the end itself. For the other rules it is the whole token.
struct RuleMatch {
  Rule rule;
  int start;
  int length;  // of the opening match
};

struct Rules {
  // The array order is the precedence order, since next() keeps the earlier entry on a tie;
  // reordering entries can change the colours. The \b in the number pattern keeps the 1 of R1 from
  // reading as a number, while a minus directly before a number belongs to it.
  std::array<std::pair<Rule, QRegularExpression>, 10> begin{{
      {Rule::blockComment, QRegularExpression(QStringLiteral("/\\*"))},
      {Rule::lineComment, QRegularExpression(QStringLiteral("//"))},
      {Rule::semicolonComment, QRegularExpression(QStringLiteral(";"))},
      {Rule::number, QRegularExpression(
                         QStringLiteral("(-?)(\\b0[xX][a-fA-F0-9]+|(\\b\\d+(\\.\\d*)?|\\.\\d+)([eE][-+]?\\d+)?)"), kCi)},
      {Rule::binary, QRegularExpression(QStringLiteral("\\b(0b[01]+)"), kCi)},
      {Rule::dollarOctal, QRegularExpression(QStringLiteral("\\b(\\$[a-zA-Z0-9]+|0o[0-7]+)"), kCi)},
      {Rule::string, QRegularExpression(QStringLiteral("\""))},
      {Rule::label, QRegularExpression(QStringLiteral("^[A-Za-z0-9_.$]+:"), kCi)},
      {Rule::directive, QRegularExpression(QStringLiteral("#"))},
      {Rule::subst, QRegularExpression(QStringLiteral("@[0-9]+"))},
  }};
  QRegularExpression word{LangQuvoasm::get().keywordPattern, kCi};
  QRegularExpression doctag{QStringLiteral("(TODO|FIXME|NOTE|BUG|OPTIMIZE|HACK|XXX):"), kCi};
  // A backslash takes the following character with it as a two-character match, so a match of
  // length 1 can only be an unescaped quote.
  QRegularExpression escapeOrQuote{QStringLiteral("\\\\[\\s\\S]|\"")};
  // Every mnemonic reads as one, END too (the completion's keyword list leaves END out).
  QSet<QString> keywords = lowerWords(LangQuvoasm::get().keyword) + QSet<QString>{QStringLiteral("end")};
  QSet<QString> builtIns = lowerWords(LangQuvoasm::get().builtIn);

  static const Rules& get() {
    static const Rules rules;
    return rules;
  }

  // The leftmost opening match at or after `from`; ties go to the earlier rule.
  std::optional<RuleMatch> next(const QString& line, int from) const {
    std::optional<RuleMatch> best;
    for (const auto& [rule, re] : begin) {
      // Matching the whole line from an offset, not a cut-off tail, keeps ^ tied to column 0 and
      // lets \b see the character before `from`. On a tail, the label rule could fire in the
      // middle of a line.
      const QRegularExpressionMatch m = re.match(line, from);
      // Empty matches are ignored, so a returned match covers at least one character and the
      // caller's position moves forward.
      if (!m.hasMatch() || m.capturedLength() == 0) continue;
      const int start = static_cast<int>(m.capturedStart());
      if (!best || start < best->start) best = RuleMatch{rule, start, static_cast<int>(m.capturedLength())};
    }
    return best;
  }
};

// Dropping empty runs here lets callers pass gaps unchecked, such as the one before a doc tag that
// opens a comment run.
void addSpan(std::vector<QuvoasmSpan>& out, int start, int length, QuvoasmToken token) {
  if (length > 0) out.push_back(QuvoasmSpan{start, length, token});
}

// A comment run with its doc tags picked out.
void addComment(std::vector<QuvoasmSpan>& out, const QString& line, int start, int end) {
  const Rules& rules = Rules::get();
  int at = start;
  auto it = rules.doctag.globalMatch(line.left(end), start);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    addSpan(out, at, static_cast<int>(m.capturedStart()) - at, QuvoasmToken::comment);
    addSpan(out, static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), QuvoasmToken::doctag);
    at = static_cast<int>(m.capturedEnd());
  }
  addSpan(out, at, end - at, QuvoasmToken::comment);
}

// Words of a run outside every rule: mnemonics and registers get their classes.
void addWords(std::vector<QuvoasmSpan>& out, const QString& line, int start, int end) {
  const Rules& rules = Rules::get();
  // The pattern takes a trailing colon into the word, so an indented "mov:" is looked up with its
  // colon, matches no mnemonic and stays plain.
  auto it = rules.word.globalMatch(line.left(end), start);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const QString word = m.captured(0).toLower();
    // The check below also looks at the character in front of the gap: in "5mov" the number rule
    // takes the 5, and "mov" is then rejected because a digit precedes it.
    const int s = static_cast<int>(m.capturedStart());
    // A word only starts where no word character stands before it.
    if (s > 0 && (line.at(s - 1).isLetterOrNumber() || line.at(s - 1) == QLatin1Char('_'))) continue;
    // Mnemonics win over registers if a word is in both sets; a word in neither gets no span and
    // so keeps the base colour.
    if (rules.keywords.contains(word)) addSpan(out, s, static_cast<int>(m.capturedLength()), QuvoasmToken::keyword);
    else if (rules.builtIns.contains(word)) addSpan(out, s, static_cast<int>(m.capturedLength()), QuvoasmToken::builtIn);
  }
}

}  // namespace

const LangQuvoasm& LangQuvoasm::get() {
  static const LangQuvoasm lang = buildLanguage();
  return lang;
}

std::vector<QuvoasmSpan> highlightQuvoasmLine(const QString& line, bool& inBlockComment) {
  const Rules& rules = Rules::get();
  const int n = static_cast<int>(line.size());
  std::vector<QuvoasmSpan> out;
  int pos = 0;
  if (inBlockComment) {
    const int close = static_cast<int>(line.indexOf(QLatin1String("*/")));
    // Without a closing mark the whole line is comment, and the flag stays set for the next line.
    if (close < 0) {
      addComment(out, line, 0, n);
      return out;
    }
    addComment(out, line, 0, close + 2);
    inBlockComment = false;
    pos = close + 2;
  }
  while (pos < n) {
    const std::optional<RuleMatch> m = rules.next(line, pos);
    const int gapEnd = m ? m->start : n;
    addWords(out, line, pos, gapEnd);
    if (!m) break;
    const int start = m->start;
    switch (m->rule) {
      case Rule::blockComment: {
        const int close = static_cast<int>(line.indexOf(QLatin1String("*/"), start + 2));
        if (close < 0) {
          addComment(out, line, start, n);
          inBlockComment = true;
          return out;
        }
        addComment(out, line, start, close + 2);
        pos = close + 2;
        break;
      }
      case Rule::lineComment:
      case Rule::semicolonComment:
        addComment(out, line, start, n);
        return out;
      case Rule::directive:
        // A directive takes the rest of the line, including a semicolon or quote after the #.
        addSpan(out, start, n - start, QuvoasmToken::meta);
        return out;
      case Rule::string: {
        int end = n;  // a line break ends an unterminated string
        // In "a\"b" with its outer quotes, the escape at 2 is passed over as a pair and the quote
        // at 5 closes the string, so the span is [0, 6).
        auto it = rules.escapeOrQuote.globalMatch(line, start + 1);
        while (it.hasNext()) {
          const QRegularExpressionMatch e = it.next();
          if (e.capturedLength() == 1) {
            end = static_cast<int>(e.capturedEnd());
            break;
          }
        }
        addSpan(out, start, end - start, QuvoasmToken::string);
        pos = end;
        break;
      }
      case Rule::number:
      case Rule::binary:
      case Rule::dollarOctal:
        addSpan(out, start, m->length, QuvoasmToken::number);
        pos = start + m->length;
        break;
      case Rule::label:
        addSpan(out, start, m->length, QuvoasmToken::symbol);
        pos = start + m->length;
        break;
      case Rule::subst:
        addSpan(out, start, m->length, QuvoasmToken::subst);
        pos = start + m->length;
        break;
    }
  }
  return out;
}

QuvoasmColour quvoasmColour(QuvoasmToken token) {
  switch (token) {
    case QuvoasmToken::plain: return {0xFF383A42, false};
    case QuvoasmToken::comment: return {0xFFA0A1A7, true};
    case QuvoasmToken::doctag:
    case QuvoasmToken::keyword: return {0xFFA626A4, false};
    case QuvoasmToken::builtIn: return {0xFFC18401, false};
    case QuvoasmToken::number: return {0xFF986801, false};
    case QuvoasmToken::string: return {0xFF50A14F, false};
    case QuvoasmToken::symbol:
    case QuvoasmToken::meta: return {0xFF4078F2, false};
    case QuvoasmToken::subst: return {0xFFE45649, false};
  }
  // Reached only for a value outside the enumerators; it falls back to the plain colour. Leaving
  // out a default case lets compilers warn when a new token class has no colour.
  return {0xFF383A42, false};
}

}  // namespace quvo::app::scripts
