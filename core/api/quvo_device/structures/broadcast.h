#pragma once

// Unsolicited device broadcasts. The payload is a run of tagged items, back to back; the type
// byte alone decides an item's layout:
//
//   0x00-0x7F  2 bytes: type, 1 data byte
//   0x80-0xBF  3 bytes: type, 2 data bytes
//   0xC0-0xDF  5 bytes: type, 4 data bytes
//   0xE0-0xFF  n + 1 bytes: type, length byte n (counting itself), n - 1 data bytes
//
// A run ends before an item of type 0x00, after an item of type 0xE1, or at the payload's end.
// `BroadCast` views one whole payload; `BroadCastData` views one item (a sub-record: items come
// only from `BroadCast::data` and share the broadcast's buffer).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct BroadCastData;
struct BroadCast;

namespace broadcast {
// The item length (held in 8 bits: a length byte of 0xFF gives 0); absent when the type byte, or
// a needed length byte, is not readable.
std::optional<std::uint8_t> item_len(const BroadCastData& item);
// Absent when the type byte is not readable; else whether the item carries a length byte.
std::optional<bool> should_skip_first_byte(const BroadCastData& item);
// The type's name, "Unknown" for an unnamed type; fails when the type byte is not readable.
std::string type_str(const BroadCastData& item);
// The item's data bytes, read or written (see broadcast.cpp for the log lines).
std::optional<ByteVec> item_data(const BroadCastData& item, std::optional<ByteVec> value);
// The items of the run.
std::vector<BroadCastData> split(const BroadCast& payload);
// The name of a type byte, or "Unknown".
std::string_view type_name(std::uint8_t type);
}  // namespace broadcast

struct BroadCastData : record::Record<BroadCastData> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "BroadCastData";
  static constexpr std::string_view kPrefix = "BroadCastData";

  using F = record::Fields<BroadCastData>;
  static constexpr auto type_ = F::u8("type_", 0);
  static constexpr auto len = F::method<&broadcast::item_len>("len");
  static constexpr auto should_skip_first_byte =
      F::method<&broadcast::should_skip_first_byte>("should_skip_first_byte");
  static constexpr auto type_str = F::method<&broadcast::type_str>("type_str");
  static constexpr auto data = F::method<&broadcast::item_data>("data");
};

struct BroadCast : record::Record<BroadCast> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "BroadCast";
  static constexpr std::string_view kPrefix = "BroadCast";

  using F = record::Fields<BroadCast>;
  static constexpr auto data = F::method<&broadcast::split>("data");
};

}  // namespace quvo::device
