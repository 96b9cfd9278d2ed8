/*
 * Holds the panel's decisions apart from its widgets, as free functions without state of their
 * own. A line is parsed into an instruction, each operand type is matched to an editor
 * description, and a changed operand is written back into the instruction, which is then turned
 * into line text again. The tables of registers, keys and instructions decide what can be chosen.
 */
#include "widgets/assets_config/scripts/instr_panel_model.h"

#include "utilitys/scripts/hid_keys.h"
#include "utilitys/scripts/registers.h"

namespace quvo::app::scripts {

namespace {

// The map is ordered by key, so the choices appear by rising value.
std::vector<std::pair<std::int64_t, QString>> labelEntries(const std::map<int, QString>& labels) {
  std::vector<std::pair<std::int64_t, QString>> out;
  for (const auto& [value, label] : labels) out.emplace_back(value, choiceText(label, value));
  return out;
}

bool oneOf(const QString& mnemonic, const char* a, const char* b) {
  return mnemonic.compare(QLatin1String(a), Qt::CaseInsensitive) == 0 ||
         mnemonic.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<Instr> parsedInstr(const QString& line, const Labels* labels, std::int64_t pc,
                                 std::vector<QString>* labelled) {
  // Lines that do not parse are normal while someone is typing, so the parser's exception ends
  // here and becomes an empty result.
  try {
    return Instr::fromString(line, true, labels, pc, labelled);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QString instrHelpText(const std::optional<Instr>& instr) {
  if (instr) {
    if (const std::optional<QString> help = Instructions::instrDescs(instr->opcode())) return *help;
  }
  return QStringLiteral("No description");
}

// At least two upper-case hex digits: 10 becomes "0A" and 300 becomes "12C". Only the number is
// changed to upper case, not the label or the "0x".
QString choiceText(const QString& label, std::int64_t value) {
  return label + QStringLiteral(" 0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// The type decides first; the mnemonic counts only for u8, where the same byte can mean a key, a
// media code or a set of bits. What matches none of these falls through to the bounded number.
OprandEditorSpec oprandEditorSpec(const QString& mnemonic, OprandType type) {
  OprandEditorSpec spec;
  if (type == OprandType::reg) {
    spec.kind = OprandEditorKind::single;
    spec.label = QStringLiteral("Register");
    for (const RegisterInfo& r : Registers::regs()) spec.entries.emplace_back(r.id, r.name);
    return spec;
  }
  if (type == OprandType::u8) {
    if (oneOf(mnemonic, "PRESS_GK", "RELEASE_GK")) {
      spec.kind = OprandEditorKind::single;
      spec.label = QStringLiteral("Key");
      spec.entries = labelEntries(HIDKeys::key2Label());
      return spec;
    }
    if (oneOf(mnemonic, "PRESS_MU", "RELEASE_MU")) {
      spec.kind = OprandEditorKind::single;
      spec.label = QStringLiteral("Media");
      spec.entries = labelEntries(HIDKeys::media2Label());
      return spec;
    }
    if (oneOf(mnemonic, "PRESS_SK", "RELEASE_SK") || oneOf(mnemonic, "PRESS_MK", "RELEASE_MK")) {
      spec.kind = OprandEditorKind::multi;
      spec.label = QStringLiteral("Modifier");
      spec.entries = labelEntries(oneOf(mnemonic, "PRESS_SK", "RELEASE_SK") ? HIDKeys::modifier2Label()
                                                                            : HIDKeys::mouse2Label());
      return spec;
    }
  }
  const OprandTypeInfo& info = oprandTypeInfo(type);
  spec.kind = OprandEditorKind::number;
  // The width is in bytes: an unsigned operand of width 2 is labelled "u16".
  spec.label = QString::fromLatin1(info.isSigned ? "i" : "u") + QString::number(info.width * 8);
  spec.min = info.min;
  spec.max = info.max;
  return spec;
}

std::optional<std::int64_t> selectedChoice(const OprandEditorSpec& spec, OprandType type, std::int64_t value) {
  for (const auto& [v, text] : spec.entries)
    if (v == value) return v;
  // Only the choice shown falls back; the operand itself stays as written until the user picks a
  // register.
  if (type == OprandType::reg) return 4;
  return std::nullopt;
}

QString lineWithOprand(Instr& instr, std::vector<QString>& labelled, std::size_t k, std::int64_t value) {
  // Missing operands are filled with 0 so that `k` has a place: with three operand types, one
  // operand 9 and k = 2, value 7 gives 9, 0, 7. Both arguments are changed in place, which lets
  // the caller carry them into the next edit.
  if (instr.oprands.size() < instr.oprandTypes().size()) instr.oprands.resize(instr.oprandTypes().size(), 0);
  if (k < instr.oprands.size()) instr.oprands[k] = value;
  if (k < labelled.size()) labelled[k].clear();  // the number chosen replaces the label
  return instr.toString(false, &labelled);
}

// A mnemonic without a row gives an empty text.
QString emptyInstrLine(const QString& mnemonic) {
  const InstrInfo* row = Instructions::getInstrInfo(mnemonic);
  return row ? Instr::empty(*row).toString() : QString();
}

}  // namespace quvo::app::scripts
