/*
 * Builds display entries and reads their length and image data from the header. The length stored
 * at offset 8 governs both the packet length and how much `data` covers, so it has to match the
 * bytes that follow. `create` sets it to the padded size, and the padding therefore reads back as
 * image data.
 */
#include "api/quvo_device/structures/display_data.h"

#include <algorithm>
#include <limits>

namespace quvo::device::display_data {

namespace {
std::uint32_t saturate32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}
}  // namespace

std::optional<std::uint64_t> entry_packet_len(const RwBytes& view, std::uint64_t at) {
  const std::optional<std::uint8_t> type = view.read_u8(at);
  if (!type) throw FatalError(kDataTypeMissing);
  if (!is_entry_type(*type)) return std::nullopt;
  std::uint64_t len_at;
  std::optional<std::uint32_t> data_len;
  // The sum is checked because a wrapped position would read a length from the buffer's start.
  if (checked_add(at, 8, &len_at)) data_len = view.read_u32(len_at);
  if (!data_len) throw FatalError(kDataLenMissing);
  return std::uint64_t{*data_len} + kHeaderLen;
}

DisplayData create(std::uint8_t data_type, std::uint8_t frame_number, std::uint16_t color_table_count,
                   std::uint16_t width, std::uint16_t height, ByteVec data) {
  const std::uint64_t n = data.size();
  // Five data bytes round up to 8: the entry takes 20 bytes, data_len is 8 and bytes 17 to 19 keep
  // the fill.
  const std::uint64_t padded = (n + 3) / 4 * 4;
  if (padded > std::numeric_limits<std::uint32_t>::max()) throw FatalError("DisplayData::create: data too long");
  ByteVec entry(kHeaderLen + padded, kFill);
  std::uint8_t* at = entry.data();
  at[0] = data_type;
  at[1] = frame_number;
  RwBytes::store_le(at + 2, color_table_count);
  RwBytes::store_le(at + 4, width);
  RwBytes::store_le(at + 6, height);
  RwBytes::store_le(at + 8, static_cast<std::uint32_t>(padded));
  std::copy(data.begin(), data.end(), entry.begin() + kHeaderLen);
  return DisplayData(RwBytes::from_vec(std::move(entry)));
}

std::optional<std::uint32_t> packet_len(const RwBytes& view, std::uint32_t at) {
  const std::optional<std::uint64_t> n = entry_packet_len(view, at);
  if (!n) return std::nullopt;
  return saturate32(*n);
}

std::uint32_t len(const DisplayData& entry) { return saturate32(entry.bytes().len()); }

std::optional<ByteVec> data(const DisplayData& entry, std::optional<ByteVec> value) {
  // The length is read afresh, so after a write to data_len the next call covers the new range.
  const std::optional<std::uint32_t> data_len = entry.bytes().read_u32(8);
  if (!data_len) return std::nullopt;
  return entry.bytes().vec(kHeaderLen, *data_len, std::move(value));
}

}  // namespace quvo::device::display_data
