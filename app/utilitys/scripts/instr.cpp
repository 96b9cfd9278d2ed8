/*
 * Turns script instructions from bytes or source text into Instr records and back. Reading takes
 * an opcode byte, fetches its row from Instructions and reads the operands by the row's types;
 * toBytes walks the same types to write them. Parsing rewrites the words of a line step by step
 * until they can be read as registers, numbers or label names, and toString words its output by
 * the same opcode groups. Jump targets pass through BoundaryInstrs and depend on the instruction's
 * address: fromString gets it as pc, toString takes it from addr, which must be the image offset
 * when loc_ labels are wanted.
 */
#include "utilitys/scripts/instr.h"

#include <QStringList>

#include <limits>

#include "utilitys/scripts/hid_keys.h"
#include "utilitys/scripts/registers.h"
#include "utilitys/scripts/script_log.h"

namespace quvo::app::scripts {

namespace {

// The opcodes whose operand is written as labels.
enum : int {
  // These numbers repeat the opcodes of the instruction table, so a row renumbered there has to be
  // changed here too. The two jumps are listed for the reach test in fromString.
  kSjmp = 3,
  kAjmp = 4,
  kPressSk = 16,
  kPressGk = 17,
  kPressMk = 18,
  kPressMu = 19,
  kReleaseSk = 24,
  kReleaseGk = 25,
  kReleaseMk = 26,
  kReleaseMu = 27,
};

bool isModifierSet(int opcode) { return opcode == kPressSk || opcode == kReleaseSk; }
bool isButtonSet(int opcode) { return opcode == kPressMk || opcode == kReleaseMk; }
bool isKey(int opcode) { return opcode == kPressGk || opcode == kReleaseGk; }
bool isMedia(int opcode) { return opcode == kPressMu || opcode == kReleaseMu; }

int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// An optional sign, then decimal digits or 0x/0X and hexadecimal digits. A number too large for
// 64 bits answers the largest magnitude, which no operand range admits.
std::optional<std::int64_t> parseNumber(QStringView word) {
  qsizetype i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == u'+' || word[i] == u'-')) negative = word[i++] == u'-';
  int base = 10;
  // A character must follow the 0, so a plain 0 stays decimal. A bare 0x gets past here with
  // nothing left and is refused below.
  if (i + 1 < word.size() && word[i] == u'0' && (word[i + 1] == u'x' || word[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= word.size()) return std::nullopt;
  constexpr std::uint64_t kLimit = std::uint64_t(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  for (; i < word.size(); ++i) {
    const int d = hexDigit(word[i]);
    if (d < 0 || d >= base) return std::nullopt;
    // Dividing the limit instead of multiplying the value keeps the test from wrapping. With
    // 922337203685477580 read so far, a 7 still gives the exact maximum, while an 8 exceeds (limit
    // - 8) / 10 and sticks at the limit.
    value = value > (kLimit - d) / base ? kLimit : value * base + d;
  }
  const auto magnitude = static_cast<std::int64_t>(value);
  return negative ? -magnitude : magnitude;
}

QStringList splitWords(QStringView text) {
  QStringList words;
  qsizetype start = -1;
  // The loop runs one step past the end and counts that as a blank, which closes a word that
  // reaches the end of the text.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    const bool space = i == text.size() || text[i].isSpace();
    if (space && start >= 0) {
      words.push_back(text.mid(start, i - start).toString());
      start = -1;
    } else if (!space && start < 0) {
      start = i;
    }
  }
  return words;
}

QString choices(const std::map<int, QString>& table, bool byValue) {
  QStringList items;
  for (const auto& [value, label] : table) items.push_back(byValue ? QString::number(value) : label);
  return QLatin1Char('(') + items.join(QLatin1String(", ")) + QLatin1Char(')');
}

QString signedHex(std::int64_t value) {
  const QString digits = QString::number(value < 0 ? -value : value, 16).toUpper();
  return (value < 0 ? QLatin1String("-0x") : QLatin1String("0x")) + digits;
}

// Only the low 8 bits are written, lowest first, so 5 becomes the labels of 1 and 4. A value of 0
// gives an empty text, which fromString reads back as 0, since a set without words leaves no bit
// set.
QString bitLabels(std::int64_t value, const std::map<int, QString>& table) {
  QStringList parts;
  for (int bit = 0; bit < 8; ++bit) {
    const int mask = 1 << bit;
    if (!(value & mask)) continue;
    auto it = table.find(mask);
    parts.push_back(it != table.end() ? it->second : QString::number(mask));
  }
  return parts.join(QLatin1Char(' '));
}

QString labelOr(const std::map<int, QString>& table, std::int64_t value) {
  // The range test precedes the cast, because a 64-bit value cut to int could hit the label of
  // another key.
  auto it = value >= 0 && value <= std::numeric_limits<int>::max() ? table.find(static_cast<int>(value)) : table.end();
  return it != table.end() ? it->second : QString::number(value);
}

}  // namespace

QString hex4(std::int64_t value) { return QString::number(value, 16).rightJustified(4, QLatin1Char('0')); }

std::int64_t InstrOprand::getOprand(MemoryStream& stream, OprandType type) {
  switch (type) {
    case OprandType::reg:
    case OprandType::u8: return stream.u8();
    case OprandType::i8: return stream.i8();
    case OprandType::u16le: return stream.u16(std::nullopt, true);
    case OprandType::u16be: return stream.u16(std::nullopt, false);
    case OprandType::i16le: return stream.i16(true);
    case OprandType::i16be: return stream.i16(false);
    case OprandType::u32le: return stream.u32(true);
    case OprandType::u32be: return stream.u32(false);
    case OprandType::i32le: return stream.i32(true);
    case OprandType::i32be: return stream.i32(false);
  }
  throw std::logic_error("unknown operand type");
}

std::vector<std::int64_t> InstrOprand::getOprands(MemoryStream& stream, const std::vector<OprandType>& types) {
  std::vector<std::int64_t> values;
  values.reserve(types.size());
  for (OprandType type : types) values.push_back(getOprand(stream, type));
  return values;
}

Bytes InstrOprand::toBytes(OprandType type, std::int64_t value) {
  const OprandTypeInfo& info = oprandTypeInfo(type);
  Bytes out(static_cast<std::size_t>(info.width));
  const auto v = static_cast<std::uint64_t>(value);
  for (int n = 0; n < info.width; ++n) {
    // The shift yields the lowest byte first and the byte order only picks its place: 0x1234 as
    // u16be puts 0x34 in out[1], then 0x12 in out[0]. The unsigned copy gives negative values in
    // two's complement, so -2 as i8 is 0xFE; bits above the width drop out, so 300 as u8 is 44.
    const auto byte = static_cast<std::uint8_t>(v >> (8 * n));
    out[static_cast<std::size_t>(info.littleEndian ? n : info.width - 1 - n)] = byte;
  }
  return out;
}

std::optional<Instr> Instr::fromStream(MemoryStream& stream, bool strict) {
  if (stream.eof()) return std::nullopt;
  // Taken before the opcode is read, as it serves both as the record's addr and as the point to
  // return to when operands are cut off.
  const std::size_t start = stream.position();
  const int opcode = stream.u8();
  const InstrInfo* info = Instructions::getInstrInfoByOpcode(opcode);
  if (info == nullptr) throw ScriptError(QStringLiteral("Invalid opcode: %1").arg(opcode));
  try {
    auto oprands = InstrOprand::getOprands(stream, info->oprandTypes);
    return Instr(*info, std::move(oprands), static_cast<std::int64_t>(start));
  } catch (const MemoryStreamError& e) {
    qCDebug(lcScripts).noquote() << "stream pos" << start << "instr:" << (info->name + QLatin1Char(','))
                                 << "error:" << e.what();
    // Rewinding comes before the strict throw, so in both modes the whole instruction is unread
    // again. With 6E 05 at offset 10, MOV lacks its second register and the position returns to
    // 10.
    stream.setPosition(start);
    if (strict) throw ScriptError(QStringLiteral("Invalid oprands"));
    return std::nullopt;
  }
}

// Reads one instruction and ignores what follows it: 06 0A 06 14 gives SLEEP 10.
std::optional<Instr> Instr::fromBytes(const Bytes& bytes, bool strict) {
  Bytes data = bytes;
  MemoryStream stream(data, false);
  return fromStream(stream, strict);
}

Instr Instr::empty(const InstrInfo& row) { return Instr(row, std::vector<std::int64_t>(row.oprandTypes.size(), 0)); }

std::optional<Instr> Instr::fromString(const QString& line, bool allowInvalidOprands, const Labels* labels,
                                       std::int64_t pc, std::vector<QString>* labelled) {
  // 1. Commas are blanks; ";" and "//" start comments.
  QString text = line;
  text.replace(QLatin1Char(','), QLatin1Char(' '));
  if (const qsizetype semicolon = text.indexOf(QLatin1Char(';')); semicolon >= 0) text.truncate(semicolon);
  if (const qsizetype slashes = text.indexOf(QLatin1String("//")); slashes >= 0) text.truncate(slashes);
  QStringList words = splitWords(text);
  if (words.isEmpty()) return std::nullopt;

  // 2. The mnemonic.
  const InstrInfo* info = Instructions::getInstrInfo(words.front());
  // An unknown mnemonic fails even with allowInvalidOprands, as there is no row to build a record
  // from.
  if (info == nullptr) throw ScriptError(QStringLiteral("Invalid instruction: ") + words.front());
  words.removeFirst();
  const int opcode = info->opcode;
  const std::size_t typeCount = info->oprandTypes.size();

  // 3. Modifier and button sets: labels OR-ed into one number, unless a number is written.
  if (isModifierSet(opcode) || isButtonSet(opcode)) {
    // Only the first word decides. No words at all also takes this path and leaves bits at 0.
    if (words.isEmpty() || !parseNumber(words.front())) {
      const bool modifiers = isModifierSet(opcode);
      const QHash<QString, int>& labelsOfSet = modifiers ? HIDKeys::label2Modifier() : HIDKeys::label2Mouse();
      int bits = 0;
      for (const QString& word : words) {
        auto it = labelsOfSet.constFind(word);
        if (it == labelsOfSet.constEnd()) {
          if (allowInvalidOprands) break;
          const QString list = modifiers ? choices(HIDKeys::modifier2Label(), false)
                                         : choices(HIDKeys::mouse2Label(), true);
          throw ScriptError(QStringLiteral("Invalid oprand: ") + word + QStringLiteral(" use one of ") + list);
        }
        bits |= *it;
      }
      // The set shrinks to one decimal word, so several labels pass the operand count as the
      // single u8 they form.
      words = QStringList{QString::number(bits)};
    }
  }

  // 4. The operand count.
  if (!allowInvalidOprands && std::size_t(words.size()) != typeCount)
    throw ScriptError(QStringLiteral("Invalid oprands count"));

  // 5. Key and media labels, from the first operand on up to the first word that is none.
  if (isKey(opcode) || isMedia(opcode)) {
    const QHash<QString, int>& keyLabels = isKey(opcode) ? HIDKeys::label2Key() : HIDKeys::label2Media();
    // Labels are looked up before numbers are parsed, so a word that is both counts as the label.
    for (QString& word : words) {
      auto it = keyLabels.constFind(word);
      if (it == keyLabels.constEnd()) break;
      word = QString::number(*it);
    }
  }

  // 6. The operand values.
  const std::set<int>* addressPositions = BoundaryInstrs::addrOprandIndexes(opcode);
  std::vector<std::int64_t> values;
  values.reserve(typeCount);
  if (labelled) labelled->assign(typeCount, QString());
  try {
    for (std::size_t i = 0; i < typeCount && i < std::size_t(words.size()); ++i) {
      const QString& word = words[static_cast<qsizetype>(i)];
      const OprandType type = info->oprandTypes[i];
      if (type == OprandType::reg) {
        const RegisterInfo* reg = Registers::getRegisterInfo(word);
        if (reg == nullptr) throw ScriptError(QStringLiteral("Invalid register: ") + word);
        values.push_back(reg->id);
        continue;
      }
      const std::optional<std::int64_t> number = parseNumber(word);
      // A word that parses as a number is not looked up as a label. The iterator may be unset, so
      // it is used only when known is true; its first is the label's address, not the name.
      const auto label = labels && !number ? labels->constFind(word) : Labels::const_iterator();
      const bool known = labels && !number && label != labels->constEnd();
      if (addressPositions && addressPositions->count(static_cast<int>(i))) {
        // A number is the operand as written; a label is an absolute target.
        if (number) {
          values.push_back(*number);
          continue;
        }
        if (!known) throw ScriptError(QStringLiteral("Invalid oprand: ") + word);
        const std::int64_t target = label->first;
        // SJMP stores a signed byte counted from its own address: from 0x100 it reaches 0x17F
        // (127) but not 0x180. AJMP stores only the low byte and keeps the page of pc: from 0x1F0
        // it reaches 0x110 but not 0x200. The test has to come before the conversion, which would
        // drop the page silently.
        const bool reachable = opcode == kSjmp   ? target - pc >= -128 && target - pc <= 127
                               : opcode == kAjmp ? (pc & 0xFF00) == (target & 0xFF00)
                                                 : true;
        if (!reachable) throw ScriptError(QStringLiteral("This jmp instr can't reach the destination address"));
        values.push_back((*BoundaryInstrs::absAddr2oprand(opcode))(pc, target));
        if (labelled) (*labelled)[i] = word;
        continue;
      }
      if (!number && !known) throw ScriptError(QStringLiteral("Invalid oprand: ") + word);
      // Outside jump targets a label stands for its address, so MOV16 R1, name loads it; the range
      // test still applies, and MOV8 refuses a label at 300.
      const std::int64_t value = number ? *number : label->first;
      const OprandTypeInfo& range = oprandTypeInfo(type);
      if (value < range.min || value > range.max) throw ScriptError(QStringLiteral("Oprand out of range: ") + word);
      values.push_back(value);
      if (labelled && !number) (*labelled)[i] = word;
    }
  } catch (const ScriptError&) {
    // In lenient mode the first bad operand ends the loop, and good ones after it are not read:
    // MOV R1, ? gives 5 and 0, but MOV ?, R2 gives 0 and 0.
    if (!allowInvalidOprands) throw;
  }
  // 7. What could not be read is 0.
  values.resize(typeCount, 0);
  return Instr(*info, std::move(values));
}

std::optional<Bytes> Instr::toBytes() const {
  const auto& types = oprandTypes();
  if (types.size() != oprands.size()) return std::nullopt;
  Bytes out;
  out.reserve(static_cast<std::size_t>(length()));
  out.push_back(static_cast<std::uint8_t>(opcode()));
  for (std::size_t i = 0; i < types.size(); ++i) {
    const Bytes part = InstrOprand::toBytes(types[i], oprands[i]);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

std::optional<std::int64_t> Instr::getJumpAddr(std::int64_t pc) const {
  const BoundaryInstrs::ToAbs* toAbs = BoundaryInstrs::oprand2absAddr(opcode());
  if (toAbs == nullptr) return std::nullopt;
  try {
    return (*toAbs)(oprands, pc);
  } catch (const std::out_of_range&) {
    // The conversions read the operand with at(), so a record too short to hold its target ends up
    // here.
    return std::nullopt;
  }
}

QString Instr::toString(bool overrideJmpDestWithLabel, const std::vector<QString>* words) const {
  QString out = name();
  const auto& types = oprandTypes();
  const int op = opcode();
  const bool jump = isJump();
  const std::set<int>* addressPositions = BoundaryInstrs::addrOprandIndexes(op);
  for (std::size_t i = 0; i < types.size(); ++i) {
    const std::int64_t value = i < oprands.size() ? oprands[i] : 0;
    if (overrideJmpDestWithLabel && addressPositions && addressPositions->count(static_cast<int>(i))) {
      // Uses addr as the jump's own address, which matters for SJMP and AJMP: SJMP -2 with addr
      // 0x20 becomes loc_001e.
      if (const auto target = getJumpAddr(addr); target && *target >= 0) {
        out += QLatin1String(" loc_") + hex4(*target);
        continue;
      }
    }
    QString text;
    if (words && i < words->size() && !(*words)[i].isEmpty()) {
      text = (*words)[i];
    } else if (types[i] == OprandType::reg) {
      const RegisterInfo* reg = Registers::getRegisterInfoById(value);
      if (reg) text = reg->name;
    } else if (jump) {
      // Shows the operand as stored, not the target: SJMP back by 5 prints -0x5, which parseNumber
      // accepts again.
      text = signedHex(value);
    } else if (isKey(op)) {
      text = labelOr(HIDKeys::key2Label(), value);
    } else if (isMedia(op)) {
      text = labelOr(HIDKeys::media2Label(), value);
    } else if (isModifierSet(op)) {
      text = bitLabels(value, HIDKeys::modifier2Label());
    } else if (isButtonSet(op)) {
      text = bitLabels(value, HIDKeys::mouse2Label());
    } else {
      text = QString::number(value);
    }
    out += QLatin1Char(' ') + text;
    // Each operand has a blank in front and all but the last one behind, hence the two blanks in
    // the output; splitWords drops the surplus when the text is parsed again.
    if (i + 1 != types.size()) out += QLatin1Char(' ');
  }
  return out;
}

bool Instr::operator==(const Instr& other) const {
  return name() == other.name() && oprandTypes() == other.oprandTypes() && oprands == other.oprands;
}

}  // namespace quvo::app::scripts
