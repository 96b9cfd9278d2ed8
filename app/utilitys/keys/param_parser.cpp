/*
 * Turns an argument definition into a name and a list of typed options. parse() cuts the text at
 * the ~, queues the first half as grapheme clusters in Chars, and picks parseOne() for a backslash
 * in front or parseCombined() for a brace. Both take their option from the same queue and leave
 * the first character they do not use for the next round. Errors leave by exception, so a caller
 * gets a complete result or none.
 */
#include "utilitys/keys/param_parser.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <array>
#include <deque>
#include <limits>
#include <string_view>

namespace quvo::app {

namespace {

// The number of backslashes is part of the token: one before u means u8, two mean u16 and three
// u32. The same rows serve the lookups by type.
struct TypeToken {
  std::string_view token;
  ParamType type;
  int bytes;
  const char* name;
};

// The typed arguments; a key group ({...}) is multiKey.
constexpr std::array<TypeToken, 18> kTokens{{
    {"\\u", ParamType::u8, 1, "u8"},
    {"\\s", ParamType::i8, 1, "i8"},
    {"\\\\u", ParamType::u16, 2, "u16"},
    {"\\\\s", ParamType::i16, 2, "i16"},
    {"\\\\\\u", ParamType::u32, 4, "u32"},
    {"\\\\\\s", ParamType::i32, 4, "i32"},
    {"\\m", ParamType::modifierKey, 1, "modifierKey"},
    {"\\g", ParamType::standardKey, 1, "standardKey"},
    {"\\M", ParamType::mouseKey, 1, "mouseKey"},
    {"\\c", ParamType::mediaKey, 1, "mediaKey"},
    {"\\j", ParamType::joysitckKey, 1, "joysitckKey"},
    {"\\a", ParamType::joystickAxis, 1, "joystickAxis"},
    {"\\P", ParamType::password, 1, "password"},
    {"\\S", ParamType::string, 1, "string"},
    {"\\A", ParamType::indicatorLed, 1, "indicatorLed"},
    {"\\L", ParamType::fnLayer, 1, "fnLayer"},
    {"\\U", ParamType::singleSlection, 1, "singleSlection"},
    {"", ParamType::multiSelection, 1, "multiSelection"},  // reached through \U with "="
}};

[[noreturn]] void fail(const QString& message) { throw FormatError(message.toStdString()); }

bool isEscapable(const QString& c) {
  return c.size() == 1 && QStringLiteral("\\{}-=~").contains(c[0]);
}
// A cluster of several UTF-16 units, such as a letter with a combining accent, matches nothing
// here and so counts as plain text.
bool isOneOf(const QString& c, const char* set) {
  return c.size() == 1 && QString::fromLatin1(set).contains(c[0]);
}

// The text as a queue of grapheme clusters.
class Chars {
 public:
  explicit Chars(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
      if (end > start) chars_.push_back(text.mid(start, end - start));
      start = end;
    }
  }
  bool empty() const { return chars_.empty(); }
  std::size_t size() const { return chars_.size(); }
  // The reference holds until the next take(), which removes that element.
  const QString& front() const {
    if (chars_.empty()) throw NoElementError();
    return chars_.front();
  }
  // The character after the front one, or an empty text.
  QString second() const { return chars_.size() > 1 ? chars_[1] : QString(); }
  QString take() {
    QString c = front();
    chars_.pop_front();
    return c;
  }

