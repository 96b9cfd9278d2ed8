#pragma once

// System information (command 0x02, 42 bytes).
//
//   0 lcd_width u16     8 sys_time_s u32    18 cpu_freq u32
//   2 lcd_height u16   12 vid u16           22 hclk_freq u32
//   4 lcd_refres_rate  14 pid u16           26 pclk1_freq u32
//   5 profile byte     16 cpu_load_1m u8    30 pclk2_freq u32
//   6 sys_time_ms u16  17 cpu_load_5m u8    34 adc0_freq u32
//                                           38 adc1_freq u32
//
// The profile byte holds the selected profile (bits 0-3, `cfg_selection`) and the number of
// profiles (bits 4-7, `cfg_range`, read only). Unlike the other fields, both fail the call when
// the byte lies past the buffer's end.

#include <cstdint>
#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct SystemInfo;

namespace system_info {
inline constexpr const char* kCfgSelectionMissing = "cfg_selection not found in SystemInfo";
inline constexpr const char* kCfgRangeMissing = "cfg_range not found in SystemInfo";
// The number of profiles: the high nibble of the profile byte. Never absent: fails instead.
std::uint8_t cfg_range(const SystemInfo& info);
}  // namespace system_info

struct SystemInfo : record::Record<SystemInfo> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "SystemInfo";
  static constexpr std::string_view kPrefix = "SystemInfo";
  static constexpr std::uint64_t kProfileByte = 5;

  using F = record::Fields<SystemInfo>;
  static constexpr auto lcd_width = F::u16("lcd_width", 0);
  static constexpr auto lcd_height = F::u16("lcd_height", 2);
  static constexpr auto lcd_refres_rate = F::u8("lcd_refres_rate", 4);
  // A write stores the value's low nibble, keeps the high one and answers the value as given.
  static constexpr auto cfg_selection =
      F::bits<std::uint8_t, std::uint8_t>("cfg_selection", kProfileByte, 0, 4, system_info::kCfgSelectionMissing);
  static constexpr auto cfg_range = F::method<&system_info::cfg_range>("cfg_range");
  static constexpr auto sys_time_ms = F::u16("sys_time_ms", 6);
  static constexpr auto sys_time_s = F::u32("sys_time_s", 8);
  static constexpr auto vid = F::u16("vid", 12);
  static constexpr auto pid = F::u16("pid", 14);
  static constexpr auto cpu_load_1m = F::u8("cpu_load_1m", 16);
  static constexpr auto cpu_load_5m = F::u8("cpu_load_5m", 17);
  static constexpr auto cpu_freq = F::u32("cpu_freq", 18);
  static constexpr auto hclk_freq = F::u32("hclk_freq", 22);
  static constexpr auto pclk1_freq = F::u32("pclk1_freq", 26);
  static constexpr auto pclk2_freq = F::u32("pclk2_freq", 30);
  static constexpr auto adc0_freq = F::u32("adc0_freq", 34);
  static constexpr auto adc1_freq = F::u32("adc1_freq", 38);
};

}  // namespace quvo::device
