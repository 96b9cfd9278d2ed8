#pragma once

// One touch key's sensitivity and live reading (command 0x13, 8 bytes, all u16):
//
//   0 trigger_value   2 trigger_value_range   4 raw_data   6 zero_pos

#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct TouchSensitivity : record::Record<TouchSensitivity> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "TouchSensitivity";
  static constexpr std::string_view kPrefix = "TouchSensitivity";

  using F = record::Fields<TouchSensitivity>;
  static constexpr auto trigger_value = F::u16("trigger_value", 0);
  static constexpr auto trigger_value_range = F::u16("trigger_value_range", 2);
  static constexpr auto raw_data = F::u16("raw_data", 4);
  static constexpr auto zero_pos = F::u16("zero_pos", 6);
};

}  // namespace quvo::device
