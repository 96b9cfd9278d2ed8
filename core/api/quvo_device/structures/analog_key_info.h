#pragma once

// Settings and readings of one analog (Hall-effect) key, in the device's two layouts.
//
// Version 1 (`AnalogKeyInfo`, command 0x14, 96 bytes):
//   0 raw_level u8 (50 µm steps)   2..7 the six levels, one byte each on the level scale
//   1 polar u8                      8 raw_data u16   10 zero_pos u16   12 raw_um u16   14 reserve u16
//   16.. level_data, to the end of the shared buffer (80 bytes in a whole record)
//
// Level scale: byte b reads b up to 100, else 2b - 100 (0..410). A value v is stored as v up to
// 100, else (v - 100) / 2 + 100, saturating at 255. Level writes answer the given value.
//
// Version 2 (`AnalogKeyInfo2`, command 0x1C, 104 bytes):
//   0 raw_data u16   2 raw_um u16   4 zero_pos u16   6 max_value u16 (bit 15: polar)
//   8 stroke u8      9 rt_mode u8  10 switch_type u8  11 (none)
//   12..22 the six levels, u16 in µm, in version 1's order   24..103 level data
//
// `polar` is bit 15 of the word at 6: a write changes that bit only and answers the given value.

#include <cstdint>
#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct AnalogKeyInfo;
struct AnalogKeyInfo2;

namespace analog_key {
std::uint16_t level_decode(std::uint8_t stored);
std::uint8_t level_encode(std::uint16_t value);

// `v1_encoding` below this: version-1 levels and reading count 50 µm steps; at or above it the
// reading is `raw_um` and the levels are on the level scale.
inline constexpr std::uint16_t kLevelScaleEncoding = 120;
inline constexpr std::uint64_t kV1Size = 96;
inline constexpr std::uint64_t kV2Size = 104;
inline constexpr std::uint64_t kLevelDataSize = 80;

// Conversions between the two layouts; each answers a record over a new buffer of its own and
// never changes the source. They fail when the reading the encoding needs is missing.
AnalogKeyInfo2 from_v1(const AnalogKeyInfo& v1, std::uint16_t v1_encoding);
AnalogKeyInfo to_v1(const AnalogKeyInfo2& v2, std::uint16_t v1_encoding);

// A one-byte level-scale field of record type O.
template <class O>
constexpr record::Scaled<O, std::uint8_t, std::uint16_t> level_field(std::string_view name, std::uint64_t offset) {
  return record::Fields<O>::template scaled<std::uint8_t, std::uint16_t>(name, offset, &level_decode, &level_encode);
}
}  // namespace analog_key

struct AnalogKeyInfo : record::Record<AnalogKeyInfo> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "AnalogKeyInfo";
  static constexpr std::string_view kPrefix = "AnalogKeyInfo";
  static constexpr std::uint64_t kLevelData = 16;

  using F = record::Fields<AnalogKeyInfo>;
  static constexpr auto raw_level = F::u8("raw_level", 0);
  static constexpr auto polar = F::u8("polar", 1);
  static constexpr auto trigger_level = analog_key::level_field<AnalogKeyInfo>("trigger_level", 2);
  static constexpr auto release_level = analog_key::level_field<AnalogKeyInfo>("release_level", 3);
  static constexpr auto rapid_trigger_top = analog_key::level_field<AnalogKeyInfo>("rapid_trigger_top", 4);
  static constexpr auto rapid_trigger_area = analog_key::level_field<AnalogKeyInfo>("rapid_trigger_area", 5);
  static constexpr auto rapid_trigger_level = analog_key::level_field<AnalogKeyInfo>("rapid_trigger_level", 6);
  static constexpr auto rapid_release_level = analog_key::level_field<AnalogKeyInfo>("rapid_release_level", 7);
  static constexpr auto raw_data = F::u16("raw_data", 8);
  static constexpr auto zero_pos = F::u16("zero_pos", 10);
  static constexpr auto raw_um = F::u16("raw_um", 12);
  static constexpr auto reserve = F::u16("reserve", 14);
  static constexpr auto level_data = F::bytes("level_data", kLevelData);
};

struct AnalogKeyInfo2 : record::Record<AnalogKeyInfo2> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "AnalogKeyInfo2";
  static constexpr std::string_view kPrefix = "AnalogKeyInfo2";
  static constexpr std::uint64_t kLevelData = 24;

  using F = record::Fields<AnalogKeyInfo2>;
  static constexpr auto raw_data = F::u16("raw_data", 0);
  static constexpr auto raw_um = F::u16("raw_um", 2);
  static constexpr auto zero_pos = F::u16("zero_pos", 4);
  static constexpr auto max_value = F::u16("max_value", 6);
  static constexpr auto polar = F::bits<std::uint16_t, std::uint8_t>("polar", 6, 15, 1);
  static constexpr auto stroke = F::u8("stroke", 8);
  static constexpr auto rt_mode = F::u8("rt_mode", 9);
  static constexpr auto switch_type = F::u8("switch_type", 10);
  static constexpr auto trigger_level = F::u16("trigger_level", 12);
  static constexpr auto release_level = F::u16("release_level", 14);
  static constexpr auto rapid_trigger_top = F::u16("rapid_trigger_top", 16);
  static constexpr auto rapid_trigger_area = F::u16("rapid_trigger_area", 18);
  static constexpr auto rapid_trigger_level = F::u16("rapid_trigger_level", 20);
  static constexpr auto rapid_release_level = F::u16("rapid_release_level", 22);
};

}  // namespace quvo::device
