// One script instruction in its three forms: the record, its bytes (opcode, then the operands in
// order, each in its type's width and byte order) and one line of source text.
//
//   auto i = Instr::fromString("mov r1, r2 ; copy");     // MOV with the ids of R1 and R2
//   i->toBytes();                                        // {0x6E, 5, 6}
//   i->toString();                                       // "MOV R1  R2"
//   Instr::fromBytes({0x06, 0x0A})->toString();          // "SLEEP 10"
//
// Parsing and strict reading fail with ScriptError, whose text is the whole message.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "utilitys/scripts/instructions.h"
#include "utilitys/streams/memory_stream.h"

namespace quvo::app::scripts {

using Bytes = std::vector<std::uint8_t>;

class ScriptError : public std::runtime_error {
 public:
  explicit ScriptError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};

// Label name -> (address, line index).
using Labels = QHash<QString, std::pair<std::int64_t, int>>;

class InstrOprand {
 public:
  // Reads one operand at the stream's position; fails as the stream does past its end.
  static std::int64_t getOprand(MemoryStream& stream, OprandType type);
  static std::vector<std::int64_t> getOprands(MemoryStream& stream, const std::vector<OprandType>& types);
  // The bytes of one operand (a one-byte operand is the value itself, kept to its low 8 bits).
  static Bytes toBytes(OprandType type, std::int64_t value);
};

class Instr {
 public:
  Instr(const InstrInfo& info, std::vector<std::int64_t> oprands, std::int64_t addr = 0)
      : addr(addr), oprands(std::move(oprands)), info_(&info) {}

  // The image offset of an instruction read from bytes; 0 for one parsed from text; the
  // assembler's line index for one it assembled.
  std::int64_t addr = 0;
  // One value per operand type: a register as its id, a signed type as its signed value.
  std::vector<std::int64_t> oprands;

  const InstrInfo& info() const { return *info_; }
  const QString& name() const { return info_->name; }
  int opcode() const { return info_->opcode; }
  int length() const { return info_->length; }
  const std::vector<OprandType>& oprandTypes() const { return info_->oprandTypes; }

  // One instruction at the stream's position; nothing at the end. An unassigned opcode fails
  // with "Invalid opcode: <n>"; operands cut off by the end put the stream back and give nothing
  // (strict: fail with "Invalid oprands").
  static std::optional<Instr> fromStream(MemoryStream& stream, bool strict = false);
  static std::optional<Instr> fromBytes(const Bytes& bytes, bool strict = false);
  // One source line; nothing for a blank or comment-only line. A jump's target written as a
  // number is the operand as written (SJMP's offset, AJMP's low byte, the address of the others)
  // and takes no reach test; a label's target is reached from `pc` or refused. `labelled`, when
  // given, receives per operand the label it was written as (empty for any other operand).
  static std::optional<Instr> fromString(const QString& line, bool allowInvalidOprands = false,
                                         const Labels* labels = nullptr, std::int64_t pc = 0,
                                         std::vector<QString>* labelled = nullptr);
  // The row with every operand 0.
  static Instr empty(const InstrInfo& row);

  // Nothing when the number of values differs from the number of operand types.
  std::optional<Bytes> toBytes() const;
  // With `overrideJmpDestWithLabel` a jump's target is written as its "loc_" label; a target
  // before address 0, which no label can name, stays a number. A non-empty entry of `words`
  // stands for its operand instead of the value (a label the operand was written as).
  QString toString(bool overrideJmpDestWithLabel = false, const std::vector<QString>* words = nullptr) const;
  // The absolute target of a direct jump at `pc`; nothing for other instructions.
  std::optional<std::int64_t> getJumpAddr(std::int64_t pc) const;
  bool isJump() const { return info_->isJump(); }

  // Mnemonic, operand types and values; addr, opcode and length take no part.
  bool operator==(const Instr& other) const;

 private:
  const InstrInfo* info_;
};

// Lower-case hexadecimal, at least four digits: "00af" (label names db_0000, loc_01a4).
QString hex4(std::int64_t value);

}  // namespace quvo::app::scripts
