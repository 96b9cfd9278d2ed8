#pragma once

// Scripts (command 0x1A) and display assets (command 0x20) by slot: the length probe, one packet
// at an address, the whole store, every script slot, the streamed display-asset read and the
// paged write with progress. The transfer itself is report_codec/addressed.h; this adds what the
// operations answer and how a malformed reply fails the call.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "api/hid/device_id.h"
#include "api/quvo_device/report_codec/addressed.h"
#include "api/quvo_device/report_codec/report_frame.h"
#include "api/quvo_device/structures/display_assets.h"
#include "api/quvo_device/structures/quvo_script.h"
#include "api/runtime/runtime.h"

namespace quvo::device {

// The two addressed stores, with their record and packet types.
struct ScriptStore {
  static constexpr std::uint8_t kCommand = cmd::kScripts;
  using Image = QuvoScript;
  using Packet = QuvoScriptPacket;
};
struct DisplayAssetStore {
  static constexpr std::uint8_t kCommand = cmd::kDisplayAssets;
  using Image = DisplayAssets;
  using Packet = DisplayAssetsPacket;
};

// The stored length of the slot; 0 for an empty store, a wrong answer or no answer.
template <class Store>
rt::Task<std::uint32_t> store_length(DeviceId device, std::uint8_t slot) {
  co_return co_await get_address_len(device, Store::kCommand, slot);
}

// One packet ([u32 address][data]) as the device sent it, whatever address it carries.
template <class Store>
rt::Task<std::optional<typename Store::Packet>> store_packet(DeviceId device, std::uint8_t slot,
                                                             std::uint32_t address) {
  auto payload = co_await get_with_addr(device, Store::kCommand, slot, address);
  if (!payload) co_return std::nullopt;
  co_return typename Store::Packet(std::move(*payload));
}

// The whole store as (stored length, image over a buffer of its own). Nothing for an empty store
// or one that was not read to its end; a reply at another address than asked fails the call.
rt::Task<std::optional<std::pair<std::uint32_t, RwBytes>>> read_store(DeviceId device, std::uint8_t cmd,
                                                                     std::uint8_t slot);

template <class Store>
rt::Task<std::optional<std::pair<std::uint32_t, typename Store::Image>>> store_image(DeviceId device,
                                                                                   std::uint8_t slot) {
  auto read = co_await read_store(device, Store::kCommand, slot);
  if (!read) co_return std::nullopt;
  co_return std::make_pair(read->first, typename Store::Image(std::move(read->second)));
}

// Scripts of slots 0, 1, 2, ... up to the first slot that gives nothing; slot 255 is the last.
rt::Task<std::vector<std::pair<std::uint32_t, QuvoScript>>> get_all_scripts(DeviceId device);

// Receives one piece of the streamed read; false asks for no further data.
using DataSink = std::function<rt::Task<bool>(ByteVec)>;

// Streams the display-asset slot to `sink`: the stored length (4 bytes, u32 LE), then each
// packet's data in address order, then an empty list as the end mark. An empty store gives the
// end mark alone.
rt::Task<void> stream_display_assets(DeviceId device, std::uint8_t slot, DataSink sink);

// Writes the image (its bytes from address 0) from the page of `start` to its end, reporting the
// fraction of packets done after each packet. True when every packet was accepted.
template <class Store>
rt::Task<bool> write_store(DeviceId device, std::uint8_t slot, ByteVec image, std::uint64_t start,
                           ProgressFn progress) {
  co_return co_await set_addressable_data(device, Store::kCommand, slot, RwBytes::from_vec(std::move(image)),
                                          start, std::move(progress));
}

}  // namespace quvo::device
