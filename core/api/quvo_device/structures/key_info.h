#pragma once

// One physical key: its geometry in the device's layout and one `KeyData` per function layer.
//
//   0 valid u8         4 key_site_x u16   10 key_height u16    16 + 8i  binding of layer i
//   1 key_class u8     6 key_site_y u16   12 fillet_angle u16
//   2 reserve0 u16     8 key_width u16    14 reserve1 u16
//
// The number of layers follows from the view's length: `key_fn` lists every whole binding that
// fits the view (and the buffer). `key_data` reaches the four slots 0 to 3 only, bounded by the
// buffer alone; a replacement's bytes are copied out before the key's buffer is written, so a
// replacement viewing the same buffer (another layer of the same key) is fine.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"
#include "api/quvo_device/structures/key_data.h"

namespace quvo::device {

struct KeyInfo;

namespace key_info {
// The layer list as the bridge answers it: always present, possibly empty.
std::optional<std::vector<KeyData>> key_fn(const KeyInfo& key);
}  // namespace key_info

struct KeyInfo : record::Record<KeyInfo> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "KeyInfo";
  static constexpr std::string_view kPrefix = "KeyInfo";
  static constexpr std::uint64_t kFirstLayer = 16;

  using F = record::Fields<KeyInfo>;
  static constexpr auto valid = F::u8("valid", 0);
  static constexpr auto key_class = F::u8("key_class", 1);
  static constexpr auto reserve0 = F::u16("reserve0", 2);
  static constexpr auto key_site_x = F::u16("key_site_x", 4);
  static constexpr auto key_site_y = F::u16("key_site_y", 6);
  static constexpr auto key_width = F::u16("key_width", 8);
  static constexpr auto key_height = F::u16("key_height", 10);
  static constexpr auto fillet_angle = F::u16("fillet_angle", 12);
  static constexpr auto reserve1 = F::u16("reserve1", 14);
  static constexpr auto layers = F::view_list<KeyData>("key_fn", kFirstLayer, KeyData::kSize, KeyData::kSize,
                                                       record::ListEnd::ViewLen);
  static constexpr auto key_fn = F::method<&key_info::key_fn>("key_fn");
  static constexpr auto key_data =
      F::indexed_view<KeyData, std::uint32_t>("key_data", kFirstLayer, KeyData::kSize, KeyData::kSize, 4);
};

}  // namespace quvo::device
