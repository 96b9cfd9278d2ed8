// The registers of the device's script engine: names as written in scripts and the byte a `reg`
// operand holds. Static data, built on first use.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace quvo::app::scripts {

struct RegisterInfo {
  QString name;
  int id = 0;
};

class Registers {
 public:
  // The 97 registers in ascending id order.
  static const std::vector<RegisterInfo>& regs();
  static const RegisterInfo* getRegisterInfoById(std::int64_t id);
  // The register named `name` in any letter case (not trimmed). Writes "getRegisterInfo <name>"
  // to the debug output.
  static const RegisterInfo* getRegisterInfo(const QString& name);
};

}  // namespace quvo::app::scripts
