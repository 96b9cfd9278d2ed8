/*
 * Holds the instruction table and answers lookups by opcode and by mnemonic, gives the help texts,
 * and does the arithmetic of direct jumps. rows() is the one source: instrs() turns it into
 * InstrInfo records, and the opcode and name indexes point into that list. jumps() is a separate
 * list keyed by the same opcodes; it converts between an operand and an absolute address, and
 * isJump only asks whether an opcode is in it. These lists and indexes are function statics built
 * on first use and not changed afterwards, so pointers into them can be stored.
 */
#include "utilitys/scripts/instructions.h"

#include <QHash>

#include <array>
#include <map>
#include <stdexcept>

namespace quvo::app::scripts {

namespace {

constexpr std::int64_t kI32Min = -2147483648LL;

// oprandTypeInfo indexes this by the enumerator's value, so the order has to be that of
// OprandType. Each entry gives the name, the width in bytes, signedness, whether the low byte
// comes first, and the range that fromString admits. For the one-byte types the byte order has no
// effect.
const std::array<OprandTypeInfo, 11> kTypes{{
    {"reg", 1, false, true, 0, 255},
    {"u8", 1, false, true, 0, 255},
    {"i8", 1, true, true, -128, 127},
    {"u16le", 2, false, true, 0, 65535},
    {"u16be", 2, false, false, 0, 65535},
    {"i16le", 2, true, true, -32768, 32767},
    {"i16be", 2, true, false, -32768, 32767},
    {"u32le", 4, false, true, 0, 4294967295LL},
    {"u32be", 4, false, false, 0, 4294967295LL},
    {"i32le", 4, true, true, kI32Min, 2147483647LL},
    {"i32be", 4, true, false, kI32Min, 2147483647LL},
}};

// One table line. The length is written out, not computed, and has to be 1 for the opcode plus the
// widths of the types: CJNE with reg, reg, u16be is 1 + 1 + 1 + 2 = 5.
struct Row {
  const char* name;
  int opcode;
  int length;
  std::vector<OprandType> types;
  const char* help;  // operation, line break, explanation
};

using enum OprandType;

// The instruction table, ascending by opcode. Opcodes 15, 42-43, 53-63, 144-223, 228-231,
// 233-239 and 243 are unassigned.
const std::vector<Row>& rows() {
  // An opcode has to lie within 0 to 255, as it indexes a 256-entry array, and be unique: on a
  // duplicate the opcode index would keep the later row but instrDescs the earlier. Direct jump
  // and call targets are big-endian and the other multi-byte operands little-endian, so JMP 0x01A4
  // is 02 01 A4 while MOV16 R1, 0x01A4 is 70 05 A4 01. In the help, i, j and k stand for the
  // first, second and third operand.
  static const std::vector<Row> table{
      {"END", 0, 1, {}, "程序结束\n"},
      {"NOP", 1, 1, {}, "\n空操作"},
      {"JMP", 2, 3, {u16be}, "PC = i;\n长跳转，目标地址为label"},
      {"SJMP", 3, 2, {i8}, "PC = PC + i;\n短跳转，偏移量"},
      {"AJMP", 4, 2, {u8}, "PC = (PC & 0xFF00) + i;\n页内跳转，只能跳转到当前256字节页内"},
      {"SLEEP_X256", 5, 2, {u8}, "Sleep(i*256);\n延时范围0-65280ms"},
      {"SLEEP", 6, 2, {u8}, "Sleep(i);\n延时范围0-255ms"},
      {"SLEEP_RAND_X256", 7, 2, {u8}, "Sleep(rand()%(i*256)+1);\n随机延时范围1-65281ms"},
      {"SLEEP_RAND", 8, 2, {u8}, "Sleep(rand()%i+1);\n随机延时范围1-256ms"},
      {"SLEEP_X256_VAL", 9, 2, {reg}, "Sleep(i*256);\n延时，i为寄存器"},
      {"SLEEP_VAL", 10, 2, {reg}, "Sleep(i);\n延时，i为寄存器"},
      {"SLEEP_RAND_X8_VAL", 11, 2, {reg}, "Sleep(rand()%(i*8)+1);\n随机延时，i为寄存器"},
      {"SLEEP_RAND_VAL", 12, 2, {reg}, "Sleep(rand()%i+1);\n随机延时，i为寄存器"},
      {"SLEEP_U16", 13, 3, {u16le}, "Sleep(i);\n延时范围1-65536ms"},
      {"SLEEP_RAND_U16", 14, 3, {u16le}, "Sleep(rand()%i+1);\n随机延时范围1-65536ms"},
      {"PRESS_SK", 16, 2, {u8}, "按下 修饰键 i\n按下键盘修饰键（按位）"},
      {"PRESS_GK", 17, 2, {u8}, "按下 普通键 i\n按下键盘按键（键码）"},
      {"PRESS_MK", 18, 2, {u8}, "按下 鼠标键 i\n按下鼠标按键（按位）"},
      {"PRESS_MU", 19, 2, {u8}, "按下 多媒体键 i\n按下多媒体按键"},
      {"PRESS_SK_VAL", 20, 2, {reg}, "按下 修饰键 i\n同PRESS_SK，键值来自寄存器"},
      {"PRESS_GK_VAL", 21, 2, {reg}, "按下 普通键 i\n同PRESS_GK，键值来自寄存器"},
      {"PRESS_MK_VAL", 22, 2, {reg}, "按下 鼠标键 i\n同PRESS_MK，键值来自寄存器"},
      {"PRESS_MU_VAL", 23, 2, {reg}, "按下 多媒体键 i\n同PRESS_MU，键值来自寄存器"},
      {"RELEASE_SK", 24, 2, {u8}, "释放 修饰键 i\n释放键盘修饰键（按位）"},
      {"RELEASE_GK", 25, 2, {u8}, "释放 普通键 i\n释放键盘按键（键码）"},
      {"RELEASE_MK", 26, 2, {u8}, "释放 鼠标键 i\n释放鼠标按键（按位）"},
      {"RELEASE_MU", 27, 2, {u8}, "释放 多媒体键 i\n释放多媒体按键"},
      {"RELEASE_SK_VAL", 28, 2, {reg}, "释放 修饰键 i\n同RELEASE_SK，键值来自寄存器"},
      {"RELEASE_GK_VAL", 29, 2, {reg}, "释放 普通键 i\n同RELEASE_GK，键值来自寄存器"},
      {"RELEASE_MK_VAL", 30, 2, {reg}, "释放 鼠标键 i\n同RELEASE_MK，键值来自寄存器"},
      {"RELEASE_MU_VAL", 31, 2, {reg}, "释放 多媒体键 i\n同RELEASE_MU，键值来自寄存器"},
      {"UPDATE", 32, 1, {}, "强制重新发送HID报告\n一般不需要使用"},
      {"MO_XYZ", 33, 3, {u8, i8}, "鼠标 光标移动 axis=i data=j\n0: x, 1:y, 2:scroll"},
      {"MO_XYZ_VAL", 34, 3, {u8, reg}, "鼠标 光标移动 axis=i data=j\n同MO_XYZ，移动量来自寄存器"},
      {"GA_XYZ", 35, 4, {u8, u16le}, "摇杆 轴 axis=i data=j\n设置摇杆轴的值"},
      {"GA_XYZ_VAL", 36, 3, {u8, reg}, "摇杆 轴 axis=i data=j\n同GA_XYZ，值来自寄存器"},
      {"TB_XY", 37, 5, {i16le, i16le}, "鼠标 绝对位置 x=i y=j\n移动鼠标光标到指定位置"},
      {"TB_XY_VAL", 38, 3, {reg, reg}, "鼠标 绝对位置 x=i y=j\n同TB_XY，坐标来自寄存器"},
      {"DIAL_DATA", 39, 2, {u8}, "旋钮 事件 i\n0: 释放, 1: 按下, 2: 顺时针, 3: 逆时针"},
      {"DIAL_DATA_VAL", 40, 2, {reg}, "旋钮 事件 i\n同DIAL_DATA，事件来自寄存器"},
      {"KEY_TO_AXIS", 41, 1, {}, "axis = reg::val[0], type = reg::val[1]\n内部使用"},
      {"GAK", 44, 2, {u8}, "按下 摇杆按键 i\n按下手柄按键"},
      {"GAK_VAL", 45, 2, {reg}, "按下 摇杆按键 i\n同GAK，按键来自寄存器"},
      {"DGAK", 46, 2, {u8}, "释放 摇杆按键 i\n释放手柄按键"},
      {"DGAK_VAL", 47, 2, {reg}, "释放 摇杆按键 i\n同DGAK，按键来自寄存器"},
      {"C2K", 48, 1, {}, "打印ASCII字符\n内部使用"},
      {"U2K", 49, 1, {}, "打印Unicode字符\n内部使用"},
      {"C2K_RAND", 50, 1, {}, "打印随机ASCII字符\n内部使用"},
      {"U2K_REG", 51, 1, {}, "打印数值\n内部使用，需要重复执行直到输出完成"},
      {"PRINT_REG", 52, 2, {reg}, "打印寄存器i的值\n执行一次即完成"},
      {"JFA", 64, 4, {reg, reg, reg}, "if (i > j) PC = k;\n大于则跳转，目标地址在寄存器k中"},
      {"JFB", 65, 4, {reg, reg, reg}, "if (i < j) PC = k;\n小于则跳转，目标地址在寄存器k中"},
      {"JFG", 66, 4, {reg, reg, reg}, "if (i > j) PC = k;\n大于则跳转，目标地址在寄存器k中"},
      {"JFL", 67, 4, {reg, reg, reg}, "if (i < j) PC = k;\n小于则跳转，目标地址在寄存器k中"},
      {"JA", 68, 5, {reg, reg, u16be}, "if (i > j) PC = k;\n大于则跳转。目标地址为label"},
      {"JB", 69, 5, {reg, reg, u16be}, "if (i < j) PC = k;\n小于则跳转。目标地址为label"},
      {"JG", 70, 5, {reg, reg, u16be}, "if (i > j) PC = k;\n大于则跳转。目标地址为label"},
      {"JL", 71, 5, {reg, reg, u16be}, "if (i < j) PC = k;\n小于则跳转。目标地址为label"},
      {"JFC", 72, 2, {reg}, "if (CY) PC = i;\nCY置位则跳转，目标地址在寄存器i中"},
      {"JFNC", 73, 2, {reg}, "if (!CY) PC = i;\nCY未置位则跳转，目标地址在寄存器i中"},
      {"JFZ", 74, 3, {reg, reg}, "if (i == 0) PC = j;\n为零则跳转，目标地址在寄存器j中"},
      {"JFNZ", 75, 3, {reg, reg}, "if (i != 0) PC = j;\n不为零则跳转，目标地址在寄存器j中"},
      {"DJFNZ", 76, 3, {reg, reg}, "if (--i != 0) PC = j;\n减一后不为零则跳转，目标地址在寄存器j中"},
      {"CJFNE", 77, 4, {reg, reg, reg}, "if (i != j) {CY = i<j;PC = k}\n比较两个寄存器并设置CY标识，不相等则跳转。目标地址在寄存器k中"},
      {"JC", 78, 3, {u16be}, "if (CY) PC = i;\nCY置位则跳转。目标地址为label"},
      {"JNC", 79, 3, {u16be}, "if (!CY) PC = i;\nCY未置位则跳转。目标地址为label"},
      {"JZ", 80, 4, {reg, u16be}, "if (i == 0) PC = j;\n为零则跳转。目标地址为label"},
      {"JNZ", 81, 4, {reg, u16be}, "if (i != 0) PC = j;\n不为零则跳转。目标地址为label"},
      {"DJNZ", 82, 4, {reg, u16be}, "if (--i != 0) PC = j;\n减一后不为零则跳转。目标地址为label"},
      {"CJNE", 83, 5, {reg, reg, u16be}, "if (i != j) {CY = i<j;PC = k}\n比较两个寄存器并设置CY标识，不相等则跳转。目标地址为label"},
      {"CALL", 84, 3, {u16be}, "push(PC); PC = i;\n调用子程序"},
      {"RET", 85, 1, {}, "PC = pop();\n从子程序返回"},
      {"AND", 86, 3, {reg, reg}, "i = i & j;\n按位与"},
      {"AND8", 87, 3, {reg, u8}, "i = i & j;\n按位与"},
      {"ADD_A", 88, 2, {reg}, "A = A + i;\n累加"},
      {"ADD8_A", 89, 2, {u8}, "A = A + i;\n累加"},
      {"SUB_A", 90, 2, {reg}, "A = A - i;\n累减"},
      {"SUB8_A", 91, 2, {u8}, "A = A - i;\n累减"},
      {"OR_A", 92, 2, {reg}, "A = A | i;\n按位或"},
      {"OR8_A", 93, 2, {u8}, "A = A | i;\n按位或"},
      {"DEC", 94, 2, {reg}, "i = i - 1;\n自减"},
      {"INC", 95, 2, {reg}, "i = i + 1;\n自增"},
      {"MUL_A", 96, 1, {}, "A = A * B;\n乘法"},
      {"DIV_A", 97, 1, {}, "A = A / B; B = A % B;\n除法，余数存入B"},
      {"XOR", 98, 3, {reg, reg}, "i = i ^ j;\n按位异或"},
      {"XOR8", 99, 3, {reg, u8}, "i = i ^ j;\n按位异或"},
      {"SHL", 100, 3, {reg, reg}, "i = i << j;\n左移"},
      {"SHL8", 101, 3, {reg, u8}, "i = i << j;\n左移"},
      {"SHR", 102, 3, {reg, reg}, "i = i >> j;\n右移"},
      {"SHR8", 103, 3, {reg, u8}, "i = i >> j;\n右移"},
      {"CLR", 104, 2, {reg}, "i = 0;\n清零"},
      {"NOT", 105, 2, {reg}, "i = ~i;\n按位取反"},
      {"XCH", 106, 3, {reg, reg}, "swap(i, j);\n交换两个寄存器"},
      {"CMP", 107, 3, {reg, reg}, "CY = i < j;\n比较并设置CY标识"},
      {"PUSH", 108, 2, {reg}, "\n压栈"},
      {"POP", 109, 2, {reg}, "\n出栈"},
      {"MOV", 110, 3, {reg, reg}, "i = j;\n赋值"},
      {"MOV8", 111, 3, {reg, u8}, "i = j;\n赋值8位立即数"},
      {"MOV16", 112, 4, {reg, u16le}, "i = j;\n赋值16位立即数"},
      {"MOV32", 113, 6, {reg, u32le}, "i = j;\n赋值32位立即数"},
      {"ADD", 114, 3, {reg, reg}, "i = i + j;\n加法"},
      {"ADD8", 115, 3, {reg, u8}, "i = i + j;\n加8位立即数"},
      {"ADD16", 116, 4, {reg, u16le}, "i = i + j;\n加16位立即数"},
      {"SUB", 117, 3, {reg, reg}, "i = i - j;\n减法"},
      {"SUB8", 118, 3, {reg, u8}, "i = i - j;\n减8位立即数"},
      {"SUB16", 119, 4, {reg, u16le}, "i = i - j;\n减16位立即数"},
      {"OR", 120, 3, {reg, reg}, "i = i | j;\n按位或"},
      {"OR8", 121, 3, {reg, u8}, "i = i | j;\n按位或8位立即数"},
      {"AND16", 122, 4, {reg, u16le}, "i = i & j;\n按位与16位立即数"},
      {"OR16", 123, 4, {reg, u16le}, "i = i | j;\n按位或16位立即数"},
      {"XOR16", 124, 4, {reg, u16le}, "i = i ^ j;\n按位异或16位立即数"},
      {"ADD32", 125, 6, {reg, u32le}, "i = i + j;\n加32位立即数"},
      {"SUB32", 126, 6, {reg, u32le}, "i = i - j;\n减32位立即数"},
      {"AND32", 127, 6, {reg, u32le}, "i = i & j;\n按位与32位立即数"},
      {"OR32", 128, 6, {reg, u32le}, "i = i | j;\n按位或32位立即数"},
      {"XOR32", 129, 6, {reg, u32le}, "i = i ^ j;\n按位异或32位立即数"},
      {"ADD_R", 130, 4, {reg, reg, reg}, "i = j + k;\n加法"},
      {"SUB_R", 131, 4, {reg, reg, reg}, "i = j - k;\n减法"},
      {"AND_R", 132, 4, {reg, reg, reg}, "i = j & k;\n按位与"},
      {"OR_R", 133, 4, {reg, reg, reg}, "i = j | k;\n按位或"},
      {"XOR_R", 134, 4, {reg, reg, reg}, "i = j ^ k;\n按位异或"},
      {"MUL_R", 135, 4, {reg, reg, reg}, "i = j * k;\n乘法"},
      {"DIV_R", 136, 4, {reg, reg, reg}, "i = j / k;\n除法"},
      {"MOD_R", 137, 4, {reg, reg, reg}, "i = j % k;\n取余"},
      {"MOVSX8b", 138, 3, {reg, reg}, "i = j;\n8位有符号扩展赋值"},
      {"MOVSX16b", 139, 3, {reg, reg}, "i = j;\n16位有符号扩展赋值"},
      {"MOV8SX", 140, 3, {reg, i8}, "i = j;\n8位有符号立即数扩展赋值"},
      {"MOV16SX", 141, 4, {reg, u16le}, "i = j;\n16位有符号立即数扩展赋值"},
      {"IMUL_A", 142, 1, {}, "A = A * B;\n有符号乘法"},
      {"IMUL_R", 143, 4, {reg, reg, reg}, "i = j * k;\n有符号乘法"},
      {"LED_CTRL", 224, 2, {u8}, "SELECTED_LED = i;\n选择LED，0xFF释放控制"},
      {"LED_COL", 225, 4, {u8, u8, u8}, "SELECTED_LED_COL = i;\n设置所选LED的颜色（三个字节）"},
      {"START", 226, 2, {u8}, "启动 按键 i-1\n0为全部"},
      {"STOP", 227, 2, {u8}, "停止 按键 i-1\n0为全部"},
      {"SYS_CON", 232, 2, {u8}, "系统控制 i\n"},
      {"MALLOC", 240, 2, {reg}, "i = malloc(i);\n申请内存"},
      {"FREE", 241, 2, {reg}, "i = free(i);\n释放内存"},
      {"NEW_THREAD", 242, 4, {u8, reg, reg},
       "thread(i, j, k);\n启动线程i（0-3），j为地址或按键模式，k = V[4]；R12-R15保存线程地址"},
      {"WHILE_UPDATE", 244, 1, {}, "while (!updated) Sleep(1);\n等待HID报告发送完成"},
      {"JMP_TO_SCRIPT", 245, 2, {u8}, "jump to script i;\n跳转到第i个脚本，保留寄存器，PC清零"},
      {"MOV_PC2REG", 246, 2, {reg}, "i = PC_NEXT;\n下一条指令的地址"},
      {"VALUE_RELOAD", 247, 2, {reg}, "i = Reload(reg);\n重新加载脚本参数"},
      {"MODE_JOG", 248, 1, {}, "进入点动模式\n再次按下按键不会中断脚本"},
      {"WAIT_IF_RELEASE", 249, 1, {}, "while (released) Sleep(1);\n按键释放时等待"},
      {"WAIT_IF_PRESS", 250, 1, {}, "while (pressed) Sleep(1);\n按键按下时等待"},
      {"EXIT_IF_RELEAS", 251, 1, {}, "if (released) exit;\n按键释放则退出脚本"},
      {"EXIT_IF_PRESS", 252, 1, {}, "if (pressed) exit;\n按键按下则退出脚本"},
      {"EXIT_IF_ANYKEY", 253, 1, {}, "if (SYS_KEY_COUNT changed) exit;\n有任意按键按下则退出脚本"},
      {"RES", 254, 1, {}, "PC = 0;\n同JMP 0"},
      {"EXIT", 255, 1, {}, "exit;\n退出脚本"},
  };
  return table;
}

// One direct jump, with the way from its operands to the absolute target and back. The two
// functions have to be inverse for each target the jump can reach, or text and bytes would
// disagree about the destination.
struct Jump {
  int opcode;
  int position;  // the operand that holds the target
  BoundaryInstrs::ToAbs toAbs;
  BoundaryInstrs::ToOprand toOprand;
};

// For jumps whose operand is the target address. The position is captured by value because the
// closure outlives this call. at() throws std::out_of_range on a short operand list, which
// Instr::getJumpAddr turns into no answer.
BoundaryInstrs::ToAbs absAt(std::size_t position) {
  return [position](const std::vector<std::int64_t>& op, std::int64_t) { return op.at(position); };
}
// The counterpart of absAt: the address is stored as it is, and pc is taken only to fit the
// ToOprand signature.
std::int64_t targetItself(std::int64_t, std::int64_t target) { return target; }

// Three views of one list, all with the same opcodes as keys. Instr::fromString relies on that: it
// finds an opcode in positions and then calls the toOprand entry without a null test.
struct JumpTables {
  std::map<int, BoundaryInstrs::ToAbs> toAbs;
  std::map<int, BoundaryInstrs::ToOprand> toOprand;
  std::map<int, std::set<int>> positions;
};

const JumpTables& jumps() {
  static const JumpTables tables = [] {
    // Positions count operands from 0, so JZ with reg, u16be has its target at 1 and CJNE with
    // reg, reg, u16be at 2. SJMP adds its signed offset to its own address: at 0x10, -4 leads to
    // 0x0C, and 0x0C - 0x10 gives -4 back. AJMP swaps the low byte: at 0x0234, 0x80 leads to
    // 0x0280, and only 0x80 is stored. Jumps through a register, such as JFA, are left out, as
    // their target is known only at run time. A new direct jump needs an entry here as well as a
    // table row.
    const std::vector<Jump> list{
        {2, 0, absAt(0), targetItself},
        {3, 0, [](const std::vector<std::int64_t>& op, std::int64_t pc) { return pc + op.at(0); },
         [](std::int64_t pc, std::int64_t target) { return target - pc; }},
        {4, 0, [](const std::vector<std::int64_t>& op, std::int64_t pc) { return (pc & 0xFF00) + op.at(0); },
         [](std::int64_t, std::int64_t target) { return target & 0xFF; }},
        {68, 2, absAt(2), targetItself},
        {69, 2, absAt(2), targetItself},
        {70, 2, absAt(2), targetItself},
        {71, 2, absAt(2), targetItself},
        {78, 0, absAt(0), targetItself},
        {79, 0, absAt(0), targetItself},
        {80, 1, absAt(1), targetItself},
        {81, 1, absAt(1), targetItself},
        {82, 1, absAt(1), targetItself},
        {83, 2, absAt(2), targetItself},
        {84, 0, absAt(0), targetItself},
    };
    JumpTables t;
    // Filling the three maps in one pass keeps their keys equal.
    for (const Jump& j : list) {
      t.toAbs.emplace(j.opcode, j.toAbs);
      t.toOprand.emplace(j.opcode, j.toOprand);
      t.positions.emplace(j.opcode, std::set<int>{j.position});
    }
    return t;
  }();
  return tables;
}

// Gives a pointer into the map, or null for an unknown key. The maps passed in have to be static,
// as these are; a temporary one would leave the pointer dangling.
template <class Map>
const typename Map::mapped_type* find(const Map& map, int key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// at() throws std::out_of_range for a value past the last enumerator instead of reading beyond the
// table.
const OprandTypeInfo& oprandTypeInfo(OprandType type) { return kTypes.at(static_cast<std::size_t>(type)); }

QString toString(OprandType type) { return QStringLiteral("OprandType.") + QLatin1String(oprandTypeInfo(type).name); }

// True for the opcodes listed in jumps(), CALL among them. RET and JFA answer false, since neither
// carries its target in the instruction.
bool InstrInfo::isJump() const { return BoundaryInstrs::oprand2absAddr(opcode) != nullptr; }

// Keeps the order of rows(). The two indexes below hold addresses of these records, and so does an
// Instr built from a lookup, so the list must not be rebuilt or resized once it exists.
const std::vector<InstrInfo>& Instructions::instrs() {
  static const std::vector<InstrInfo> list = [] {
    std::vector<InstrInfo> out;
    out.reserve(rows().size());
    // Mnemonics are plain ASCII, so Latin-1 is enough; the help holds Chinese text and is decoded
    // as UTF-8 in instrDescs.
    for (const Row& r : rows()) out.push_back(InstrInfo{QString::fromLatin1(r.name), r.opcode, r.length, r.types});
    return out;
  }();
  return list;
}

const InstrInfo* Instructions::getInstrInfoByOpcode(std::int64_t opcode) {
  static const std::array<const InstrInfo*, 256> byOpcode = [] {
    // Starts as all null, which remains the answer for unassigned opcodes such as 15.
    std::array<const InstrInfo*, 256> map{};
    for (const InstrInfo& info : instrs()) map[static_cast<std::size_t>(info.opcode)] = &info;
    return map;
  }();
  // The test sees the full 64-bit value before it becomes an index, so -1 and 256 give null.
  if (opcode < 0 || opcode > 255) return nullptr;
  return byOpcode[static_cast<std::size_t>(opcode)];
}

const InstrInfo* Instructions::getInstrInfo(const QString& mnemonic) {
  // Keys are raised to upper case just like the word asked for, because some names hold small
  // letters: MOVSX8b is stored as MOVSX8B, and movsx8b finds it. Names that differ only in case
  // would overwrite each other.
  static const QHash<QString, const InstrInfo*> byName = [] {
    QHash<QString, const InstrInfo*> map;
    for (const InstrInfo& info : instrs()) map.insert(info.name.toUpper(), &info);
    return map;
  }();
  return byName.value(mnemonic.toUpper(), nullptr);
}

// Operation and explanation come as one text with a line break between them, and either half may
// be empty: NOP starts with the break and END ends with it. No value means that no row has the
// opcode.
std::optional<QString> Instructions::instrDescs(int opcode) {
  static const std::map<int, QString> texts = [] {
    std::map<int, QString> map;
    for (const Row& r : rows()) map.emplace(r.opcode, QString::fromUtf8(r.help));
    return map;
  }();
  auto it = texts.find(opcode);
  if (it == texts.end()) return std::nullopt;
  return it->second;
}

// Null from these three means that the opcode is no direct jump; for a given opcode they are all
// null or all set.
const BoundaryInstrs::ToAbs* BoundaryInstrs::oprand2absAddr(int opcode) { return find(jumps().toAbs, opcode); }
const BoundaryInstrs::ToOprand* BoundaryInstrs::absAddr2oprand(int opcode) { return find(jumps().toOprand, opcode); }
const std::set<int>* BoundaryInstrs::addrOprandIndexes(int opcode) { return find(jumps().positions, opcode); }

}  // namespace quvo::app::scripts
