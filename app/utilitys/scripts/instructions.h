// The instruction set of the device's script engine: the operand types, the 150 instructions
// (mnemonic, opcode, encoded length, operand types, help text) and the 14 direct jumps with the
// way their operand becomes an absolute target and back. Static data, built on first use.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace quvo::app::scripts {

// The type of one operand. Jump addresses are u16be; every other multi-byte operand is
// little-endian.
enum class OprandType { reg, u8, i8, u16le, u16be, i16le, i16be, u32le, u32be, i32le, i32be };

struct OprandTypeInfo {
  const char* name;
  int width;           // bytes
  bool isSigned;
  bool littleEndian;   // meaningless for one-byte types
  std::int64_t min;
  std::int64_t max;
};
const OprandTypeInfo& oprandTypeInfo(OprandType type);
// "OprandType.u16le".
QString toString(OprandType type);

struct InstrInfo {
  QString name;
  int opcode = 0;
  int length = 0;  // opcode byte included
  std::vector<OprandType> oprandTypes;

  // True for the 14 direct jumps.
  bool isJump() const;
};

class Instructions {
 public:
  // The rows in ascending opcode order.
  static const std::vector<InstrInfo>& instrs();
  // The row of an opcode; nothing for an unassigned opcode or one outside 0..255.
  static const InstrInfo* getInstrInfoByOpcode(std::int64_t opcode);
  // The row whose mnemonic equals `mnemonic` in any letter case (not trimmed).
  static const InstrInfo* getInstrInfo(const QString& mnemonic);
  // The help text of an opcode: the operation, a line break, the explanation.
  static std::optional<QString> instrDescs(int opcode);
};

// The direct jumps: which operand holds the target, and the target from the operands and back.
// PC is the address of the jump's own opcode byte.
class BoundaryInstrs {
 public:
  using ToAbs = std::function<std::int64_t(const std::vector<std::int64_t>& oprands, std::int64_t pc)>;
  using ToOprand = std::function<std::int64_t(std::int64_t pc, std::int64_t target)>;

  // Nothing for an opcode that is no direct jump. ToAbs throws std::out_of_range when the list
  // is too short for the operand position.
  static const ToAbs* oprand2absAddr(int opcode);
  static const ToOprand* absAddr2oprand(int opcode);
  static const std::set<int>* addrOprandIndexes(int opcode);
};

}  // namespace quvo::app::scripts
