#pragma once

// Radio link configuration (command 0x04, 16 bytes): the 2.4 GHz address, then six settings,
// each followed by the limit byte the device fills. The type is `RFConfig`, its functions are
// prefixed `RfConfig_`.
//
//   0 rf_addr u32    6 rf_ch / 7 rf_ch_range           12 rf_sleep_time / 13 _range
//   4 rf_mode        8 rf_gap / 9 rf_gap_range         14 rf_led_time / 15 _range
//   5 rf_mode_select_range   10 rf_time_out / 11 _range

#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct RFConfig : record::Record<RFConfig> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "RFConfig";
  static constexpr std::string_view kPrefix = "RfConfig";

  using F = record::Fields<RFConfig>;
  static constexpr auto rf_addr = F::u32("rf_addr", 0);
  static constexpr auto rf_mode = F::u8("rf_mode", 4);
  static constexpr auto rf_mode_select_range = F::u8("rf_mode_select_range", 5);
  static constexpr auto rf_ch = F::u8("rf_ch", 6);
  static constexpr auto rf_ch_range = F::u8("rf_ch_range", 7);
  static constexpr auto rf_gap = F::u8("rf_gap", 8);
  static constexpr auto rf_gap_range = F::u8("rf_gap_range", 9);
  static constexpr auto rf_time_out = F::u8("rf_time_out", 10);
  static constexpr auto rf_time_out_range = F::u8("rf_time_out_range", 11);
  static constexpr auto rf_sleep_time = F::u8("rf_sleep_time", 12);
  static constexpr auto rf_sleep_time_range = F::u8("rf_sleep_time_range", 13);
  static constexpr auto rf_led_time = F::u8("rf_led_time", 14);
  static constexpr auto rf_led_time_range = F::u8("rf_led_time_range", 15);
};

}  // namespace quvo::device
