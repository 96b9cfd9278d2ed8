// The assembler, the image reader and the disassembler, and the round trip through them.
#include <gtest/gtest.h>

#include <random>

#include "utilitys/scripts/assembler.h"
#include "utilitys/scripts/registers.h"
#include "widgets/assets_config/scripts/script_editor_model.h"

#include "qstring_print.h"

namespace quvo::app::scripts {
namespace {

QStringList linesOf(const char* text) { return QString::fromUtf8(text).split(QLatin1Char('\n')); }


std::vector<std::pair<int, QString>> messagesOf(const AssembleResult& r) {
  std::vector<std::pair<int, QString>> out;
  for (const auto& m : r.messages) out.emplace_back(m.lineIndex, m.message);
  return out;
}

struct AsmCase {
  const char* name;
  const char* source;
  std::int64_t slotSize;
  Bytes code;
  std::vector<std::int64_t> addresses;  // empty: not checked
  std::vector<AssemblyJump> jumps;
  std::vector<std::pair<int, QString>> messages;
  std::vector<DbValues> dbs;
};

TEST(ScriptLangAssembler, Cases) {
  const QString middle = "Jump to an invalid address(middle of an instruction)";
  const QString outOfRange = "Jump to an invalid address(out of range)";
  const std::vector<AsmCase> cases{
      {"skipped lines only get addresses", "  \n; note\n// note\nNOP ; x\nNOP", 1024, {0x01, 0x01}, {0, 0, 0, 0, 1}},
      {"backward jump to a label", ".start:\nNOP\nSJMP start", 1024, {0x01, 0x03, 0xFF}, {0, 0, 1}, {{2, 0}}},
      {"forward jump to a label", "JMP end\nNOP\n.end:\nNOP", 1024, {0x02, 0x00, 0x04, 0x01, 0x01}, {0, 3, 4, 4},
       {{0, 2}}},
      // A target written as a number is stored as written, and checked as a label's is.
      {"a number into an instruction", "MOV16 R0 0\nJMP 2", 1024, {0x70, 4, 0, 0, 0x02, 0x00, 0x02}, {}, {},
       {{1, middle}}},
      {"a number forward into an instruction", "JMP 5\nNOP\nMOV16 R0 0\nNOP", 1024,
       {0x02, 0, 5, 0x01, 0x70, 4, 0, 0, 0x01}, {}, {}, {{0, middle}}},
      {"a number past the end", "JMP 0x100\nNOP", 1024, {0x02, 0x01, 0x00, 0x01}, {}, {}, {{0, outOfRange}}},
      {"a number before the start", "NOP\nSJMP -0x3", 1024, {0x01, 0x03, 0xFD}, {}, {}, {{1, middle}}},
      {"a number at a line start", "NOP\nNOP\nSJMP -0x1", 1024, {0x01, 0x01, 0x03, 0xFF}, {}, {{2, 1}}},
      {"a number forward to a line start", "JMP 4\nNOP\nNOP", 1024, {0x02, 0x00, 0x04, 0x01, 0x01}, {}, {{0, 2}}},
      // The target checked is the one the stored bytes give: a one-byte operand keeps its low 8 bits.
      {"a one-byte number jumps where its byte says", "NOP\nSJMP 255", 1024, {0x01, 0x03, 0xFF}, {}, {{1, 0}}},
      {"AJMP to the start of its page", "NOP\nAJMP 0x100\nNOP", 1024, {0x01, 0x04, 0x00, 0x01}, {}, {{1, 0}}},
      // After the last instruction the count stops where the blank and comment lines start.
      {"a number forward to an empty last line", "JMP 3\n", 1024, {0x02, 0x00, 0x03}, {0, 3}, {{0, 1}}},
      {"a number forward to the first of the last lines", "JMP 4\nNOP\n; end\n", 1024, {0x02, 0x00, 0x04, 0x01},
       {0, 3, 4, 4}, {{0, 2}}},
      {"a number forward into the last instruction", "JMP 4\nMOV16 R0 0", 1024, {0x02, 0x00, 0x04, 0x70, 4, 0, 0},
       {}, {}, {{0, middle}}},
      // A label's target is checked: a data block's label is no line of the code.
      {"a label backward into an instruction", ".d: 1\nMOV16 R0 0\nJMP d", 10, {0x70, 4, 0, 0, 0x02, 0x00, 0x03}, {},
       {}, {{2, middle}}, {{1}}},
      {"a label forward into an instruction", ".d: 1\nNOP\nJMP d\nMOV16 R0 0\nNOP", 12,
       {0x01, 0x02, 0x00, 0x05, 0x70, 4, 0, 0, 0x01}, {}, {}, {{2, middle}}, {{1}}},
      {"a label out of range", ".d: 1\nJMP d\nNOP", 1024, {0x02, 0x03, 0xF9, 0x01}, {}, {}, {{1, outOfRange}}, {{1}}},
      {"a jump to its own line", "NOP\n.here:\nJMP here", 1024, {0x01, 0x02, 0x00, 0x01}, {}, {{2, 1}}},
      {"data-block labels count down from the slot size", ".a: 1 2 3\n.b: \"xy\"\nMOV16 R0 a\nMOV16 R1 b", 1024,
       {0x70, 4, 0xF7, 0x03, 0x70, 5, 0xF4, 0x03}, {}, {}, {}, {{1, 2, 3}, {'x', 'y'}}},
      {"duplicate labels", ".x:\n.x:\n.x: 1", 64, {}, {}, {}, {{1, "Label .x already defined"}, {2, "Label .x already defined"}}},
      {"string forms keep comment characters", ".s: \"a;b\" ; real comment\n.t: \"c//d\"", 64, {}, {}, {}, {},
       {{'a', ';', 'b'}, {'c', '/', '/', 'd'}}},
      {"a blank is no hid key", ".t: h\"ab c\"", 64, {}, {}, {}, {{0, "Invalid instruction: .t:"}}},
      {"hid keys", ".t: h\"aB1!\"", 64, {}, {}, {}, {}, {{4, 5, 30, 30}}},
      {"escapes", ".u: u\"\\41\"\n.g: \"\\\\\"\n.w: u\"A\\00\"", 64, {}, {}, {}, {}, {{0x41}, {0x5C}, {0x41, 0x00, 0x00}}},
      {"a lone u and quote is no string", ".t: u\"", 64, {}, {}, {}, {{0, "Invalid instruction: .t:"}}},
      {"a bad escape is no data block", ".msg: \"a\\q\"", 64, {}, {}, {}, {{0, "Invalid instruction: .msg:"}}},
      {"number forms", ".n: 0x10 0b101 -1 300", 64, {}, {}, {}, {}, {{16, 5, -1, 300}}},
      {"an empty string is an empty block", ".e: \"\"", 64, {}, {}, {}, {}, {{}}},
      {"GBK text", ".c: \"你好\"", 64, {}, {}, {}, {}, {{0xC4, 0xE3, 0xBA, 0xC3}}},
      {"UTF-16 text", ".c: u\"你\"", 64, {}, {}, {}, {}, {{0x60, 0x4F}}},
      {"errors never stop the assembly", "FOO\nSLEEP 300\nNOP\nMOV R1 R2", 64, {0x01, 0x6E, 5, 6}, {0, 0, 2, 3}, {},
       {{0, "Invalid instruction: FOO"}, {1, "Oprand out of range: 300"}}},
      {"tabs and commas", "\tMOV16\tR0,\t7", 64, {0x70, 4, 7, 0}},
  };
  for (const AsmCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AssembleResult r = Assembler::assemble(linesOf(c.source), c.slotSize);
    EXPECT_EQ(r.code(), c.code);
    if (!c.addresses.empty()) EXPECT_EQ(r.lineIndex2AsmAddr, c.addresses);
    EXPECT_EQ(r.jumps, c.jumps);
    EXPECT_EQ(messagesOf(r), c.messages);
    EXPECT_EQ(r.blocks(), c.dbs);
  }
}

// SJMP 128 is stored as the byte 0x80, a jump 128 bytes back, wherever a line starts 128 bytes on.
TEST(ScriptLangAssembler, AJumpNumberIsCheckedWhereItsByteSendsTheDevice) {
  QStringList lines{"SJMP 128"};
  for (int i = 0; i < 21; ++i) lines << "MOV32 R0 0";
  lines << "NOP";
  const AssembleResult r = Assembler::assemble(lines, 1024);
  ASSERT_EQ(r.lineIndex2AsmAddr.back(), 0x80);
  EXPECT_EQ(messagesOf(r),
            (std::vector<std::pair<int, QString>>{{0, "Jump to an invalid address(middle of an instruction)"}}));
  EXPECT_TRUE(r.jumps.empty());
  EXPECT_EQ(r.code()[1], 0x80) << "the number is stored as written";
}

TEST(ScriptLangAssembler, InstructionsCarryTheirLineAndMessagesTheirText) {
  const AssembleResult r = Assembler::assemble(linesOf("; head\nNOP\n  bad line"), 64);
  ASSERT_EQ(r.instrs.size(), 1u);
  EXPECT_EQ(r.instrs[0].addr, 1);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].toString(),
            "EditorOverlayMessage(lineIndex: 2, lineText:   bad line, message: Invalid instruction: bad, "
            "level: EditorOverlayMessageLevel.error)");
  const auto db = Assembler::parseLabelOrDb(4, " .k: h\"a\"");
  ASSERT_TRUE(db && db->second);
  EXPECT_EQ(db->first, "k");
  EXPECT_EQ(db->second->lineIndex, 4);
  EXPECT_EQ(toString(db->second->type), "AssemblyDefineBytesType.hidStr");
  EXPECT_EQ(Assembler::preprocessLine("a\t\"\t;\\\"\" ; c"), "a \"\t;\\\"\"");
}

