// The logic of the script editor panel without painting: the listing of a slot's image, the
// reassembly after every change (accepting a program, auto-save), the jump-arrow lanes, the
// address gutter's texts and the data-block badges.
//
//   ScriptEditorModel model;
//   model.buildAssemble({"NOP", "SJMP 0x0"}, false);   // accepted, no save (no user edit)
//   model.messages(); model.arrows(); model.badges();
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "utilitys/scripts/assembler.h"

namespace quvo::app::scripts {

// The listing of an image: the code without its final END, the data blocks, a line break after a
// non-empty code; or the reader's failure text ("Invalid opcode: 15").
struct ScriptListing {
  QString text;
  std::optional<QString> error;
};
ScriptListing listingOfImage(const Bytes& image, bool generateLabels);

// A jump between two lines, low <= high; upward when it goes from the higher line to the lower
// one or to its own line.
struct JmpSpan {
  int low = 0;
  int high = 0;
  bool upward = false;
};
struct JmpArrow {
  int from = 0;
  int to = 0;
  int lane = 0;
  bool operator==(const JmpArrow&) const = default;
};
struct JmpArrowLayout {
  std::vector<JmpArrow> arrows;
  int maxLane = 0;
  int width = 32;  // max((maxLane + 3) * 4, 32)
};
inline constexpr int kJmpLaneWidth = 4;
// Shortest jumps first take the lanes nearest the code; a lane is freed once its jump ends at or
// above the start of the jump being placed.
JmpArrowLayout buildJmpArrows(std::vector<JmpSpan> jumps);
std::vector<JmpSpan> jmpSpans(const std::vector<AssemblyJump>& jumps);
// The palette of 36 lane colours (ARGB); lane 36 has the colour of lane 0.
std::uint32_t jmpArrowColour(int lane);

// "0x" and the address in upper-case hexadecimal, at least four digits: "0x0010".
QString asmAddrText(std::int64_t address);
// The gutter is as wide as this many zeros: max(6, digits of the line count).
int gutterDigits(int lineCount);

// A data-block badge and what a tap writes on its line.
struct DataBlockBadge {
  int lineIndex = 0;
  QString label;
  AssemblyDefineBytesType type = AssemblyDefineBytesType::hex;
  DbValues bytes;
};
// "HEX", "GBK", "UTF16", "HID Key".
QString badgeText(AssemblyDefineBytesType type);
// hex -> gbk -> utf16 -> hidStr -> hex.
AssemblyDefineBytesType nextBlockType(AssemblyDefineBytesType type);
// The definition line of the block in the next kind: ".label: value".
QString badgeTapLine(const DataBlockBadge& badge);

class ScriptEditorModel {
 public:
  struct Outcome {
    bool skipped = false;   // the same lines as last time: nothing done
    bool accepted = false;  // a program without messages that differs from the accepted one
    bool saved = false;     // and the save action ran (auto-save of a user edit)
  };

  // Reassembles unless the lines are those of the last call; updates ScriptContext (line
  // addresses, accepted program) and runs the save action after an accepted user edit while
  // auto-save is on.
  Outcome buildAssemble(const QStringList& lines, bool userEdit);

  // The text as it is now is what the slot holds, as far as the page knows: the listing just
  // loaded, or (`lines`) the text handed over by the panel before.
  void markWritten() { written_ = lastLines_; }
  void markWritten(QStringList lines) { written_ = std::move(lines); }
  // A save wrote the accepted program: the text is written when it is that program's.
  void saved() {
    if (messages_.empty()) written_ = lastLines_;
  }
  const QStringList& writtenLines() const { return written_; }
  // An edit of the text that does not assemble, so no save can write it.
  bool unwrittenText() const { return !messages_.empty() && lastLines_ != written_; }

  const std::vector<EditorOverlayMessage>& messages() const { return messages_; }
  // The labels of the last assembly.
  const Labels& labels() const { return labels_; }
  const std::vector<DataBlockBadge>& badges() const { return badges_; }
  const JmpArrowLayout& arrows() const { return arrows_; }
  const QStringList& lastLines() const { return lastLines_; }

 private:
  QStringList lastLines_;
  QStringList written_;
  Labels labels_;
  std::vector<EditorOverlayMessage> messages_;
  std::vector<DataBlockBadge> badges_;
  JmpArrowLayout arrows_;
};

}  // namespace quvo::app::scripts
