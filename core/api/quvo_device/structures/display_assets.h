#pragma once

// Display-asset slots (command 0x20).
//
// `DisplayAssets` holds one slot: `DisplayData` entries back to back from offset 0, each exactly
// one packet length (12 + data_len) behind the previous one, then free space. The entries end at
// the first position whose type byte is not 1, 2 or 6, or at the end of the view. Walks over the
// entries sum in 64 bits, so an entry whose length passes the buffer's end ends the walk.
//
// `DisplayAssetsPacket` is one packet of an addressed read:
//
//   offset 0  addr (also `address`)  u32 LE: position in the slot at which `data` begins
//          4  data                   every byte from offset 4 to the end of the shared buffer

#include <cstdint>
#include <string_view>
#include <vector>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"
#include "api/quvo_device/structures/display_data.h"

namespace quvo::device {

struct DisplayAssets;

namespace display_assets {
inline constexpr const char* kPacketLenNone = "DisplayAssets::datas: packet_len is None";
inline constexpr const char* kRefBytesNone = "DisplayAssets::datas: ref bytes is None";

// A new slot holding copies of the entries' view bytes back to back, in one allocation. Fails
// (FatalError, the out-of-bounds text) when an entry's view passes its own buffer's end.
DisplayAssets create(std::vector<DisplayData> entries);

// The entries as views of the slot's buffer. A position without an entry type ends the walk with
// kPacketLenNone, an entry past the buffer's end with the out-of-bounds line and kRefBytesNone.
// Throws the two FatalErrors of display_data::entry_packet_len.
std::vector<DisplayData> datas(const DisplayAssets& slot);

// The position at which the entries end (saturated at 0xFFFFFFFF); no views, no log lines.
std::uint32_t used_len(const DisplayAssets& slot);

// The view's length in bytes (saturated at 0xFFFFFFFF).
std::uint32_t len(const DisplayAssets& slot);
}  // namespace display_assets

struct DisplayAssets : record::Record<DisplayAssets> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "DisplayAssets";
  static constexpr std::string_view kPrefix = "DisplayAssets";

  using F = record::Fields<DisplayAssets>;
  static constexpr auto len = F::method<&display_assets::len>("len", record::Lock::Read);
  // Both walks take the write lock although they write nothing.
  static constexpr auto datas = F::method<&display_assets::datas>("datas");
  static constexpr auto used_len = F::method<&display_assets::used_len>("used_len");
};

struct DisplayAssetsPacket : record::Record<DisplayAssetsPacket> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "DisplayAssetsPacket";
  static constexpr std::string_view kPrefix = "DisplayAssetsPacket";

  using F = record::Fields<DisplayAssetsPacket>;
  static constexpr auto addr = F::u32("addr", 0);
  static constexpr auto address = F::u32("address", 0);
  static constexpr auto data = F::bytes("data", 4);
};

}  // namespace quvo::device
