#pragma once

// The 8-byte header of a device report as a record:
//
//   offset 0  report_id  u8
//          1  echo       u8
//          2  crc        u16 LE
//          4  sta_len    u16 LE: bits 0-9 `len`, bits 10-15 `status`
//          6  cmd        u8
//          7  index      u8
//
// `len` and `status` answer the value given to them (not the stored bits) and never answer
// absent: a header too short for `sta_len` fails the call.

#include <cstdint>
#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct HidReportHeader : record::Record<HidReportHeader> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "HidReportHeader";
  static constexpr std::string_view kPrefix = "HidReportHeader";
  static constexpr const char* kStaLenMissing = "sta_len not found in HidReportHeader";

  using F = record::Fields<HidReportHeader>;
  static constexpr auto report_id = F::u8("report_id", 0);
  static constexpr auto echo = F::u8("echo", 1);
  static constexpr auto crc = F::u16("crc", 2);
  static constexpr auto len = F::bits<std::uint16_t, std::uint16_t>("len", 4, 0, 10, kStaLenMissing);
  static constexpr auto status = F::bits<std::uint16_t, std::uint8_t>("status", 4, 10, 6, kStaLenMissing);
  static constexpr auto cmd = F::u8("cmd", 6);
  static constexpr auto index = F::u8("index", 7);
};

}  // namespace quvo::device
