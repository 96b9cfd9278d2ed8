// Assembling a 5,000-line script (instructions, labels, forward and backward jumps, data blocks)
// as the editor does on every keystroke; goal: under 20 ms. Beside it, reading and disassembling
// the resulting image.
#include <QLoggingCategory>
#include <QStringList>
#include <benchmark/benchmark.h>

#include "utilitys/scripts/assembler.h"

namespace {

using namespace quvo::app::scripts;

// Both the limit passed to the assembler and the length the disassembled image is padded to.
constexpr std::int64_t kSlot = 65536;

// Twenty data blocks come first, then rounds of ten lines until the count is reached. For 5000
// that is 20 + 498 * 10, with labels l0 to l497; the closing label and EXIT follow, so the list
// holds 5002 lines.
QStringList source(int lines) {
  QStringList out;
  for (int b = 0; b < 20; ++b) out.push_back(QStringLiteral(".text%1: \"block %1 文本\"").arg(b));
  int label = 0;
  while (out.size() < lines) {
    out.push_back(QStringLiteral(".l%1:").arg(label));
    out.push_back(QStringLiteral("MOV16 R0 text%1 ; data address").arg(label % 20));
    out.push_back(QStringLiteral("PRESS_SK hidkey_L_Ctrl hidkey_L_Shift"));
    out.push_back(QStringLiteral("PRESS_GK hidkey_A"));
    out.push_back(QStringLiteral("SLEEP_U16 300"));
    out.push_back(QStringLiteral("RELEASE_GK hidkey_A"));
    out.push_back(QStringLiteral("ADD32 R1, 100000"));
    // The first round has no earlier label to jump back to, so a NOP keeps its length at ten
    // lines.
    out.push_back(label > 0 ? QStringLiteral("DJNZ R2 l%1").arg(label - 1) : QStringLiteral("NOP"));
    out.push_back(QStringLiteral("CJNE R1 R2 l%1").arg(label + 1));
    out.push_back(QStringLiteral("// comment line"));
    ++label;
  }
  // Defines the target of the last round's forward jump: after 498 rounds, CJNE refers to l498.
  out.push_back(QStringLiteral(".l%1:").arg(label));
  out.push_back(QStringLiteral("EXIT"));
  return out;
}

// Keeps debug output of this category out of the measured time.
void quiet() { QLoggingCategory::setFilterRules(QStringLiteral("quvo.scripts.debug=false")); }

void BM_Assemble5000Lines(benchmark::State& state) {
  quiet();
  const QStringList lines = source(5000);
  for (auto _ : state) {
    AssembleResult r = Assembler::assemble(lines, kSlot);
    if (!r.messages.empty()) state.SkipWithError(r.messages.front().toString().toUtf8().constData());
    benchmark::DoNotOptimize(r);
  }
  state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_Assemble5000Lines)->Unit(benchmark::kMillisecond);

void BM_DisassembleImage(benchmark::State& state) {
  quiet();
  // Assembled once outside the loop, so only reading and disassembling are timed.
  const AssembleResult r = Assembler::assemble(source(5000), kSlot);
  Bytes image = *ScriptImage::layout(r.code(), r.blocks(), kSlot);
  // Zero-fills the rest of the slot, so the parser is given a full 65536 bytes, not just the
  // script.
  image.resize(kSlot, 0);
  for (auto _ : state) {
    quvo::app::MemoryStream stream(image, false);
    auto [instrs, blocks] = Assembler::parseBytes(stream);
    QString text = Assembler::disassemble(instrs, blocks, true);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DisassembleImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