TEST(ScriptLangAssembler, BlocksTheImageCannotHoldAreRefused) {
  QStringList tooLong{".big: " + QString("1 ").repeated(256)};
  const AssembleResult big = Assembler::assemble(tooLong, 4096);
  EXPECT_EQ(messagesOf(big), (std::vector<std::pair<int, QString>>{{0, "Data block too long: 256 bytes, max 255"}}));
  EXPECT_TRUE(Assembler::assemble(QStringList{".ok: " + QString("1 ").repeated(255)}, 4096).messages.empty());

  QStringList many;
  for (int i = 0; i < 256; ++i) many.push_back(QStringLiteral(".b%1: 7").arg(i));
  const AssembleResult r = Assembler::assemble(many, 4096);
  EXPECT_EQ(messagesOf(r), (std::vector<std::pair<int, QString>>{{255, "Too many data blocks, max 255"}}));
}

TEST(ScriptLangReader, ImagesIntoInstructionsAndBlocks) {
  Bytes sixteen(16, 0);
  sixteen[0] = 0x01;
  MemoryStream s16(sixteen, false);
  auto [code16, dbs16] = Assembler::parseBytes(s16);
  ASSERT_EQ(code16.size(), 2u);
  EXPECT_EQ(code16[0].name(), "NOP");
  EXPECT_EQ(code16[1].name(), "END");
  EXPECT_EQ(code16[1].addr, 1);
  EXPECT_TRUE(dbs16.empty());

  Bytes one(32, 0);
  one[24] = 0x41, one[25] = 0x42, one[26] = 2, one[27] = 1;
  MemoryStream s32(one, false);
  auto [code32, dbs32] = Assembler::parseBytes(s32);
  EXPECT_EQ(dbs32, (std::vector<DbValues>{{0x41, 0x42}}));
  EXPECT_EQ(Assembler::disassemble({}, dbs32, false), ".db_0000: 0x41 0x42");

  // An empty block between two others, as the layout writes it.
  Bytes laid = *ScriptImage::layout({}, {{1, 2, 3}, {}, {9}}, 64);
  laid.resize(64, 0);  // the slot holds four bytes beyond the image
  MemoryStream s(laid, false);
  EXPECT_EQ(Assembler::parseBytes(s).second, (std::vector<DbValues>{{1, 2, 3}, {9}}));

  Bytes bad{0x0F, 0, 0, 0, 0, 0};
  MemoryStream sb(bad, false);
  try {
    Assembler::parseBytes(sb);
    ADD_FAILURE() << "an unassigned opcode was read";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.text(), "Invalid opcode: 15");
  }

  Bytes ff(1024, 0xFF);
  MemoryStream sf(ff, false);
  auto [codeFf, dbsFf] = Assembler::parseBytes(sf);
  EXPECT_EQ(codeFf.size(), 1024u);
  EXPECT_EQ(dbsFf.size(), 3u);
  for (const DbValues& block : dbsFf) EXPECT_EQ(block.size(), 255u);

  Bytes tiny{0x05};  // SLEEP_X256 without its operand, shorter than the trailer
  MemoryStream st(tiny, false);
  auto [codeTiny, dbsTiny] = Assembler::parseBytes(st);
  EXPECT_TRUE(codeTiny.empty());
  EXPECT_TRUE(dbsTiny.empty());
}

