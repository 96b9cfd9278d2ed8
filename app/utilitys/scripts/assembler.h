// The two-pass assembler of script text, and the image reader and disassembler that turn a slot's
// image back into text that assembles to the same bytes.
//
//   AssembleResult r = Assembler::assemble({".start:", "NOP", "SJMP start"});
//   r.instrs;              // NOP, SJMP -1 (each Instr::addr is its line index)
//   r.lineIndex2AsmAddr;   // {0, 0, 1}
//   r.jumps;               // {2 -> 0}
//   r.messages;            // one per faulty line; the assembly never stops at the first
//
// Data-block labels take addresses counted down from the slot size (ScriptContext::slotSize).
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "utilitys/scripts/instr.h"
#include "utilitys/scripts/script_image.h"

namespace quvo::app::scripts {

enum class AssemblyDefineBytesType { hex, gbk, utf16, hidStr };
// "AssemblyDefineBytesType.gbk".
QString toString(AssemblyDefineBytesType type);

struct AssemblyDefineBytes {
  int lineIndex = 0;
  QString label;  // without dot and colon
  AssemblyDefineBytesType type = AssemblyDefineBytesType::hex;
  DbValues bytes;
  bool operator==(const AssemblyDefineBytes&) const = default;
};

struct AssemblyJump {
  int fromLine = 0;
  int toLine = 0;
  bool operator==(const AssemblyJump&) const = default;
};

enum class EditorOverlayMessageLevel { error };
QString toString(EditorOverlayMessageLevel level);

struct EditorOverlayMessage {
  int lineIndex = 0;
  QString lineText;
  QString message;
  EditorOverlayMessageLevel level = EditorOverlayMessageLevel::error;
  bool operator==(const EditorOverlayMessage&) const = default;
  // "EditorOverlayMessage(lineIndex: 1, lineText: …, message: …, level: EditorOverlayMessageLevel.error)".
  QString toString() const;
};

struct AssembleResult {
  std::vector<Instr> instrs;                     // addr = the line index
  std::vector<std::int64_t> lineIndex2AsmAddr;   // the program address before every line
  std::vector<AssemblyDefineBytes> dbs;          // in definition order
  std::vector<AssemblyJump> jumps;
  std::vector<EditorOverlayMessage> messages;
  // Every code and data-block label: name -> (address, line).
  Labels labels;

  // The encoded instructions back to back, and the data blocks' values in definition order.
  Bytes code() const;
  std::vector<DbValues> blocks() const;
};

class Assembler {
 public:
  static constexpr int kMaxDataBlockBytes = 255;
  static constexpr int kMaxDataBlocks = 255;

  // Never fails: every problem becomes a message. The first form takes the slot size from
  // ScriptContext (0 while no slot was shown).
  static AssembleResult assemble(const QStringList& lines);
  static AssembleResult assemble(const QStringList& lines, std::int64_t slotSize);

  // The line without comments, tabs outside strings turned into blanks, trailing blanks removed.
  static QString preprocessLine(const QString& line);
  // Nothing: no label or data-block line; (name, nothing): a code label; (name, block).
  static std::optional<std::pair<QString, std::optional<AssemblyDefineBytes>>> parseLabelOrDb(int lineIndex,
                                                                                              const QString& line);

  // The code up to and including its first END (or, when a jump goes on past that END to code
  // behind it, the END after that code), and the data blocks in definition order. Fails with
  // "Invalid opcode: <n>" on an unassigned opcode before the first END.
  static std::pair<std::vector<Instr>, std::vector<DbValues>> parseBytes(MemoryStream& image);
  // The listing: data-block lines, then code lines (with generated "loc_" labels on request; a
  // target outside the listed code stays a number), joined by line feeds. Without labels it reads
  // back into the same bytes whatever its jumps' targets; a jump whose target is no line start
  // (into an instruction, past the code, before it) carries assemble()'s message on its line, so
  // such a listing is shown but never accepted until the user mends it.
  static QString disassemble(const std::vector<Instr>& instrs, const std::vector<DbValues>& dbs,
                             bool generateLabels);
};

}  // namespace quvo::app::scripts
