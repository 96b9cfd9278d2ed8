#pragma once

// One key binding (8 bytes): what one key does on one function layer.
//
//   0 key_mode u8   1 reserve0   2 reserve1   3 reserve2   4 key_val: 4 bytes in record order
//
// Met standing alone, as a layer of a `KeyInfo` and as a binding of an `AdvancedKeyBinding`;
// inside a parent it is a view on the parent's buffer with a handle and a lock of its own.
// `key_val` is always four bytes: a shorter list writes nothing and answers absent, a longer one
// has its first four bytes written and is answered whole.

#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct KeyData : record::Record<KeyData> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "KeyData";
  static constexpr std::string_view kPrefix = "KeyData";
  static constexpr std::uint64_t kSize = 8;

  using F = record::Fields<KeyData>;
  static constexpr auto key_mode = F::u8("key_mode", 0);
  static constexpr auto reserve0 = F::u8("reserve0", 1);
  static constexpr auto reserve1 = F::u8("reserve1", 2);
  static constexpr auto reserve2 = F::u8("reserve2", 3);
  static constexpr auto key_val = F::bytes("key_val", 4, 4);
};

}  // namespace quvo::device
