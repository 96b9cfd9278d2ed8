// The static tables of the script language: instructions, jumps, registers and key labels.
#include <gtest/gtest.h>

#include <set>

#include "utilitys/scripts/hid_keys.h"
#include "utilitys/scripts/instructions.h"
#include "utilitys/scripts/registers.h"

#include "qstring_print.h"

namespace quvo::app::scripts {
namespace {

// Guards the constant tables that parsing, encoding and printing look things up in. Whole-table
// checks compare rows with what can be derived from them, such as a length from its operand
// widths, and tables of samples pin single entries, gaps and spellings. Lookups by number and by
// name have to lead to the same row, and a miss gives a null pointer or an empty optional.
TEST(ScriptLangTables, EveryInstructionRowIsConsistent) {
  const auto& rows = Instructions::instrs();
  ASSERT_EQ(rows.size(), 150u);
  std::set<int> opcodes;
  int previous = -1;
  for (const InstrInfo& row : rows) {
    // The opcode itself takes the first byte. MOV with two one-byte registers thus has length 3.
    int width = 1;
    for (OprandType t : row.oprandTypes) width += oprandTypeInfo(t).width;
    EXPECT_EQ(row.length, width) << row.name.toStdString();
    // Strictly greater also rules out duplicate opcodes; starting from -1 lets opcode 0 pass.
    EXPECT_GT(row.opcode, previous) << "rows are in ascending opcode order";
    previous = row.opcode;
    opcodes.insert(row.opcode);
    // Pointers are compared, so a lookup has to return the row in the table itself and not an
    // equal copy.
    EXPECT_EQ(Instructions::getInstrInfoByOpcode(row.opcode), &row);
    EXPECT_EQ(Instructions::getInstrInfo(row.name.toLower()), &row);
    EXPECT_TRUE(Instructions::instrDescs(row.opcode).has_value());
    EXPECT_TRUE(Instructions::instrDescs(row.opcode)->contains(QLatin1Char('\n')));
  }
  EXPECT_EQ(opcodes.size(), 150u);
  EXPECT_FALSE(Instructions::instrDescs(15).has_value());
  EXPECT_EQ(toString(OprandType::u16le), "OprandType.u16le");
}

TEST(ScriptLangTables, LookupsByOpcodeAndMnemonic) {
  struct ByOpcode {
    int opcode;
    const char* name;  // nullptr: none
  };
  // The null entries are gaps between assigned opcodes and the values just outside a byte, 256 and
  // -1, which must not be used as an index.
  for (const ByOpcode& c : {ByOpcode{0, "END"}, {255, "EXIT"}, {16, "PRESS_SK"}, {15, nullptr}, {42, nullptr},
                            {63, nullptr}, {144, nullptr}, {223, nullptr}, {243, nullptr}, {256, nullptr},
                            {-1, nullptr}}) {
    const InstrInfo* row = Instructions::getInstrInfoByOpcode(c.opcode);
    if (c.name) {
      ASSERT_NE(row, nullptr) << c.opcode;
      EXPECT_EQ(row->name, c.name);
    } else {
      EXPECT_EQ(row, nullptr) << c.opcode;
    }
  }
  struct ByName {
    const char* text;
    const char* name;
  };
  // Case is ignored but spaces are not trimmed, so the caller has to cut the mnemonic out first.
  // EXIT_IF_RELEAS is the spelling that scripts must use.
  for (const ByName& c : {ByName{"jmp", "JMP"}, {"JMP ", nullptr}, {"EXIT_IF_RELEASE", nullptr},
                          {"exit_if_releas", "EXIT_IF_RELEAS"}, {"movsx16B", "MOVSX16b"}, {"MOVSX8B", "MOVSX8b"},
                          {"", nullptr}}) {
    const InstrInfo* row = Instructions::getInstrInfo(QString::fromUtf8(c.text));
    if (c.name) {
      ASSERT_NE(row, nullptr) << c.text;
      EXPECT_EQ(row->name, c.name);
    } else {
      EXPECT_EQ(row, nullptr) << c.text;
    }
  }
  EXPECT_EQ(Instructions::getInstrInfo("MOV16SX")->oprandTypes, (std::vector{OprandType::reg, OprandType::u16le}));
}

TEST(ScriptLangTables, DirectJumps) {
  // A new jump opcode needs an entry in both conversion tables and in the operand indexes, or the
  // loop below fails.
  const std::set<int> jumps{2, 3, 4, 68, 69, 70, 71, 78, 79, 80, 81, 82, 83, 84};
  for (const InstrInfo& row : Instructions::instrs()) {
    EXPECT_EQ(row.isJump(), jumps.count(row.opcode) == 1) << row.name.toStdString();
    EXPECT_EQ(BoundaryInstrs::absAddr2oprand(row.opcode) != nullptr, row.isJump());
    EXPECT_EQ(BoundaryInstrs::addrOprandIndexes(row.opcode) != nullptr, row.isJump());
  }
  struct Case {
    int opcode;
    std::vector<std::int64_t> oprands;
    std::int64_t pc;
    std::int64_t target;
    std::int64_t oprand;  // absAddr2oprand(pc, target)
  };
  // Opcode 3 is relative: 0x10 - 3 = 0x0D. Opcode 4 joins the page of pc with a low byte: 0x100
  // from 0x1F0 plus 0x20 is 0x120, and the way back keeps 0x20. The others hold the absolute
  // target and ignore pc.
  for (const Case& c : {Case{3, {-3}, 0x10, 0x0D, -3}, Case{4, {0x20}, 0x1F0, 0x120, 0x20},
                        Case{80, {4, 0x1234}, 0x999, 0x1234, 0x1234}, Case{83, {4, 5, 0x20}, 0, 0x20, 0x20},
                        Case{84, {0x300}, 7, 0x300, 0x300}}) {
    EXPECT_EQ((*BoundaryInstrs::oprand2absAddr(c.opcode))(c.oprands, c.pc), c.target) << c.opcode;
    EXPECT_EQ((*BoundaryInstrs::absAddr2oprand(c.opcode))(c.pc, c.target), c.oprand) << c.opcode;
  }
  EXPECT_EQ(*BoundaryInstrs::addrOprandIndexes(83), std::set<int>{2});
  // The target of opcode 83 is its third operand, so a list with one operand must throw and not be
  // read past its end.
  EXPECT_THROW((*BoundaryInstrs::oprand2absAddr(83))({1}, 0), std::out_of_range);
}

TEST(ScriptLangTables, Registers) {
  // Ids 0 to 63, 127, and 128 to 159 add up to 64 + 1 + 32 = 97; the null samples below probe the
  // edges of the gaps.
  EXPECT_EQ(Registers::regs().size(), 97u);
  struct ById {
    int id;
    const char* name;
  };
  for (const ById& c : {ById{0, "V0"}, {4, "R0"}, {8, "*DPTR"}, {11, "*R0"}, {31, "HE_KEY_LV"}, {32, "R4"},
                        {43, "R15"}, {44, "*R4"}, {48, "*R0_16B"}, {63, "*R7_32B"}, {127, "GL_SIZE"},
                        {128, "GL_0"}, {159, "GL_31"}, {64, nullptr}, {126, nullptr}, {160, nullptr}}) {
    const RegisterInfo* r = Registers::getRegisterInfoById(c.id);
    if (c.name) {
      ASSERT_NE(r, nullptr) << c.id;
      EXPECT_EQ(r->name, c.name);
    } else {
      EXPECT_EQ(r, nullptr) << c.id;
    }
  }
  struct ByName {
    const char* text;
    int id;  // -1: none
  };
  for (const ByName& c : {ByName{"a", 16}, {"*r0_16b", 48}, {"r15", 43}, {"R16", -1}, {"GL_32", -1}, {"R0 ", -1}}) {
    const RegisterInfo* r = Registers::getRegisterInfo(c.text);
    // The -1 stands for a missing register, as no id is negative.
    EXPECT_EQ(r ? r->id : -1, c.id) << c.text;
  }
}

TEST(ScriptLangTables, KeyLabels) {
  EXPECT_EQ(HIDKeys::key2Label().size(), 159u);
  EXPECT_EQ(HIDKeys::media2Label().size(), 30u);
  // Keys follow the HID usage order, where the digit 0 comes after 9: 1 is at 30 and 0 at 39.
  EXPECT_EQ(HIDKeys::key2Label().at(4), "hidkey_A");
  EXPECT_EQ(HIDKeys::key2Label().at(39), "hidkey_0");
  EXPECT_EQ(HIDKeys::key2Label().at(98), "hidkey_Pad0");
  EXPECT_EQ(HIDKeys::key2Label().at(231), "hidkey_MetaRight");
  for (int none : {50, 118, 232}) EXPECT_EQ(HIDKeys::key2Label().count(none), 0u) << none;
  // Labels are case-sensitive, unlike mnemonics and registers, so hidkey_enter finds nothing.
  EXPECT_EQ(HIDKeys::label2Key().value("hidkey_Enter", -1), 40);
  EXPECT_EQ(HIDKeys::label2Key().value("hidkey_enter", -1), -1);
  // Modifier and mouse labels map to bit values, not key codes: 32 is bit 5 and 16 is bit 4. This
  // lets several be combined in one operand.
  EXPECT_EQ(HIDKeys::label2Modifier().value("hidkey_R_Shift"), 32);
  EXPECT_EQ(HIDKeys::label2Mouse().value("hidmouse_4"), 16);
  EXPECT_EQ(HIDKeys::media2Label().at(8), "hidmedia_Mute");
  // Listings use the label exactly as spelled here, so changing it would make existing scripts
  // fail to parse.
  EXPECT_EQ(HIDKeys::media2Label().at(3), "hidmedia_ToggleCmera");
  EXPECT_EQ(HIDKeys::media2Label().count(0) + HIDKeys::media2Label().count(31), 0u);

  // The two directions are not inverses. Both a and A give key 4, which comes back as A, and a
  // digit key comes back as its shifted sign, 30 as an exclamation mark. Space and Enter have no
  // character in this table.
  EXPECT_EQ(KeyCodes::ascii2HidKey('a'), 4);
  EXPECT_EQ(KeyCodes::ascii2HidKey('A'), 4);
  EXPECT_EQ(KeyCodes::ascii2HidKey('|'), 49);
  EXPECT_EQ(KeyCodes::ascii2HidKey(' '), std::nullopt);
  EXPECT_EQ(KeyCodes::hidKey2Ascii(4), QChar('A'));
  EXPECT_EQ(KeyCodes::hidKey2Ascii(30), QChar('!'));
  EXPECT_EQ(KeyCodes::hidKey2Ascii(39), QChar(')'));
  EXPECT_EQ(KeyCodes::hidKey2Ascii(52), QChar('"'));
  EXPECT_EQ(KeyCodes::hidKey2Ascii(40), std::nullopt);
  EXPECT_EQ(KeyCodes::hidKey2Ascii(44), std::nullopt);
}

}  // namespace
}  // namespace quvo::app::scripts