// The code ends at an END that no jump goes beyond; a jump beyond it to code carries the reading
// on, one into the zero fill does not.
TEST(ScriptLangReader, TheCodeRunsOnPastAnEndThatAJumpGoesBeyond) {
  struct Case {
    const char* what;
    Bytes code;
    std::vector<QString> names;
  };
  const Case cases[] = {
      {"no jump", {0x01, 0x00, 0x01}, {"NOP", "END"}},
      {"a call behind the END", {0x54, 0x00, 0x04, 0x00, 0x01, 0x55, 0x00}, {"CALL", "END", "NOP", "RET", "END"}},
      {"code after the END, a jump further on", {0x02, 0x00, 0x05, 0x00, 0x01, 0x55}, {"JMP", "END", "NOP", "RET", "END"}},
      {"a jump to the byte after the END", {0x02, 0x00, 0x04, 0x00}, {"JMP", "END", "END"}},
      {"a jump into the zero fill", {0x02, 0x00, 0x20, 0x00}, {"JMP", "END"}},
      {"an unassigned opcode behind the END", {0x02, 0x00, 0x04, 0x00, 0x0F}, {"JMP", "END"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = *ScriptImage::layout(c.code, {}, 64);
    image.resize(64, 0);
    MemoryStream stream(image, false);
    std::vector<QString> names;
    for (const Instr& instr : Assembler::parseBytes(stream).first) names.push_back(instr.name());
    EXPECT_EQ(names, c.names);
  }
}

TEST(ScriptLangReader, ListingsWithAndWithoutLabels) {
  Bytes image{0x02, 0x00, 0x03, 0x01};
  MemoryStream s(image, false);
  const auto code = Assembler::parseBytes(s).first;
  EXPECT_EQ(Assembler::disassemble(code, {}, true), "JMP loc_0003\n.loc_0003:\nNOP");
  EXPECT_EQ(Assembler::disassemble(code, {}, false), "JMP 0x3\nNOP");
  EXPECT_EQ(Assembler::disassemble(code, {{}}, false), ".db_0000: \nJMP 0x3\nNOP");

  // A target before the start or outside the code has no line for a label: it stays a number.
  Bytes outside{0x01, 0x01, 0x03, 0xFD, 0x02, 0x07, 0xFE};
  MemoryStream so(outside, false);
  EXPECT_EQ(Assembler::disassemble(Assembler::parseBytes(so).first, {}, true), "NOP\nNOP\nSJMP -0x3\nJMP 0x7FE");

  // The end of the code takes a label line after the last instruction.
  const std::vector<Instr> toEnd(code.begin(), code.begin() + 1);
  EXPECT_EQ(Assembler::disassemble(toEnd, {}, true), "JMP loc_0003\n.loc_0003:");

  // A jump into an instruction keeps its label operand without a label line, and the labels of
  // later targets still stand before their own instructions.
  Bytes mixed{0x02, 0x00, 0x04, 0x70, 4, 0, 0, 0x02, 0x00, 0x0A, 0x01, 0x01};
  MemoryStream sm(mixed, false);
  const auto instrs = Assembler::parseBytes(sm).first;
  EXPECT_EQ(Assembler::disassemble(instrs, {}, true),
            "JMP loc_0004\nMOV16 R0  0\nJMP loc_000a\n.loc_000a:\nNOP\nNOP");
}

// Lays out an assembled program, reads it back, writes the listing and assembles it again.
Bytes imageOf(const AssembleResult& r, std::int64_t slotSize) {
  return ScriptImage::layout(r.code(), r.blocks(), slotSize).value_or(Bytes{});
}

// The slot as the device holds it, listed as the editor shows it with labels and without, assembles
// again without a message into the same bytes.
void expectRoundTrip(const QStringList& source, std::int64_t slotSize) {
  const AssembleResult first = Assembler::assemble(source, slotSize);
  ASSERT_TRUE(first.messages.empty()) << first.messages.front().toString().toStdString();
  Bytes image = imageOf(first, slotSize);
  ASSERT_FALSE(image.empty()) << "the program does not fit";
  image.resize(static_cast<std::size_t>(slotSize), 0);
  for (bool labels : {false, true}) {
    const ScriptListing listing = listingOfImage(image, labels);
    ASSERT_FALSE(listing.error.has_value()) << listing.error->toStdString();
    const AssembleResult again = Assembler::assemble(listing.text.split(QLatin1Char('\n')), slotSize);
    ASSERT_TRUE(again.messages.empty()) << again.messages.front().toString().toStdString() << "\n"
                                        << listing.text.toStdString();
    EXPECT_EQ(imageOf(again, slotSize), imageOf(first, slotSize)) << listing.text.toStdString();
  }
}

TEST(ScriptLangRoundTrip, Corpus) {
  const char* const corpus[] = {
      ".start:\nPRESS_SK hidkey_L_Ctrl hidkey_L_Shift\nPRESS_GK hidkey_A\nSLEEP 20\nRELEASE_GK hidkey_A\n"
      "RELEASE_SK hidkey_L_Ctrl hidkey_L_Shift\nDJNZ R0 start\nEND",
      ".msg: \"Hi 你好\"\n.keys: h\"abc\"\n.wide: u\"x\\00\"\nMOV16 R0 msg\nMOV16 R1 keys\nPRINT_REG R0\n"
      ".loop:\nSJMP back\nNOP\n.back:\nAJMP loop\nJMP loop",
      "MO_XYZ 2 -1\nTB_XY 100 -3\nMOV32 R4 4294967295\nCJNE R0 R1 next\n.next:\nCALL sub\nEXIT\n.sub:\nRET",
      // Jumps to the end of the code, where the zero fill is the END the listing leaves out.
      ".msg: \"Hi\"\nMOV16 R0 msg\nSLEEP 10\nJMP end\nNOP\n.end:",
      // Code behind the END, reached by a jump.
      "CALL sub\nEND\n.sub:\nPRESS_GK hidkey_A\nRET",
      "JNZ R0 more\nEND\n.more:\nCALL b\nEND\n.b:\nRET",
      "JMP x\nEND\n.x:",
      "JZ R0 end\nSLEEP 10\nPRESS_GK hidkey_A\nSLEEP 10\nRELEASE_GK hidkey_A\n.end:",
      "",
  };
  for (const char* source : corpus) {
    SCOPED_TRACE(source);
    expectRoundTrip(linesOf(source), 1024);
  }
}

// Every jump form of the instruction table, its target written as the listings write it (a number
// in the raw listing and for a target outside the code, a generated label otherwise): the listing
// reads back into the same bytes, and the target checks apply to a number as to a label, so a jump
// to no line start always carries its message and is never accepted.
TEST(ScriptLangAssembler, EveryJumpFormIsCheckedHoweverItsTargetIsWritten) {
  const QString ok;
  const QString middle = "Jump to an invalid address(middle of an instruction)";
  const QString outOfRange = "Jump to an invalid address(out of range)";
  const QString noLine = "a generated label that names no line";
  constexpr std::int64_t kSlot = 64;
  int forms = 0;
  for (const InstrInfo& row : Instructions::instrs()) {
    if (!row.isJump()) continue;
    ++forms;
    // NOP at 0, the jump at 1, MOV16 R0 0 (4 bytes), NOP, then the END of the zero fill.
    const std::int64_t mov = 1 + row.length, nop = mov + 4, end = nop + 1;
    struct Target {
      const char* what;
      std::int64_t address;
      QString raw;       // the message of the raw listing's jump line
      QString labelled;  // with generated labels
    };
    const Target targets[] = {
        {"the first instruction", 0, ok, ok},
        {"itself", 1, ok, ok},
        {"the next instruction", mov, ok, ok},
        {"the middle of an instruction", mov + 2, middle, noLine},
        {"the END", end, ok, ok},
        {"past the end", end + 5, outOfRange, outOfRange},
        {"0x7FE", 0x7FE, outOfRange, outOfRange},
        {"before the start", -3, middle, middle},
        {"the last address", 0xFFFF, outOfRange, outOfRange},
    };
    for (const Target& t : targets) {
      SCOPED_TRACE(row.name.toStdString() + " to " + t.what);
      const int position = *BoundaryInstrs::addrOprandIndexes(row.opcode)->begin();
      // The operand that reaches the target from address 1, when one does.
      std::int64_t operand = t.address;
      if (row.opcode == 3) operand = t.address - 1;
      const OprandTypeInfo& range = oprandTypeInfo(row.oprandTypes[static_cast<std::size_t>(position)]);
      if (operand < range.min || operand > range.max) continue;
      Bytes code{0x01, static_cast<std::uint8_t>(row.opcode)};
      for (std::size_t i = 0; i < row.oprandTypes.size(); ++i) {
        const Bytes part = InstrOprand::toBytes(row.oprandTypes[i], int(i) == position ? operand : 4);
        code.insert(code.end(), part.begin(), part.end());
      }
      code.insert(code.end(), {0x70, 4, 0, 0, 0x01});
      Bytes image = *ScriptImage::layout(code, {}, kSlot);
      image.resize(kSlot, 0);
      MemoryStream stream(image, false);
      const std::vector<Instr> instrs = Assembler::parseBytes(stream).first;
      ASSERT_EQ(instrs.size(), 5u);
      ASSERT_EQ(instrs[1].getJumpAddr(1), t.address);
      Bytes withEnd = code;
      withEnd.push_back(0);

      // The listing of the image as read, and as the editor shows it: without the final END, where
      // the empty line after the last instruction starts.
      for (bool shown : {false, true}) {
        for (bool labels : {false, true}) {
          const QString listing =
              shown ? listingOfImage(image, labels).text : Assembler::disassemble(instrs, {}, labels);
          SCOPED_TRACE(listing.toStdString());
          EXPECT_FALSE(listing.contains("loc_00-")) << "no label for a target before the start";
          QString expected = labels ? t.labelled : t.raw;
          if (expected == noLine) expected = "Invalid oprand: loc_" + hex4(t.address);
          const QStringList lines = listing.split('\n');
          const AssembleResult again = Assembler::assemble(lines, kSlot);
          int jumpLine = 0;
          while (jumpLine < lines.size() && !lines[jumpLine].startsWith(row.name + ' ')) ++jumpLine;
          ASSERT_LT(jumpLine, lines.size());
          if (expected.isEmpty()) {
            EXPECT_TRUE(again.messages.empty()) << again.messages.front().message.toStdString();
            ASSERT_EQ(again.jumps.size(), 1u) << "the arrow of the jump";
            EXPECT_EQ(again.jumps[0].fromLine, jumpLine);
          } else {
            EXPECT_EQ(messagesOf(again), (std::vector<std::pair<int, QString>>{{jumpLine, expected}}));
            EXPECT_TRUE(again.jumps.empty());
          }
          // The raw listing always reads back into the same bytes, as does every line whose target
          // a label or a number can name.
          if (expected.startsWith("Invalid oprand")) continue;
          EXPECT_EQ(again.code(), shown ? code : withEnd);
        }
      }
    }
  }
  EXPECT_EQ(forms, 14);
}

// A random program of valid instructions, jumps to instruction starts and data blocks.
QStringList randomProgram(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const auto& rows = Instructions::instrs();
  const auto& regs = Registers::regs();
  QStringList lines;
  const int blocks = pick(4);
  for (int b = 0; b < blocks; ++b) {
    QStringList values;
    for (int k = 1 + pick(8); k > 0; --k) values.push_back(QString::number(pick(256)));
    lines.push_back(QStringLiteral(".d%1: ").arg(b) + values.join(QLatin1Char(' ')));
  }
  const int count = 5 + pick(40);
  for (int n = 0; n < count; ++n) {
    lines.push_back(QStringLiteral(".l%1:").arg(n));
    const InstrInfo* row = &rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size())))];
    if (row->opcode == 0 || row->opcode == 3 || row->opcode == 4) row = Instructions::getInstrInfo("NOP");
    QString line = row->name;
    for (std::size_t i = 0; i < row->oprandTypes.size(); ++i) {
      const OprandType t = row->oprandTypes[i];
      const OprandTypeInfo& range = oprandTypeInfo(t);
      line += QLatin1Char(' ');
      if (t == OprandType::reg) {
        line += regs[static_cast<std::size_t>(pick(static_cast<int>(regs.size())))].name;
      } else if (row->isJump() && BoundaryInstrs::addrOprandIndexes(row->opcode)->count(static_cast<int>(i))) {
        line += QStringLiteral("l%1").arg(pick(count));
      } else if (row->opcode == 18 || row->opcode == 26) {
        line += QString::number(pick(32));  // bits 32 and up print in a form that does not read back
      } else {
        const std::int64_t span = std::min<std::int64_t>(range.max - range.min, 1000000);
        line += QString::number(range.min + static_cast<std::int64_t>(rng() % static_cast<unsigned>(span + 1)));
      }
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(ScriptLangRoundTrip, RandomPrograms) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    expectRoundTrip(randomProgram(rng), 4096);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace quvo::app::scripts
