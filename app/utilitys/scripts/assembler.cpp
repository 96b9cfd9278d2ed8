#include "utilitys/scripts/assembler.h"

#include <functional>
#include <queue>
#include <set>
#include <unordered_map>

#include "utilitys/scripts/gbk_codec.h"
#include "utilitys/scripts/hid_keys.h"
#include "utilitys/scripts/script_context.h"
#include "utilitys/scripts/script_log.h"

namespace quvo::app::scripts {

namespace {

bool isNameStart(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}
bool isNameChar(QChar c) { return isNameStart(c) || (c.unicode() >= '0' && c.unicode() <= '9'); }

int digitValue(QChar c, int base) {
  const char16_t u = c.unicode();
  int d = -1;
  if (u >= '0' && u <= '9') d = u - '0';
  else if (u >= 'a' && u <= 'f') d = u - 'a' + 10;
  else if (u >= 'A' && u <= 'F') d = u - 'A' + 10;
  return d < base ? d : -1;
}

// A word of a numbers-form data block: 0x hexadecimal, 0b binary, or signed decimal. Values keep
// their low 64 bits; only the low 8 reach the image.
std::optional<std::int64_t> parseDbNumber(QStringView word) {
  int base = 10;
  qsizetype i = 0;
  bool negative = false;
  if (word.startsWith(QLatin1String("0x"))) {
    base = 16;
    i = 2;
  } else if (word.startsWith(QLatin1String("0b"))) {
    base = 2;
    i = 2;
  } else if (!word.isEmpty() && (word[0] == u'+' || word[0] == u'-')) {
    negative = word[0] == u'-';
    i = 1;
  }
  if (i >= word.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < word.size(); ++i) {
    const int d = digitValue(word[i], base);
    if (d < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  return static_cast<std::int64_t>(negative ? ~value + 1 : value);
}

// The text of a string-form block into bytes; nothing when the text is malformed.
std::optional<DbValues> stringBytes(QStringView text, AssemblyDefineBytesType type) {
  DbValues out;
  qsizetype runStart = 0;  // GBK text is encoded a run at a time
  auto flushRun = [&](qsizetype end) {
    if (type == AssemblyDefineBytesType::gbk) appendGbk(out, text.mid(runStart, end - runStart));
  };
  auto character = [&](QChar c) -> bool {
    switch (type) {
      case AssemblyDefineBytesType::utf16:
        out.push_back(c.unicode() & 0xFF);
        out.push_back(c.unicode() >> 8);
        return true;
      case AssemblyDefineBytesType::hidStr: {
        const std::optional<int> usage = KeyCodes::ascii2HidKey(c);
        if (!usage) return false;
        out.push_back(*usage);
        return true;
      }
      default: return true;  // GBK: part of the current run
    }
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'\\') {
      if (!character(text[i])) return std::nullopt;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == u'\\') {
      // An escaped backslash is the character itself.
      if (type == AssemblyDefineBytesType::gbk) {
        flushRun(i);
        runStart = i + 1;  // the second backslash starts the next run
      } else if (!character(u'\\')) {
        return std::nullopt;
      }
      ++i;
      continue;
    }
    const int high = i + 2 < text.size() ? digitValue(text[i + 1], 16) : -1;
    const int low = high >= 0 ? digitValue(text[i + 2], 16) : -1;
    if (low < 0) return std::nullopt;
    flushRun(i);
    out.push_back(high * 16 + low);
    i += 2;
    runStart = i + 1;
  }
  flushRun(text.size());
  return out;
}

bool skippedLine(const QString& line) {
  qsizetype i = 0;
  while (i < line.size() && line[i].isSpace()) ++i;
  const QStringView rest = QStringView(line).mid(i);
  return rest.isEmpty() || rest.startsWith(u';') || rest.startsWith(QLatin1String("//"));
}

enum class LineKind { skipped, label, data, code };

struct Line {
  LineKind kind = LineKind::skipped;
  QString text;      // preprocessed
  int length = -1;   // pass 1: the instruction's length, -1 when it has none
};

// Where the device goes: the target the instruction's bytes give. A number is stored as written,
// in its operand's width, so `SJMP 128` is the byte 0x80, a jump 128 bytes back, and `AJMP 0x100`
// the byte 0, the start of its page.
std::optional<std::int64_t> storedTarget(const Instr& instr, std::int64_t pc) {
  const std::optional<Bytes> bytes = instr.toBytes();
  if (!bytes) return std::nullopt;
  const std::optional<Instr> stored = Instr::fromBytes(*bytes);
  return stored ? stored->getJumpAddr(pc) : std::nullopt;
}

const QString kMiddle = QStringLiteral("Jump to an invalid address(middle of an instruction)");
const QString kOutOfRange = QStringLiteral("Jump to an invalid address(out of range)");

}  // namespace

QString toString(AssemblyDefineBytesType type) {
  static const char* const names[] = {"hex", "gbk", "utf16", "hidStr"};
  return QStringLiteral("AssemblyDefineBytesType.") + QLatin1String(names[static_cast<int>(type)]);
}

QString toString(EditorOverlayMessageLevel) { return QStringLiteral("EditorOverlayMessageLevel.error"); }

QString EditorOverlayMessage::toString() const {
  return QStringLiteral("EditorOverlayMessage(lineIndex: %1, lineText: %2, message: %3, level: %4)")
      .arg(lineIndex)
      .arg(lineText, message, scripts::toString(level));
}

Bytes AssembleResult::code() const {
  Bytes out;
  for (const Instr& instr : instrs) {
    const Bytes bytes = instr.toBytes().value_or(Bytes{});
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

std::vector<DbValues> AssembleResult::blocks() const {
  std::vector<DbValues> out;
  out.reserve(dbs.size());
  for (const AssemblyDefineBytes& db : dbs) out.push_back(db.bytes);
  return out;
}

QString Assembler::preprocessLine(const QString& line) {
  QString out;
  if (!line.contains(QLatin1Char('\t')) && !line.contains(QLatin1Char(';')) && !line.contains(QLatin1String("//"))) {
    out = line;
  } else {
    out.reserve(line.size());
    bool escaped = false;
    bool inString = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
      const QChar c = line[i];
      if (escaped) {
        out += c;
        escaped = false;
      } else if (c == u'\\') {
        out += c;
        escaped = true;
      } else if (c == u'"') {
        out += c;
        inString = !inString;
      } else if (!inString && c == u'\t') {
        out += QLatin1Char(' ');
      } else if (!inString && (c == u';' || (c == u'/' && i + 1 < line.size() && line[i + 1] == u'/'))) {
        break;
      } else {
        out += c;
      }
    }
  }
  qsizetype end = out.size();
  while (end > 0 && out[end - 1].isSpace()) --end;
  out.truncate(end);
  return out;
}

std::optional<std::pair<QString, std::optional<AssemblyDefineBytes>>> Assembler::parseLabelOrDb(int lineIndex,
                                                                                                const QString& line) {
  qsizetype i = 0;
  while (i < line.size() && line[i].isSpace()) ++i;
  if (i >= line.size() || line[i] != u'.') return std::nullopt;
  const qsizetype nameStart = ++i;
  if (i >= line.size() || !isNameStart(line[i])) return std::nullopt;
  while (i < line.size() && isNameChar(line[i])) ++i;
  if (i >= line.size() || line[i] != u':') return std::nullopt;
  const QString name = line.mid(nameStart, i - nameStart);
  const QString rest = line.mid(i + 1).trimmed();
  if (rest.isEmpty()) return std::make_pair(name, std::optional<AssemblyDefineBytes>());

  std::optional<AssemblyDefineBytesType> form;
  qsizetype open = 0;
  if (rest.startsWith(u'"')) {
    form = AssemblyDefineBytesType::gbk;
  } else if (rest.startsWith(QLatin1String("u\""))) {
    form = AssemblyDefineBytesType::utf16;
    open = 1;
  } else if (rest.startsWith(QLatin1String("h\""))) {
    form = AssemblyDefineBytesType::hidStr;
    open = 1;
  }
  std::optional<DbValues> bytes;
  if (form && rest.size() >= 2 && rest.endsWith(u'"') && rest.size() - 1 != open) {
    bytes = stringBytes(QStringView(rest).mid(open + 1, rest.size() - open - 2), *form);
  } else {
    form = AssemblyDefineBytesType::hex;
    DbValues values;
    for (qsizetype at = 0; at < rest.size();) {
      if (rest[at].isSpace()) {
        ++at;
        continue;
      }
      qsizetype end = at;
      while (end < rest.size() && !rest[end].isSpace()) ++end;
      const auto value = parseDbNumber(QStringView(rest).mid(at, end - at));
      if (!value) return std::nullopt;
      values.push_back(*value);
      at = end;
    }
    bytes = std::move(values);
  }
  if (!bytes) return std::nullopt;
  return std::make_pair(name, std::optional<AssemblyDefineBytes>(AssemblyDefineBytes{lineIndex, name, *form, *bytes}));
}

AssembleResult Assembler::assemble(const QStringList& lines) {
  return assemble(lines, ScriptContext::get().slotSize.value_or(0));
}

AssembleResult Assembler::assemble(const QStringList& lines, std::int64_t slotSize) {
  AssembleResult result;
  const int count = static_cast<int>(lines.size());
  auto message = [&](int line, const QString& text) {
    result.messages.push_back(EditorOverlayMessage{line, lines[line], text, EditorOverlayMessageLevel::error});
  };

  // Pass 1: labels and sizes.
  std::vector<Line> info(static_cast<std::size_t>(count));
  Labels& labels = result.labels;
  std::unordered_map<std::int64_t, int> firstLabelLine;  // address -> line of its first label
  std::int64_t a = 0;
  std::int64_t dataUsed = 0;
  for (int i = 0; i < count; ++i) {
    Line& line = info[static_cast<std::size_t>(i)];
    if (skippedLine(lines[i])) continue;
    line.text = preprocessLine(lines[i]);
    if (line.text.isEmpty()) continue;
    auto labelOrDb = parseLabelOrDb(i, line.text);
    if (!labelOrDb) {
      line.kind = LineKind::code;
      try {
        if (auto instr = Instr::fromString(line.text, true)) {
          line.length = instr->length();
          a += line.length;
        }
      } catch (const ScriptError&) {
      }
      continue;
    }
    auto& [name, block] = *labelOrDb;
    line.kind = block ? LineKind::data : LineKind::label;
    if (labels.contains(name)) {
      message(i, QStringLiteral("Label .") + name + QStringLiteral(" already defined"));
      continue;
    }
    std::int64_t address = a;
    if (block) {
      dataUsed += static_cast<std::int64_t>(block->bytes.size()) + 1;
      address = slotSize - 5 - dataUsed;
      qCDebug(lcScripts).noquote() << name << "(" << address << "," << i << ")";
      if (block->bytes.size() > std::size_t(kMaxDataBlockBytes))
        message(i, QStringLiteral("Data block too long: %1 bytes, max %2").arg(block->bytes.size()).arg(kMaxDataBlockBytes));
      result.dbs.push_back(std::move(*block));
      if (result.dbs.size() > std::size_t(kMaxDataBlocks))
        message(i, QStringLiteral("Too many data blocks, max %1").arg(kMaxDataBlocks));
    }
    labels.insert(name, {address, i});
    firstLabelLine.emplace(address, i);
  }

  // Pass 2: instructions, messages and jumps. Every jump's target must be where a line starts,
  // whether it was written as a label or as a number: a number is stored as written (the raw
  // listing of any image reads back into the same bytes), but a jump into an instruction or past
  // the code keeps its message, so the program is never accepted as it stands. The target checked
  // is the one the stored bytes give, where the device goes.
  struct Pending {
    std::int64_t target = 0;
    int line = 0;
    bool operator>(const Pending& other) const { return target > other.target; }
  };
  std::priority_queue<Pending, std::vector<Pending>, std::greater<>> forward;
  std::vector<int> lineAt;  // address -> the last line that started there (-1: none)
  auto checkForwardJump = [&](std::int64_t address, int line) {
    while (!forward.empty() && forward.top().target <= address) {
      const Pending jump = forward.top();
      forward.pop();
      if (jump.target == address) result.jumps.push_back(AssemblyJump{jump.line, line});
      else message(jump.line, kMiddle);
    }
  };
  result.lineIndex2AsmAddr.resize(static_cast<std::size_t>(count));
  a = 0;
  for (int i = 0; i < count; ++i) {
    const Line& line = info[static_cast<std::size_t>(i)];
    result.lineIndex2AsmAddr[static_cast<std::size_t>(i)] = a;
    if (lineAt.size() <= std::size_t(a)) lineAt.resize(static_cast<std::size_t>(a) + 1, -1);
    lineAt[static_cast<std::size_t>(a)] = i;
    if (line.kind == LineKind::skipped) continue;
    if (line.kind != LineKind::code) {
      // A label or data-block line is no instruction; it only meets the forward jumps.
      checkForwardJump(a, i);
      continue;
    }
    std::optional<Instr> instr;
    try {
      instr = Instr::fromString(line.text, false, &result.labels, a);
    } catch (const ScriptError& e) {
      message(i, e.text());
      checkForwardJump(a, i);
      if (line.length > 0) a += line.length;
      continue;
    }
    if (!instr) continue;
    instr->addr = i;
    checkForwardJump(a, i);
    const std::optional<std::int64_t> target = storedTarget(*instr, a);
    if (target && a < *target) {
      forward.push(Pending{*target, i});
    } else if (target) {
      const bool lineStart = *target >= 0 && std::size_t(*target) < lineAt.size() && lineAt[std::size_t(*target)] >= 0;
      if (!lineStart) {
        message(i, kMiddle);
      } else {
        auto label = firstLabelLine.find(*target);
        result.jumps.push_back(
            AssemblyJump{i, label != firstLabelLine.end() ? label->second : lineAt[std::size_t(*target)]});
      }
    }
    a += instr->length();
    result.instrs.push_back(std::move(*instr));
  }
  // The targets no later label or instruction met. One where the count stopped is reached when a
  // line starts there (a blank or comment line after the last instruction: the jump points at the
  // first of them); one inside the last instruction was passed; the rest were never reached.
  int endLine = -1;
  for (int i = count - 1; i >= 0 && result.lineIndex2AsmAddr[static_cast<std::size_t>(i)] == a; --i) endLine = i;
  std::vector<int> unreached;
  for (; !forward.empty(); forward.pop()) {
    const Pending& jump = forward.top();
    if (jump.target == a && endLine >= 0) result.jumps.push_back(AssemblyJump{jump.line, endLine});
    else if (jump.target < a) message(jump.line, kMiddle);
    else unreached.push_back(jump.line);
  }
  for (int line : unreached) message(line, kOutOfRange);
  return result;
}

std::pair<std::vector<Instr>, std::vector<DbValues>> Assembler::parseBytes(MemoryStream& image) {
  // The code runs to its first END, and on past an END that a jump read so far goes beyond, to the
  // code after it (a subroutine behind the main program's END): when the jump lands on the byte
  // after the END, or an instruction follows the END at once. The zero fill after the code is END
  // bytes as well, so a target inside the fill does not carry the reading into it. Past the first
  // END an unassigned opcode ends the code instead of failing the image.
  const Bytes& data = image.data();
  const auto length = static_cast<std::int64_t>(data.size());
  std::vector<Instr> instrs;
  std::set<std::int64_t> targets;
  bool pastEnd = false;
  while (true) {
    std::optional<Instr> instr;
    try {
      instr = Instr::fromStream(image, false);
    } catch (const ScriptError&) {
      if (!pastEnd) throw;
    }
    if (!instr) break;
    if (const std::optional<std::int64_t> target = instr->getJumpAddr(instr->addr)) targets.insert(*target);
    const std::int64_t next = instr->addr + instr->length();
    const bool end = instr->opcode() == 0;
    instrs.push_back(std::move(*instr));
    if (!end) continue;
    pastEnd = true;
    const bool beyond = targets.upper_bound(next - 1) != targets.end();
    const bool codeFollows = next < length && data[static_cast<std::size_t>(next)] != 0;
    if (!beyond || (!targets.count(next) && !codeFollows)) break;
  }

  std::vector<DbValues> dbs;
  if (length < 5) return {std::move(instrs), std::move(dbs)};
  const int announced = data[static_cast<std::size_t>(length - 5)];
  std::int64_t p = length - 6;
  for (int k = 0; k < announced && p > 0 && p < length; ++k) {
    const int n = data[static_cast<std::size_t>(p)];
    if (n == 0) {
      --p;
      continue;
    }
    if (p - n < 0) break;
    dbs.emplace_back(data.begin() + (p - n), data.begin() + p);
    p -= n + 1;
  }
  return {std::move(instrs), std::move(dbs)};
}

QString Assembler::disassemble(const std::vector<Instr>& instrs, const std::vector<DbValues>& dbs,
                               bool generateLabels) {
  QStringList out;
  for (std::size_t k = 0; k < dbs.size(); ++k) {
    QString line = QStringLiteral(".db_") + hex4(static_cast<std::int64_t>(k)) + QLatin1Char(':');
    QStringList bytes;
    for (std::int64_t value : dbs[k])
      bytes.push_back(QStringLiteral("0x") + QString::number(value & 0xFF, 16).rightJustified(2, QLatin1Char('0')));
    out.push_back(line + QLatin1Char(' ') + bytes.join(QLatin1Char(' ')));
  }

  // A target outside the listed code has no line to carry its label: it is written as a number,
  // as the raw listing writes it, and reads back as the same operand. The end of the code is a
  // line start too (a label after the last instruction, where the slot's fill is an END).
  const std::int64_t codeStart = instrs.empty() ? 0 : instrs.front().addr;
  const std::int64_t codeEnd = instrs.empty() ? 0 : instrs.back().addr + instrs.back().length();
  const auto labelled = [&](const Instr& instr) {
    const std::optional<std::int64_t> target = instr.getJumpAddr(instr.addr);
    return generateLabels && target && *target >= codeStart && *target <= codeEnd;
  };
  QStringList code;
  code.reserve(static_cast<qsizetype>(instrs.size()));
  for (const Instr& instr : instrs) code.push_back(instr.toString(labelled(instr)));
  if (generateLabels) {
    std::set<std::int64_t> targets;
    std::unordered_map<std::int64_t, int> indexAt;
    indexAt.emplace(codeEnd, static_cast<int>(instrs.size()));
    for (std::size_t j = 0; j < instrs.size(); ++j) {
      indexAt.emplace(instrs[j].addr, static_cast<int>(j));
      if (!labelled(instrs[j])) continue;
      if (auto target = instrs[j].getJumpAddr(instrs[j].addr)) targets.insert(*target);
    }
    int k = 0;
    int inserted = 0;
    for (std::int64_t target : targets) {
      auto at = indexAt.find(target);
      const int j = at == indexAt.end() ? -1 : at->second;
      qCDebug(lcScripts).noquote() << "destAddr:" << (QString::number(target) + QLatin1Char(','))
                                   << "line:" << (QString::number(j) + QLatin1Char(',')) << "i:" << k;
      if (j >= 0) {
        // Counting only the label lines already in place keeps each label before its own
        // instruction when an earlier target had no instruction.
        code.insert(j + inserted, QStringLiteral(".loc_") + hex4(target) + QLatin1Char(':'));
        ++inserted;
      }
      ++k;
    }
  }
  out.append(code);
  return out.join(QLatin1Char('\n'));
}

}  // namespace quvo::app::scripts
