/*
 * Turns a slot's image into an editable listing and, after every change of the text, assembles the
 * lines again and derives from the result what the editor draws. Control enters through
 * buildAssemble, which keeps messages, labels, badges and arrows in the model and puts line
 * addresses and the accepted program into the shared ScriptContext, from where the save action
 * follows. The free functions work on their arguments alone: jumps become spans and then lanes,
 * addresses become gutter text, and a badge becomes the line a tap writes.
 */
#include "widgets/assets_config/scripts/script_editor_model.h"

#include <algorithm>
#include <queue>
#include <set>

#include "utilitys/scripts/hid_keys.h"
#include "utilitys/scripts/save_action.h"
#include "utilitys/scripts/script_context.h"
#include "utilitys/scripts/script_image.h"
#include "utilitys/scripts/script_log.h"

namespace quvo::app::scripts {

ScriptListing listingOfImage(const Bytes& image, bool generateLabels) {
  Bytes bytes = image;
  MemoryStream stream(bytes, false);
  try {
    auto [instrs, dbs] = Assembler::parseBytes(stream);
    // Only one trailing END is dropped; an END before it stays in the listing.
    if (!instrs.empty() && instrs.back().opcode() == 0) instrs.pop_back();
    QString text = Assembler::disassemble(instrs, dbs, generateLabels);
    if (!instrs.empty()) text += QLatin1Char('\n');
    return ScriptListing{text, std::nullopt};
  } catch (const ScriptError& e) {
    return ScriptListing{QString(), e.text()};
  } catch (const std::exception& e) {
    return ScriptListing{QString(), QString::fromUtf8(e.what())};
  }
}

// Lanes are handed out greedily, shortest jump first. Jumps 2-4, 4-9 and 0-9 are placed in that
// order: 2-4 takes lane 0, 4-9 takes lane 0 again because 4 <= 4 frees it, and 0-9 finds it
// occupied and takes lane 1.
JmpArrowLayout buildJmpArrows(std::vector<JmpSpan> jumps) {
  std::stable_sort(jumps.begin(), jumps.end(),
                   [](const JmpSpan& a, const JmpSpan& b) { return a.high - a.low < b.high - b.low; });
  struct Placed {
    JmpSpan jump;
    int lane;
    std::size_t order;  // keeps equal high lines in placing order
  };
  // A priority_queue keeps its greatest element on top, so the comparison is reversed to bring up
  // the jump with the lowest end line.
  auto later = [](const Placed& a, const Placed& b) {
    return a.jump.high != b.jump.high ? a.jump.high > b.jump.high : a.order > b.order;
  };
  std::priority_queue<Placed, std::vector<Placed>, decltype(later)> queue(later);
  std::set<int> used;
  JmpArrowLayout layout;
  auto output = [&layout](const Placed& p) {
    // A span has its lines sorted, so an upward jump swaps them back and the arrow runs from the
    // jump's own line to its target.
    layout.arrows.push_back(p.jump.upward ? JmpArrow{p.jump.high, p.jump.low, p.lane}
                                          : JmpArrow{p.jump.low, p.jump.high, p.lane});
  };
  std::size_t order = 0;
  for (const JmpSpan& jump : jumps) {
    // Arrows are emitted as their lanes are freed, so the layout's order is not the order of the
    // incoming jumps.
    while (!queue.empty() && queue.top().jump.high <= jump.low) {
      used.erase(queue.top().lane);
      output(queue.top());
      queue.pop();
    }
    int lane = 0;
    while (used.count(lane)) ++lane;
    used.insert(lane);
    queue.push(Placed{jump, lane, order++});
    layout.maxLane = std::max(layout.maxLane, lane);
  }
  while (!queue.empty()) {
    output(queue.top());
    queue.pop();
  }
  // The minimum of 32 holds up to lane 5; lane 6 gives (6 + 3) * 4 = 36.
  layout.width = std::max((layout.maxLane + 3) * kJmpLaneWidth, 32);
  return layout;
}

std::vector<JmpSpan> jmpSpans(const std::vector<AssemblyJump>& jumps) {
  std::vector<JmpSpan> out;
  out.reserve(jumps.size());
  for (const AssemblyJump& j : jumps) {
    if (j.fromLine < j.toLine) out.push_back(JmpSpan{j.fromLine, j.toLine, false});
    else out.push_back(JmpSpan{j.toLine, j.fromLine, true});
  }
  return out;
}

std::uint32_t jmpArrowColour(int lane) {
  // red, green, blue, yellow, purple, orange, pink, teal, cyan, indigo, lime, amber, brown, grey,
  // light blue, light green, deep orange, deep purple, blue grey, then the accents (cyan, green,
  // purple, red, yellow, orange, pink, teal, lime, amber), brown, grey, and the accents of light
  // blue, light green, deep orange, deep purple, and blue grey.
  static constexpr std::uint32_t palette[36] = {
      0xFFF44336, 0xFF4CAF50, 0xFF2196F3, 0xFFFFEB3B, 0xFF9C27B0, 0xFFFF9800, 0xFFE91E63, 0xFF009688, 0xFF00BCD4,
      0xFF3F51B5, 0xFFCDDC39, 0xFFFFC107, 0xFF795548, 0xFF9E9E9E, 0xFF03A9F4, 0xFF8BC34A, 0xFFFF5722, 0xFF673AB7,
      0xFF607D8B, 0xFF18FFFF, 0xFF69F0AE, 0xFFE040FB, 0xFFFF5252, 0xFFFFFF00, 0xFFFFAB40, 0xFFFF4081, 0xFF64FFDA,
      0xFFEEFF41, 0xFFFFD740, 0xFF795548, 0xFF9E9E9E, 0xFF40C4FF, 0xFFB2FF59, 0xFFFF6E40, 0xFF7C4DFF, 0xFF607D8B};
  // The second modulo keeps a negative lane inside the palette: -1 gives 35.
  const int i = ((lane % 36) + 36) % 36;
  return palette[i];
}

QString asmAddrText(std::int64_t address) {
  // Padding never cuts, so 0x12345 keeps its five digits. The prefix is added after toUpper so
  // that its x stays small.
  return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

int gutterDigits(int lineCount) { return std::max(6, static_cast<int>(QString::number(lineCount).size())); }

QString badgeText(AssemblyDefineBytesType type) {
  switch (type) {
    case AssemblyDefineBytesType::hex: return QStringLiteral("HEX");
    case AssemblyDefineBytesType::gbk: return QStringLiteral("GBK");
    case AssemblyDefineBytesType::utf16: return QStringLiteral("UTF16");
    case AssemblyDefineBytesType::hidStr: return QStringLiteral("HID Key");
  }
  return {};
}

AssemblyDefineBytesType nextBlockType(AssemblyDefineBytesType type) {
  switch (type) {
    case AssemblyDefineBytesType::hex: return AssemblyDefineBytesType::gbk;
    case AssemblyDefineBytesType::gbk: return AssemblyDefineBytesType::utf16;
    case AssemblyDefineBytesType::utf16: return AssemblyDefineBytesType::hidStr;
    case AssemblyDefineBytesType::hidStr: return AssemblyDefineBytesType::hex;
  }
  return AssemblyDefineBytesType::hex;
}

QString badgeTapLine(const DataBlockBadge& badge) {
  Bytes bytes;
  bytes.reserve(badge.bytes.size());
  for (std::int64_t v : badge.bytes) bytes.push_back(static_cast<std::uint8_t>(v));
  QString value;
  // A block without bytes has no numbers form (".x: " is a code label): it keeps to the text forms.
  AssemblyDefineBytesType next = nextBlockType(badge.type);
  // An empty HID Key block therefore goes on to GBK.
  if (bytes.empty() && next == AssemblyDefineBytesType::hex) next = nextBlockType(next);
  switch (next) {
    case AssemblyDefineBytesType::hex: {
      QStringList items;
      for (std::uint8_t b : bytes)
        items.push_back(QStringLiteral("0x") + QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0')));
      value = items.join(QLatin1Char(' '));
      break;
    }
    case AssemblyDefineBytesType::gbk:
      value = QLatin1Char('"') + decodeGbkWithValidation(bytes) + QLatin1Char('"');
      break;
    case AssemblyDefineBytesType::utf16: {
      // A character the line cannot hold (a line break ends it, the editor's text ends at a NUL)
      // is written as its bytes.
      QString text = decodeUtf16leWithValidation(bytes);
      // The bytes are in little-endian order, low byte first, so a line feed becomes \0A\00. The
      // inserted text holds none of the three characters, so no replacement touches the result of
      // another.
      text.replace(QChar(u'\0'), QStringLiteral("\\00\\00"));
      text.replace(QLatin1Char('\n'), QStringLiteral("\\0A\\00"));
      text.replace(QLatin1Char('\r'), QStringLiteral("\\0D\\00"));
      value = QStringLiteral("u\"") + text + QLatin1Char('"');
      break;
    }
    case AssemblyDefineBytesType::hidStr: {
      value = QStringLiteral("h\"");
      for (std::uint8_t b : bytes) {
        // A quote or backslash would end or escape the text: written as its byte.
        const std::optional<QChar> c = KeyCodes::hidKey2Ascii(b);
        if (c && *c != QLatin1Char('"') && *c != QLatin1Char('\\')) value += *c;
        else escapeBytes(value, Bytes{b});
      }
      value += QLatin1Char('"');
      break;
    }
  }
  return QLatin1Char('.') + badge.label + QStringLiteral(": ") + value;
}

ScriptEditorModel::Outcome ScriptEditorModel::buildAssemble(const QStringList& lines, bool userEdit) {
  Outcome outcome;
  // An empty list is never skipped, so the first call on a new model assembles even when there is
  // no text.
  if (lines == lastLines_ && !lastLines_.isEmpty()) {
    qCDebug(lcScripts) << "buildAssemble but no code changed";
    outcome.skipped = true;
    return outcome;
  }
  // Stored before assembling, whatever the result, because unwrittenText, markWritten and saved
  // all compare or copy these lines.
  lastLines_ = lines;
  ScriptContext& context = ScriptContext::get();
  const AssembleResult result = Assembler::assemble(lines);
  // Addresses are replaced even when there are messages, whereas the accepted program is left as
  // it was.
  context.lineIndex2AsmAddr = result.lineIndex2AsmAddr;
  // Has to be asked before accept below, which hands the context this same result.
  const bool changed = context.programChanged(result);
  messages_ = result.messages;
  labels_ = result.labels;
  badges_.clear();
  for (const AssemblyDefineBytes& db : result.dbs)
    badges_.push_back(DataBlockBadge{db.lineIndex, db.label, db.type, db.bytes});
  if (result.messages.empty() && changed) {
    context.accept(result.instrs, result.blocks());
    outcome.accepted = true;
    // What the slot was loaded with is what it holds.
    if (!userEdit) context.markSaved();
    if (context.autoSave && userEdit) {
      // Runs after accept, and after the lines and messages are stored, since a save writes the
      // accepted program and saved() judges the text by those two.
      SaveAction::instance().invoke();
      outcome.saved = true;
    }
  }
  // Rebuilt for a text with messages too, from whatever jumps the assembler returned.
  arrows_ = buildJmpArrows(jmpSpans(result.jumps));
  return outcome;
}

}  // namespace quvo::app::scripts
