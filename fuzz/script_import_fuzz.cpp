// Imports arbitrary bytes as a JSON script and reads arbitrary bytes as a slot image. A listing
// the import writes, and the listing of a slot image, read back into the same bytes: the raw
// listing always, the one with generated labels unless a jump goes into the middle of an
// instruction (its label has no line). Every jump whose target is no line start carries a target
// message on its line, and no other jump does. The only other lines either may be refused on are
// those whose instruction has no text form that reads back (a mouse bit without a name, a register
// id without a register).
// fuzz-sources: app/utilitys/scripts/script_json_import.cpp app/utilitys/scripts/assembler.cpp app/utilitys/scripts/instr.cpp app/utilitys/scripts/instructions.cpp app/utilitys/scripts/registers.cpp app/utilitys/scripts/hid_keys.cpp app/utilitys/scripts/gbk_codec.cpp app/utilitys/scripts/script_log.cpp app/utilitys/streams/memory_stream.cpp
// fuzz-pkg: Qt6Core icu-uc
// fuzz-flags: -fPIC -no-pie -Wl,--unresolved-symbols=ignore-all
// The editor's context and the device behind it are not linked.
//
// Input: a JSON file when it starts with '{', else a slot image.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "fuzz_support.h"
#include "utilitys/scripts/assembler.h"
#include "utilitys/scripts/script_context.h"
#include "utilitys/scripts/script_json_import.h"

using namespace quvo::app::scripts;

namespace {

void fail(const char* what, const QString& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.toUtf8().constData());
  std::abort();
}

