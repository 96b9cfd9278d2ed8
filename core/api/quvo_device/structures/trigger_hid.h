#pragma once

// Three small trigger records: keyboard, media (spelled `TriggerMeidaHid` in every name) and
// mouse. They store and return bytes only.
//
//   TriggerKeyboardHid (8): 0 modifier_keys u8, 1 reserve0 u8, 2-3 no field, 4 key_code 4 bytes
//   TriggerMeidaHid (2):    0 key_code u16
//   TriggerMouseHid (4):    0 mouse_keys u8, 1 x u8, 2 y u8, 3 scroll u8 (unsigned bytes)

#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct TriggerKeyboardHid : record::Record<TriggerKeyboardHid> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "TriggerKeyboardHid";
  static constexpr std::string_view kPrefix = "TriggerKeyboardHid";

  using F = record::Fields<TriggerKeyboardHid>;
  static constexpr auto modifier_keys = F::u8("modifier_keys", 0);
  static constexpr auto reserve0 = F::u8("reserve0", 1);
  static constexpr auto key_code = F::bytes("key_code", 4, 4);
};

struct TriggerMeidaHid : record::Record<TriggerMeidaHid> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "TriggerMeidaHid";
  static constexpr std::string_view kPrefix = "TriggerMeidaHid";

  using F = record::Fields<TriggerMeidaHid>;
  static constexpr auto key_code = F::u16("key_code", 0);
};

struct TriggerMouseHid : record::Record<TriggerMouseHid> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "TriggerMouseHid";
  static constexpr std::string_view kPrefix = "TriggerMouseHid";

  using F = record::Fields<TriggerMouseHid>;
  static constexpr auto mouse_keys = F::u8("mouse_keys", 0);
  static constexpr auto x = F::u8("x", 1);
  static constexpr auto y = F::u8("y", 2);
  static constexpr auto scroll = F::u8("scroll", 3);
};

}  // namespace quvo::device
