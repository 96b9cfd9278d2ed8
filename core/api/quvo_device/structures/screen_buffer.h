#pragma once

// One chunk of a screen pull (command 0x25):
//
//   offset 0  addr  u32 LE: position of the chunk in the device's screen image
//          4  data  every byte from offset 4 to the end of the shared buffer

#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct ScreenBuffer : record::Record<ScreenBuffer> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "ScreenBuffer";
  static constexpr std::string_view kPrefix = "ScreenBuffer";

  using F = record::Fields<ScreenBuffer>;
  static constexpr auto addr = F::u32("addr", 0);
  static constexpr auto data = F::bytes("data", 4);
};

}  // namespace quvo::device
