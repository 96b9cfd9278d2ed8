#pragma once

// The 4-byte payload of the system command (0x0E: reboot, recovery, bootloader):
//
//   0 data u16 (guard value)   2 sub_cmd u8   3 sub_cmd_inv u8 (complement of sub_cmd)
//
// The record stores what it is given: writing `sub_cmd` does not update `sub_cmd_inv`.

#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct AdvancedSystemConfig : record::Record<AdvancedSystemConfig> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "AdvancedSystemConfig";
  static constexpr std::string_view kPrefix = "AdvancedSystemConfig";

  using F = record::Fields<AdvancedSystemConfig>;
  static constexpr auto data = F::u16("data", 0);
  static constexpr auto sub_cmd = F::u8("sub_cmd", 2);
  static constexpr auto sub_cmd_inv = F::u8("sub_cmd_inv", 3);
};

}  // namespace quvo::device
