// The logic of the instruction panel: the instruction of a line, the editor each operand gets
// (choices of registers or key labels, sets of modifier or mouse bits, bounded numbers) and the
// line text after a change.
//
//   auto spec = oprandEditorSpec("PRESS_SK", OprandType::u8);   // modifier set, "Modifier"
//   Instr instr = *parsedInstr("PRESS_SK 5");
//   lineWithOprand(instr, {}, 0, 4);                            // "PRESS_SK hidkey_L_Alt"
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "utilitys/scripts/instr.h"

namespace quvo::app::scripts {

// The line's instruction, parsed with out-of-range operands allowed; nothing for anything else.
// An operand written as a label takes its value from `labels` (the last assembly's) at the
// line's address `pc`, and `labelled` receives per operand the label it was written as.
std::optional<Instr> parsedInstr(const QString& line, const Labels* labels = nullptr, std::int64_t pc = 0,
                                 std::vector<QString>* labelled = nullptr);
// The shown row's help text, or "No description".
QString instrHelpText(const std::optional<Instr>& instr);

enum class OprandEditorKind { single, multi, number };

struct OprandEditorSpec {
  OprandEditorKind kind = OprandEditorKind::number;
  QString label;  // "Register", "Key", "Media", "Modifier", "u8", "i8", "u16", ...
  std::vector<std::pair<std::int64_t, QString>> entries;  // choices: value and text
  std::int64_t min = 0;
  std::int64_t max = 0;
};
OprandEditorSpec oprandEditorSpec(const QString& mnemonic, OprandType type);
// The single choice shown for a value: its entry, for a register without a row the one of id 4,
// otherwise nothing.
std::optional<std::int64_t> selectedChoice(const OprandEditorSpec& spec, OprandType type, std::int64_t value);
// "hidkey_A 0x04".
QString choiceText(const QString& label, std::int64_t value);

// Sets operand `k` of the instruction to `value` and gives its text: the other operands written
// as labels (`labelled`, per operand) keep their labels.
QString lineWithOprand(Instr& instr, std::vector<QString>& labelled, std::size_t k, std::int64_t value);
// The text of an empty instruction of the row named `mnemonic`.
QString emptyInstrLine(const QString& mnemonic);

}  // namespace quvo::app::scripts
