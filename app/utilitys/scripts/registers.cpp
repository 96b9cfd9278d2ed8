/*
 * Expands a compact table of register runs into the full list and answers lookups by id and by
 * name. Both indexes are built on first use and hold pointers into that one static list, which is
 * never changed afterwards, so returned pointers stay valid while the program runs.
 */
#include "utilitys/scripts/registers.h"

#include <QHash>

#include <array>

#include "utilitys/scripts/script_log.h"

namespace quvo::app::scripts {

namespace {

// A run of registers: `count` names made from `pattern` (%1 = first + k) at ids from `id`.
struct Run {
  const char* pattern;
  int id;
  int count = 1;
  int first = 0;
};

std::vector<RegisterInfo> buildRegisters() {
  // Keep the runs in ascending id order, because regs() returns them as they stand. {"R%1", 32,
  // 12, 4} yields R4 at id 32 up to R15 at id 43.
  const std::vector<Run> runs{
      {"V%1", 0, 4},          {"R%1", 4, 4},        {"*DPTR", 8},          {"DPTR", 9},
      {"KEY_IO", 10},         {"*R%1", 11, 4},      {"ZERO", 15},          {"A", 16},
      {"B", 17},              {"SYS_TIME_MS", 18},  {"SYS_TIME_S", 19},    {"SYS_KB_LED", 20},
      {"SYS_KEY_COUNT", 21},  {"SYS_KEY_LAY", 22},  {"SCRIPT_ADDR", 23},   {"RANDOM", 24},
      {"SYS_BLE_NUM", 25},    {"SYS_VOLUME", 26},   {"SELECTED_LED", 27},  {"SELECTED_LED_COL", 28},
      {"ALL_LED_COL", 29},    {"CFG_ADDR", 30},     {"HE_KEY_LV", 31},     {"R%1", 32, 12, 4},
      {"*R%1", 44, 4, 4},     {"*R%1_16B", 48, 8},  {"*R%1_32B", 56, 8},   {"GL_SIZE", 127},
      {"GL_%1", 128, 32},
  };
  std::vector<RegisterInfo> out;
  for (const Run& run : runs) {
    const QString pattern = QString::fromLatin1(run.pattern);
    for (int k = 0; k < run.count; ++k) {
      // A single name without a %1 marker is used as it is, since QString::arg warns when there is
      // no marker to replace.
      const QString name = run.count == 1 && !pattern.contains(QLatin1String("%1")) ? pattern
                                                                                    : pattern.arg(run.first + k);
      out.push_back(RegisterInfo{name, run.id + k});
    }
  }
  return out;
}

}  // namespace

const std::vector<RegisterInfo>& Registers::regs() {
  static const std::vector<RegisterInfo> list = buildRegisters();
  return list;
}

const RegisterInfo* Registers::getRegisterInfoById(std::int64_t id) {
  static const std::array<const RegisterInfo*, 256> byId = [] {
    std::array<const RegisterInfo*, 256> map{};
    // The id indexes the array unchecked, so table ids must stay within 0..255. Ids without a
    // register, such as 64, keep a null entry.
    for (const RegisterInfo& r : regs()) map[static_cast<std::size_t>(r.id)] = &r;
    return map;
  }();
  if (id < 0 || id > 255) return nullptr;
  return byId[static_cast<std::size_t>(id)];
}

const RegisterInfo* Registers::getRegisterInfo(const QString& name) {
  static const QHash<QString, const RegisterInfo*> byName = [] {
    QHash<QString, const RegisterInfo*> map;
    for (const RegisterInfo& r : regs()) map.insert(r.name, &r);
    return map;
  }();
  qCDebug(lcScripts).noquote() << "getRegisterInfo" << name;
  // Only the query is upper-cased, so a name in the table must have no lower-case letters or it
  // could not be found.
  return byName.value(name.toUpper(), nullptr);
}

}  // namespace quvo::app::scripts
