#pragma once

// One image entry of a display-asset slot (command 0x20): a 12-byte header, then the image data.
//
//   offset 0  data_type          u8: 1 dot matrix, 2 uncompressed, 6 compressed against colour
//                                tables; any other type has no packet length
//          1  frame_number       u8
//          2  color_table_count  u8 (the low byte of `character_code`)
//          2  character_code     u16 LE (bytes 2 and 3)
//          4  width              u16 LE
//          6  height             u16 LE
//          8  data_len           u32 LE
//         12  data               data_len bytes
//
// An entry's packet length is 12 + data_len. Entries made by `create` are a multiple of 4 bytes
// long, with 0xCC in the bytes behind the given data.

#include <cstdint>
#include <optional>
#include <string_view>

#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct DisplayData;

namespace display_data {
inline constexpr std::uint64_t kHeaderLen = 12;
inline constexpr std::uint8_t kFill = 0xCC;
inline constexpr const char* kDataTypeMissing = "Can not get data_type in DisplayData::packet_len";
inline constexpr const char* kDataLenMissing = "Can not get data_len in DisplayData::packet_len";

// True for the data types that have a packet length (1, 2, 6).
constexpr bool is_entry_type(std::uint8_t t) { return t == 1 || t == 2 || t == 6; }

// The packet length of the entry at view position `at`, in 64 bits (so that an oversized
// data_len cannot wrap); absent for a type without one. Throws FatalError with kDataTypeMissing
// when the type byte lies past the buffer's end, kDataLenMissing when data_len does.
std::optional<std::uint64_t> entry_packet_len(const RwBytes& view, std::uint64_t at);

// A complete entry over a new buffer: the data rounded up to a multiple of 4 and 0xCC behind it.
DisplayData create(std::uint8_t data_type, std::uint8_t frame_number, std::uint16_t color_table_count,
                   std::uint16_t width, std::uint16_t height, ByteVec data);

// `entry_packet_len` as the 32-bit answer of the API (saturated at 0xFFFFFFFF).
std::optional<std::uint32_t> packet_len(const RwBytes& view, std::uint32_t at);

// The view's length in bytes (saturated at 0xFFFFFFFF).
std::uint32_t len(const DisplayData& entry);

// `data_len` bytes from offset 12. A write needs at least data_len bytes, stores the first
// data_len of them and answers the given list whole.
std::optional<ByteVec> data(const DisplayData& entry, std::optional<ByteVec> value);
}  // namespace display_data

struct DisplayData : record::Record<DisplayData> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "DisplayData";
  static constexpr std::string_view kPrefix = "DisplayData";

  using F = record::Fields<DisplayData>;
  static constexpr auto data_type = F::u8("data_type", 0);
  static constexpr auto frame_number = F::u8("frame_number", 1);
  static constexpr auto color_table_count = F::u8("color_table_count", 2);
  static constexpr auto character_code = F::u16("character_code", 2);
  static constexpr auto width = F::u16("width", 4);
  static constexpr auto height = F::u16("height", 6);
  static constexpr auto data_len = F::u32("data_len", 8);
  static constexpr auto data = F::method<&display_data::data>("data");
  // Takes the write lock although it only reads.
  static constexpr auto len = F::method<&display_data::len>("len");
};

}  // namespace quvo::device