Bytes codeOf(const std::vector<Instr>& instrs) {
  Bytes out;
  for (const Instr& instr : instrs) {
    const Bytes bytes = instr.toBytes().value_or(Bytes{});
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// Whether the line is an instruction whose text form reads back by itself.
bool readsBack(const QString& line) {
  try {
    const std::optional<Instr> instr = Instr::fromString(line);
    return instr && instr->toString() == line;
  } catch (const ScriptError&) {
    return false;
  }
}

bool isTargetMessage(const QString& message) {
  return message == QLatin1String("Jump to an invalid address(middle of an instruction)") ||
         message == QLatin1String("Jump to an invalid address(out of range)");
}

// Whether the line is a jump instruction (its target written as a number or a label).
bool isJumpLine(const QString& line) {
  const QString first = line.section(QLatin1Char(' '), 0, 0);
  const InstrInfo* row = Instructions::getInstrInfo(first);
  return row != nullptr && row->isJump();
}

// The listing assembled again: fails unless every message stands on a line that cannot read back,
// or on a jump (a target message; `refusedTarget`, when given, tells which jump lines must carry
// one: see the head). Answers whether the listing gave the instructions it lists, every line
// parsed (messages of jump targets aside).
bool reassembles(const QString& listing, const AssembleResult& again,
                 const std::function<bool(int line)>& refusedTarget = {}) {
  const QStringList lines = listing.split(QLatin1Char('\n'));
  std::set<int> marked;
  bool parsed = true;
  for (const EditorOverlayMessage& m : again.messages) {
    const QString& line = lines[m.lineIndex];
    marked.insert(m.lineIndex);
    if (isTargetMessage(m.message)) {
      if (!isJumpLine(line)) fail("a target message on a line that is no jump", line + QLatin1String("\n") + listing);
      if (refusedTarget && !refusedTarget(m.lineIndex))
        fail("a jump to a line start is refused", line + QLatin1String(" -> ") + m.message + QLatin1String("\n") + listing);
      continue;
    }
    parsed = false;
    // A generated label stands for a target; the rest of the line must read back by itself.
    const qsizetype at = line.indexOf(QLatin1String(" loc_"));
    const QString name = at >= 0 ? line.mid(at + 1).section(QLatin1Char(' '), 0, 0) : QString();
    const QString plain = at >= 0 ? line.left(at + 1) + QLatin1String("0x0") + line.mid(at + 1 + name.size()) : line;
    if (!readsBack(plain)) continue;  // an operand without a text form that reads back
    if (at >= 0 && !lines.contains(QLatin1Char('.') + name + QLatin1Char(':'))) continue;  // into an instruction
    fail("a listing line that reads back is refused", line + QLatin1String(" -> ") + m.message + QLatin1String("\n") + listing);
  }
  if (refusedTarget) {
    for (int i = 0; i < lines.size(); ++i) {
      if (refusedTarget(i) && !marked.count(i)) fail("a jump to no line start passes", lines[i] + QLatin1String("\n") + listing);
    }
  }
  return parsed;
}

void importJson(const QByteArray& bytes) {
  for (bool labels : {false, true}) {
    const ScriptJsonImport r = importScriptJson(bytes, labels);
    if (!r.listing) {
      if (!r.failure.startsWith(QLatin1String("Fail to import json: "))) fail("failure without its text", r.failure);
      continue;
    }
    const AssembleResult again = Assembler::assemble(r.listing->split(QLatin1Char('\n')), 0);
    if (!reassembles(*r.listing, again)) continue;
    // The steps' bytes up to the first END, and the END the import appends.
    Bytes steps;
    for (const QJsonValue step : QJsonDocument::fromJson(bytes).object().value(QLatin1String("steps")).toArray()) {
      const QJsonObject object = step.toObject();
      steps.push_back(std::uint8_t(object.value(QLatin1String("mode")).toInt()));
      for (const QJsonValue v : object.value(QLatin1String("values")).toArray()) steps.push_back(std::uint8_t(v.toInt()));
      if (object.value(QLatin1String("mode")).toInt() == 0) break;
    }
    steps.push_back(0);
    const Bytes code = again.code();
    if (code.size() > steps.size() || !std::equal(code.begin(), code.end(), steps.begin()))
      fail("an imported listing assembles into other bytes", *r.listing);
  }
}

void readImage(Bytes image) {
  quvo::app::MemoryStream stream(image, false);
  std::pair<std::vector<Instr>, std::vector<DbValues>> parsed;
  try {
    parsed = Assembler::parseBytes(stream);
  } catch (const ScriptError& e) {
    if (!e.text().startsWith(QLatin1String("Invalid opcode: "))) fail("unexpected reader error", e.text());
    return;
  }
  const auto& [all, dbs] = parsed;
  // As read, and as the editor lists it: without the final END, whose place a jump may still
  // target (its label then stands after the last instruction, and the editor's listing ends with
  // a line break, so an empty line starts there).
  std::vector<Instr> shown = all;
  if (!shown.empty() && shown.back().opcode() == 0) shown.pop_back();
  const std::vector<Instr>* const forms[] = {&all, &shown};
  for (const std::vector<Instr>* instrs : forms) {
    // Where the listed lines start: every instruction, and the end of the code, where a generated
    // label line stands after the last instruction.
    std::set<std::int64_t> starts;
    for (const Instr& instr : *instrs) starts.insert(instr.addr);
    const std::int64_t codeEnd = instrs->empty() ? 0 : instrs->back().addr + instrs->back().length();
    const bool editorForm = instrs == &shown && !shown.empty();
    for (bool labels : {false, true}) {
      const QString listing = Assembler::disassemble(*instrs, dbs, labels) + (editorForm ? QStringLiteral("\n") : QString());
      const QStringList lines = listing.split(QLatin1Char('\n'));
      // The listing's code lines (those that are no label or data-block line) are the
      // instructions in order.
      std::map<int, const Instr*> instrAt;
      std::size_t next = 0;
      for (int i = 0; i < lines.size() && next < instrs->size(); ++i) {
        if (!lines[i].startsWith(QLatin1Char('.'))) instrAt[i] = &(*instrs)[next++];
      }
      const bool endLabelled =
          editorForm || (labels && lines.contains(QLatin1String(".loc_") + hex4(codeEnd) + QLatin1Char(':')));
      auto refusedTarget = [&](int line) {
        auto it = instrAt.find(line);
        if (it == instrAt.end()) return false;
        const std::optional<std::int64_t> target = it->second->getJumpAddr(it->second->addr);
        if (!target) return false;
        return !starts.count(*target) && !(endLabelled && *target == codeEnd);
      };
      const AssembleResult again = Assembler::assemble(lines, std::int64_t(image.size()));
      if (!reassembles(listing, again, refusedTarget)) continue;
      if (again.code() != codeOf(*instrs)) fail("a listing assembles into other instructions", listing);
      if (again.blocks() != dbs) fail("a listing assembles into other data blocks", listing);
    }
  }
}

}  // namespace

// The assembler's form without a slot size reads it from the editor's context; the harness gives
// every size itself.
quvo::app::scripts::ScriptContext& quvo::app::scripts::ScriptContext::get() { std::abort(); }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quvo::fuzz::quietQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == '{') {
    importJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  } else {
    readImage(Bytes(data, data + size));
  }
  return 0;
}
