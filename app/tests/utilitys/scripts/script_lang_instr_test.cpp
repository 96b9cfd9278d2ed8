// One instruction: parsing a source line, encoding, reading bytes and the text form.
#include <gtest/gtest.h>

#include "utilitys/scripts/instr.h"

#include "qstring_print.h"

namespace quvo::app::scripts {
namespace {

// Checks one instruction in both directions, text to bytes and bytes to text, without the
// assembler around it. Parsing cases give either an exact encoding, no instruction at all, or the
// exact text of a ScriptError. The reading tests go through a MemoryStream, where the position
// decides an instruction's address and has to be restored after a cut read.
struct ParseCase {
  const char* line;
  std::int64_t pc = 0;
  bool withLabels = false;
  bool allowInvalid = false;
  Bytes bytes;              // expected encoding (empty with `none`/`error`)
  const char* error = nullptr;
  bool none = false;
};

// Mnemonics and registers match in any case, key and jump labels only as spelled. SJMP counts from
// its own address, so 0x100 - 0xF0 = 16, and 0x200 is too far back for a signed byte. AJMP keeps
// only the low byte of its target and so must stay in the same 256-byte page: 0x1F0 reaches 0x100,
// 0x0F0 does not. Modifier and button labels are combined as bits, hidmouse_0 and hidmouse_4
// giving 1 + 16 = 17, but a number may not be mixed with them.
TEST(ScriptLangInstr, FromStringGivesBytesOrTheExactError) {
  const Labels labels{{"loc_0100", {0x100, 7}}, {"data", {1015, 2}}};
  // With allowInvalid a missing or unreadable operand becomes 0 and surplus ones are ignored. A
  // list of modifier labels ends at the first unknown one, so the Ctrl after bogus is not added
  // and 4 remains. An unknown mnemonic still throws, as there is no opcode to fall back on.
  const std::vector<ParseCase> cases{
      {"mov r1, r2 ; copy", 0, false, false, {0x6E, 5, 6}},
      {"MOV R1 R2 // x", 0, false, false, {0x6E, 5, 6}},
      {"\tMOV\tR1,R2  ", 0, false, false, {0x6E, 5, 6}},
      {"  ; only a comment", 0, false, false, {}, nullptr, true},
      {"", 0, false, false, {}, nullptr, true},
      {"SLEEP 0x1F", 0, false, false, {0x06, 31}},
      {"SLEEP +5", 0, false, false, {0x06, 5}},
      {"SLEEP 256", 0, false, false, {}, "Oprand out of range: 256"},
      {"SLEEP -1", 0, false, false, {}, "Oprand out of range: -1"},
      {"SLEEP 1e3", 0, false, false, {}, "Invalid oprand: 1e3"},
      {"SLEEP 0b1", 0, false, false, {}, "Invalid oprand: 0b1"},
      {"SLEEP 99999999999999999999999", 0, false, false, {}, "Oprand out of range: 99999999999999999999999"},
      {"SLEEP", 0, false, false, {}, "Invalid oprands count"},
      {"FOO 1", 0, false, false, {}, "Invalid instruction: FOO"},
      {"MOV R1 R99", 0, false, false, {}, "Invalid register: R99"},
      {"MO_XYZ 2 -1", 0, false, false, {0x21, 2, 0xFF}},
      {"MOV32 R0 0xFFFFFFFF", 0, false, false, {0x71, 4, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"TB_XY -32768 32767", 0, false, false, {0x25, 0x00, 0x80, 0xFF, 0x7F}},
      {"TB_XY -32769 0", 0, false, false, {}, "Oprand out of range: -32769"},
      {"PRESS_SK hidkey_L_Ctrl hidkey_L_Shift", 0, false, false, {0x10, 3}},
      {"PRESS_SK", 0, false, false, {0x10, 0}},
      {"PRESS_SK 1 hidkey_L_Shift", 0, false, false, {}, "Invalid oprands count"},
      {"PRESS_SK hidkey_ControlLeft", 0, false, false, {},
       "Invalid oprand: hidkey_ControlLeft use one of (hidkey_L_Ctrl, hidkey_L_Shift, hidkey_L_Alt, hidkey_L_Meta, "
       "hidkey_R_Ctrl, hidkey_R_Shift, hidkey_R_Alt, hidkey_R_Meta)"},
      {"RELEASE_MK hidmouse_0 hidmouse_4", 0, false, false, {0x1A, 17}},
      {"PRESS_MK left", 0, false, false, {}, "Invalid oprand: left use one of (1, 2, 4, 8, 16)"},
      {"PRESS_GK hidkey_A", 0, false, false, {0x11, 4}},
      {"press_gk HIDKEY_A", 0, false, false, {}, "Invalid oprand: HIDKEY_A"},
      {"PRESS_MU hidmedia_Mute", 0, false, false, {0x13, 8}},
      {"SJMP loc_0100", 0x0F0, true, false, {0x03, 16}},
      {"SJMP loc_0100", 0x200, true, false, {}, "This jmp instr can't reach the destination address"},
      {"AJMP loc_0100", 0x0F0, true, false, {}, "This jmp instr can't reach the destination address"},
      {"AJMP loc_0100", 0x1F0, true, false, {0x04, 0}},
      {"JMP loc_0100", 0, true, false, {0x02, 0x01, 0x00}},
      {"JMP LOC_0100", 0, true, false, {}, "Invalid oprand: LOC_0100"},
      {"JMP nowhere", 0, true, false, {}, "Invalid oprand: nowhere"},
      {"SJMP -0x5", 0, false, false, {0x03, 0xFB}},
      {"JZ R0 0x1234", 0, false, false, {0x50, 4, 0x12, 0x34}},
      {"MOV16 R0 data", 0, true, false, {0x70, 4, 0xF7, 0x03}},
      {"SLEEP data", 0, true, false, {}, "Oprand out of range: data"},
      {"MOV R1", 0, false, true, {0x6E, 5, 0}},
      {"MOV R1 nothing 7", 0, false, true, {0x6E, 5, 0}},
      {"PRESS_SK hidkey_L_Alt bogus hidkey_L_Ctrl", 0, false, true, {0x10, 4}},
      {"FOO 1", 0, false, true, {}, "Invalid instruction: FOO"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      auto instr = Instr::fromString(QString::fromUtf8(c.line), c.allowInvalid, c.withLabels ? &labels : nullptr, c.pc);
      // Reached only if nothing was thrown, so a case that expects an error fails here.
      ASSERT_EQ(c.error, nullptr) << "expected the error " << c.error;
      // A blank or comment-only line is no error; it gives an empty optional.
      if (c.none) {
        EXPECT_FALSE(instr.has_value());
        continue;
      }
      ASSERT_TRUE(instr.has_value());
      EXPECT_EQ(instr->toBytes(), c.bytes);
      // The pc passed in serves to resolve labels and is not stored as the address, which stays 0
      // even in the cases with another pc.
      EXPECT_EQ(instr->addr, 0);
    } catch (const ScriptError& e) {
      ASSERT_NE(c.error, nullptr) << "unexpected error " << e.what();
      EXPECT_EQ(e.text(), QString::fromUtf8(c.error));
    }
  }
}

TEST(ScriptLangInstr, TextFormAndReadingBack) {
  struct Case {
    Bytes bytes;
    const char* plain;
    const char* labelled;
  };
  // Operands are joined by two spaces, the labels inside one bit field by one. Register 200 has no
  // name and prints as nothing, which leaves three spaces before R0. A bit or key without a label
  // prints as its number: 0x21 is hidmouse_0 plus 32. Plain addresses use upper-case hex,
  // generated labels four lower-case digits.
  const std::vector<Case> cases{
      {{0x6E, 5, 6}, "MOV R1  R2", "MOV R1  R2"},
      {{0x10, 0}, "PRESS_SK ", "PRESS_SK "},
      {{0x10, 5}, "PRESS_SK hidkey_L_Ctrl hidkey_L_Alt", nullptr},
      {{0x12, 0x21}, "PRESS_MK hidmouse_0 32", nullptr},
      {{0x11, 50}, "PRESS_GK 50", nullptr},
      {{0x13, 8}, "PRESS_MU hidmedia_Mute", nullptr},
      {{0x6E, 200, 4}, "MOV   R0", nullptr},
      {{0x03, 0xFB}, "SJMP -0x5", nullptr},
      {{0x02, 0x01, 0xA0}, "JMP 0x1A0", "JMP loc_01a0"},
      {{0x53, 4, 5, 0x00, 0x10}, "CJNE R0  R1  0x10", "CJNE R0  R1  loc_0010"},
      {{0x25, 0x64, 0x00, 0xFD, 0xFF}, "TB_XY 100  -3", nullptr},
  };
  for (const Case& c : cases) {
    auto instr = Instr::fromBytes(c.bytes);
    ASSERT_TRUE(instr.has_value());
    EXPECT_EQ(instr->toString(), c.plain);
    // A null labelled text means that only the plain form is checked.
    if (c.labelled) EXPECT_EQ(instr->toString(true), c.labelled);
    EXPECT_EQ(instr->toBytes(), c.bytes);
  }
  // PRESS_SK with no modifier prints and parses back as 0; a bit without label does not parse back.
  EXPECT_EQ(Instr::fromString("PRESS_SK ")->oprands, std::vector<std::int64_t>{0});
  EXPECT_THROW(Instr::fromString("PRESS_MK hidmouse_0 32"), ScriptError);
}

TEST(ScriptLangInstr, ReadingBytes) {
  // The operand is signed, so 0xFF reads back as -1.
  EXPECT_EQ(Instr::fromBytes({0x03, 0xFF})->oprands, std::vector<std::int64_t>{-1});
  Bytes be{0x8000 >> 8, 0x00};
  MemoryStream s(be, false);
  EXPECT_EQ(InstrOprand::getOprand(s, OprandType::i16be), -32768);
  EXPECT_EQ(InstrOprand::toBytes(OprandType::i8, -1), Bytes{0xFF});
  EXPECT_EQ(InstrOprand::toBytes(OprandType::u32be, 0x01020304), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(InstrOprand::toBytes(OprandType::i32le, -2), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));

  Bytes cut{0x0D, 0x10};  // SLEEP_U16 missing a byte
  // A lenient read of cut operands gives nothing and puts the stream back to the opcode, so the
  // caller can still handle those bytes. The strict read of the same bytes throws.
  MemoryStream lenient(cut, false);
  EXPECT_FALSE(Instr::fromStream(lenient).has_value());
  EXPECT_EQ(lenient.position(), 0u);
  try {
    Instr::fromBytes(cut, true);
    ADD_FAILURE() << "a strict read of cut operands succeeded";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.text(), "Invalid oprands");
  }
  try {
    // An unassigned opcode throws even without the strict flag, unlike operands that are cut
    // short.
    Instr::fromBytes({0x0F});
    ADD_FAILURE() << "an unassigned opcode was read";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.text(), "Invalid opcode: 15");
  }
  // The address is the stream position of the opcode: NOP takes one byte, so SLEEP starts at 1. At
  // the end of the stream the result is empty, which lets a caller loop until then.
  Bytes twoInstrs{0x01, 0x06, 0x0A};
  MemoryStream two(twoInstrs, false);
  EXPECT_EQ(Instr::fromStream(two)->addr, 0);
  auto second = Instr::fromStream(two);
  EXPECT_EQ(second->addr, 1);
  EXPECT_EQ(second->name(), "SLEEP");
  EXPECT_FALSE(Instr::fromStream(two).has_value());
}

TEST(ScriptLangInstr, EqualityIgnoresAddress) {
  auto a = *Instr::fromString("MOV R1 R2");
  auto b = *Instr::fromBytes({0x6E, 5, 6});
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == *Instr::fromString("MOV R1 R3"));
  // The placeholder form has its operands set to 0 and still encodes at full length.
  EXPECT_EQ(Instr::empty(*Instructions::getInstrInfo("LED_COL")).toBytes(), (Bytes{0xE1, 0, 0, 0}));
  // MOV needs two operands. With one, encoding gives nullopt, not a shortened instruction.
  const Instr wrong(*Instructions::getInstrInfo("MOV"), {5});
  EXPECT_FALSE(wrong.toBytes().has_value());
}

}  // namespace
}  // namespace quvo::app::scripts
