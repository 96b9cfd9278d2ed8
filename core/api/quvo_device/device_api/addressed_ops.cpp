/*
 * Reads slot-addressed stores from a device, either whole or piece by piece into a sink. The
 * script listing goes through store_image, which calls read_store, so a malformed reply in one
 * slot throws away the whole listing. The streamed read does its own requests instead: it asks for
 * the length first, then uses the count of bytes already delivered as the next address.
 */
#include "api/quvo_device/device_api/addressed_ops.h"

#include <string>
#include <variant>

#include "api/log.h"

namespace quvo::device {

namespace {

// Lowest byte first whatever the host's byte order: 300 (0x012C) becomes 2C 01 00 00.
ByteVec u32_le(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

constexpr unsigned kStreamRetries = 3;  // an address is asked at most four times in a row
constexpr unsigned kLastScriptSlot = 255;

}  // namespace

rt::Task<std::optional<std::pair<std::uint32_t, RwBytes>>> read_store(DeviceId device, std::uint8_t command,
                                                                     std::uint8_t slot) {
  AddressableReadResult result = co_await read_addressable_data(device, command, slot);
  // A malformed reply is not a device answer the caller could use: it fails the call.
  if (auto* failure = std::get_if<std::string>(&result)) throw FatalError(*failure);
  co_return std::get<AddressableRead>(std::move(result));
}

rt::Task<std::vector<std::pair<std::uint32_t, QuvoScript>>> get_all_scripts(DeviceId device) {
  std::vector<std::pair<std::uint32_t, QuvoScript>> scripts;
  // The counter is wider than a byte on purpose: a std::uint8_t would wrap from 255 to 0 and the
  // loop would never end by itself.
  for (unsigned slot = 0; slot <= kLastScriptSlot; ++slot) {
    auto script = co_await store_image<ScriptStore>(device, static_cast<std::uint8_t>(slot));
    if (!script) break;
    scripts.push_back(std::move(*script));
  }
  co_return scripts;
}

rt::Task<void> stream_display_assets(DeviceId device, std::uint8_t slot, DataSink sink) {
  constexpr std::uint8_t command = DisplayAssetStore::kCommand;
  const std::uint32_t length = co_await get_address_len(device, command, slot);
  if (length == 0 || length > kMaxAddressableLength) {
    if (length != 0) log_message("read addressable data: length " + std::to_string(length) + " is too large");
    co_await sink(ByteVec{});
    co_return;
  }
  co_await sink(u32_le(length));

  // 64 bits wide so that adding a packet's size cannot wrap; inside the loop it is below length,
  // so the cast to a 32-bit address loses nothing.
  std::uint64_t received = 0;
  unsigned failures = 0;
  while (received < length) {
    const auto address = static_cast<std::uint32_t>(received);
    auto packet = co_await get_with_addr(device, command, slot, address);
    if (!packet) {
      if (failures >= kStreamRetries) break;
      ++failures;
      continue;
    }
    // The retry budget belongs to one address, so a packet that arrives restores it in full.
    failures = 0;
    auto at = packet->read_u32(0);
    if (!at || packet->len() < 4) throw FatalError("Can not get address for data_packet");
    if (*at != address) {
      co_await sink(ByteVec{});
      break;
    }
    auto data = packet->vec(4, packet->len() - 4);
    if (!data) throw FatalError("Can not get data for data_packet");
    if (data->empty()) break;  // a packet that does not advance ends the read
    // Taken before the move below, after which the vector's size can no longer be relied on.
    const std::uint64_t n = data->size();
    if (!co_await sink(std::move(*data))) {
      log_message("on_data_recv done");
      break;
    }
    received += n;
  }
  co_await get_address_len(device, command, slot);
  co_await sink(ByteVec{});
}

}  // namespace quvo::device
