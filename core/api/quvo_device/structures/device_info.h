#pragma once

// What a device tells about itself (command 0x00): 12 fixed bytes, then the list of the device
// commands it supports, one byte each, up to the end of the shared buffer.
//
//   0 model_code u16   4 usb0_ori u8      8 batt_lv u8        12.. api_list
//   2 ver u16          5 usb0_offset u8   9 key_fn u8
//                      6 usb1_ori u8     10 cpu_load_1s u8
//                      7 usb1_offset u8  11 cpu_load_1ms u8
//
// `api_list` reads to the buffer's end (not the view's); a write never changes the buffer's
// length: a shorter list overwrites its own length only, a longer one is refused whole.

#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct DeviceInfo : record::Record<DeviceInfo> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "DeviceInfo";
  static constexpr std::string_view kPrefix = "DeviceInfo";

  using F = record::Fields<DeviceInfo>;
  static constexpr auto model_code = F::u16("model_code", 0);
  static constexpr auto ver = F::u16("ver", 2);
  static constexpr auto usb0_ori = F::u8("usb0_ori", 4);
  static constexpr auto usb0_offset = F::u8("usb0_offset", 5);
  static constexpr auto usb1_ori = F::u8("usb1_ori", 6);
  static constexpr auto usb1_offset = F::u8("usb1_offset", 7);
  static constexpr auto batt_lv = F::u8("batt_lv", 8);
  static constexpr auto key_fn = F::u8("key_fn", 9);
  static constexpr auto cpu_load_1s = F::u8("cpu_load_1s", 10);
  static constexpr auto cpu_load_1ms = F::u8("cpu_load_1ms", 11);
  static constexpr auto api_list = F::bytes("api_list", 12);
};

}  // namespace quvo::device