 private:
  std::deque<QString> chars_;
};

std::size_t graphemeCount(const QString& text) { return Chars(text).size(); }

// Characters up to (not including) the first of `stops`.
QString runUntil(Chars& q, const char* stops) {
  QString out;
  while (!q.empty() && !isOneOf(q.front(), stops)) out += q.take();
  return out;
}

// Reads choices until the next option or the end: -0off-1on gives (off, 0) and (on, 1).
std::vector<std::pair<QString, int>> parseChoices(Chars& q, bool multi) {
  std::vector<std::pair<QString, int>> items;
  while (!q.empty()) {
    if (isOneOf(q.front(), "{}~")) break;
    QString separator;
    if (q.front() == "\\") {
      // A backslash before a letter such as g starts the next option; it stays in the queue for
      // parse().
      if (!isEscapable(q.second())) break;
      q.take();
    }
    separator = q.take();
    // The first separator decides for the whole list: = for a multiple choice, - for a single one.
    if (multi ? separator != "=" : separator == "=") fail("Invalid format: - and = mixed");
    int value = 0;
    // isDigit() also accepts digits of other scripts, for which subtracting '0' would give a wrong
    // value, hence the limit to ASCII. All leading digits belong to the value: -12x is 12 with the
    // label x.
    while (!q.empty() && q.front().size() == 1 && q.front()[0].isDigit() && q.front()[0].unicode() < 128) {
      const int digit = q.take()[0].unicode() - '0';
      // A run of digits past what the value holds is refused, never wrapped into another number.
      if (value > (std::numeric_limits<int>::max() - digit) / 10) fail("Invalid format: choice value too large");
      value = value * 10 + digit;
    }
    QString label;
    while (!q.empty()) {
      const QString& c = q.front();
      if (isOneOf(c, "{}~-=")) break;
      if (c == "\\") {
        if (!isEscapable(q.second())) break;
        q.take();
      }
      label += q.take();
    }
    // A bare -3 is shown as its number, and a separator with nothing after it becomes the value 0
    // labelled 0.
    if (label.isEmpty()) label = QString::number(value);
    items.emplace_back(label, value);
  }
  return items;
}

ParamOption parseOne(Chars& q) {
  QString token;
  // Backslashes gather in token until another character ends it, so the type letter is always the
  // last character.
  while (true) {
    if (q.empty()) fail("Invalid format: no char after \\");
    const QString c = q.take();
    token += c;
    if (c != "\\") break;
  }
  const TypeToken* found = nullptr;
  for (const TypeToken& t : kTokens) {
    if (!t.token.empty() && token == QLatin1String(t.token.data(), qsizetype(t.token.size()))) found = &t;
  }
  if (found == nullptr) fail("Invalid format: unknown type " + token);
  ParamOption option;
  option.type = found->type;
  option.name = runUntil(q, "{}-=~\\");
  if (found->type == ParamType::singleSlection) {
    const QString& first = q.front();  // nothing left: NoElementError
    // The separator is only looked at here; parseChoices() must still find it in front.
    if (first != "-" && first != "=") fail("Invalid format: no - or = in custom type");
    const bool multi = first == "=";
    if (multi) option.type = ParamType::multiSelection;
    option.items = parseChoices(q, multi);
  } else {
    // The type token without its backslashes.
    QString bare = token;
    bare.remove('\\');
    option.items = {{bare, 0}};
  }
  return option;
}

// {\g\m}combo gives the items g and m, in that order, and the name combo. Empty braces are
// accepted and give no items.
ParamOption parseCombined(Chars& q) {
  if (q.empty() || q.front() != "{") fail("Invalid format: no {");
  q.take();
  ParamOption option;
  option.type = ParamType::multiKey;
  while (true) {
    if (q.empty()) fail("Invalid format: unclosed {");
    const QString c = q.take();
    if (c == "}") break;
    if (c == "\\") {
      if (q.empty()) fail("Invalid format: no valid char after \\ in combined");
      const QString letter = q.take();
      if (letter != "g" && letter != "m") fail("Invalid format: no valid char after \\ in combined");
      option.items.emplace_back(letter, 0);
    } else if (c == "g" || c == "m") {
      fail("Invalid format: no \\ in combined");
    } else {
      fail("Invalid format: unknown type in combined");
    }
  }
  // Unlike a name read by parseOne(), this one may contain =.
  option.name = runUntil(q, "\\{}~-");
  return option;
}

}  // namespace

QString toString(ParamType type) {
  for (const TypeToken& t : kTokens) {
    if (t.type == type) return QStringLiteral("ParamType.") + QLatin1String(t.name);
  }
  return QStringLiteral("ParamType.multiKey");
}

int byteWidth(ParamType type) {
  for (const TypeToken& t : kTokens) {
    if (t.type == type) return t.bytes;
  }
  // A key group has no row in kTokens and gives 0; its size has to come from the number of its
  // items.
  return 0;
}

// An empty definition gives an empty result, while any other needs exactly one ~. A definition
// such as ~name is valid and has no options.
ParamParseResult ParamParser::parse(const QString& definition) {
  ParamParseResult result;
  if (definition.isEmpty()) return result;
  const QStringList parts = definition.split('~');
  if (parts.size() != 2) fail("Invalid format: only one ~ in arg is allowed: " + definition);
  result.name = parts[1];
  const std::size_t total = graphemeCount(definition);
  Chars q(parts[0]);
  while (!q.empty()) {
    // c refers into the queue, so it must not be read once parseOne() or parseCombined() has taken
    // characters.
    const QString& c = q.front();
    if (c == "\\") {
      result.options.push_back(parseOne(q));
    } else if (c == "{") {
      result.options.push_back(parseCombined(q));
    } else {
      fail("Invalid format: first char is not \\ or { at " + QString::number(total - q.size()) + ": " + c);
    }
  }
  return result;
}

}  // namespace quvo::app
