/*
 * Packs display entries into one slot buffer and finds them again by walking from offset 0. Both
 * walks step by the length that `entry_packet_len` takes from each header, so a changed data_len
 * moves every entry behind it. `datas` hands out views that share the slot's buffer, while
 * `create` copies.
 */
#include "api/quvo_device/structures/display_assets.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "api/log.h"

namespace quvo::device::display_assets {

namespace {
std::uint32_t saturate32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}
}  // namespace

DisplayAssets create(std::vector<DisplayData> entries) {
  std::uint64_t total = 0;
  for (const DisplayData& e : entries) {
    if (!checked_add(total, e.bytes().len(), &total)) throw FatalError("DisplayAssets::create: entries too long");
  }
  ByteVec slot(total);
  std::uint64_t at = 0;
  for (const DisplayData& e : entries) {
    const RwBytes& v = e.bytes();
    v.shared()->with([&](std::span<std::uint8_t> buf) {
      if (!range_inside(v.offset(), v.len(), buf.size())) {
        throw FatalError(out_of_bounds_text(v.offset(), 0, v.len(), buf.size()));
      }
      // An empty vector may have a null data pointer, which memcpy must not get even for zero
      // bytes.
      if (v.len() != 0) std::memcpy(slot.data() + at, buf.data() + v.offset(), v.len());
    });
    at += v.len();
  }
  return DisplayAssets(RwBytes::from_vec(std::move(slot)));
}

std::vector<DisplayData> datas(const DisplayAssets& slot) {
  std::vector<DisplayData> out;
  const RwBytes& view = slot.bytes();
  std::uint64_t p = 0;
  while (p < view.len()) {
    // A length is at least 12, so each round advances and the loop ends.
    const std::optional<std::uint64_t> n = display_data::entry_packet_len(view, p);
    if (!n) {
      log_message(kPacketLenNone);
      break;
    }
    std::optional<RwBytes> entry = view.ref_at(p, *n);
    if (!entry) {
      log_message(kRefBytesNone);
      break;
    }
    out.emplace_back(std::move(*entry));
    p += *n;  // the entry lies inside the buffer, so this cannot wrap
  }
  return out;
}

std::uint32_t used_len(const DisplayAssets& slot) {
  const RwBytes& view = slot.bytes();
  std::uint64_t p = 0;
  while (p < view.len()) {
    const std::optional<std::uint64_t> n = display_data::entry_packet_len(view, p);
    if (!n) break;
    // A last entry that passes the view's end still counts: data_len 100 at position 0 of a
    // 50-byte view gives 112.
    if (!checked_add(p, *n, &p)) return std::numeric_limits<std::uint32_t>::max();
  }
  return saturate32(p);
}

std::uint32_t len(const DisplayAssets& slot) { return saturate32(slot.bytes().len()); }

}  // namespace quvo::device::display_assets
