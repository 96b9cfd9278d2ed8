#include "api/quvo_device/report_codec/addressed.h"

#include "api/log.h"
#include "api/quvo_device/attachment/attach.h"
#include "api/quvo_device/report_codec/request.h"
#include "api/runtime/timing.h"

namespace quvo::device {

namespace {

ByteVec u32_le(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

}  // namespace

rt::Task<std::uint32_t> get_address_len(DeviceId uuid, std::uint8_t cmd, std::uint8_t slot) {
  const std::uint8_t rid = quvo_device_get_report_id(uuid);
  const RwBytes probe = RwBytes::from_vec(u32_le(0xFFFFFFFFu));
  auto response = co_await request_with_header<RwBytes>(uuid, rid, kEchoHost, cmd, slot, probe);
  if (!response || response->status() != 0x11) co_return 0;
  co_return response->payload.read_u32(0).value_or(0);
}

rt::Task<std::optional<RwBytes>> get_with_addr(DeviceId uuid, std::uint8_t cmd, std::uint8_t slot,
                                               std::uint32_t address) {
  const std::uint8_t rid = quvo_device_get_report_id(uuid);
  const RwBytes payload = RwBytes::from_vec(u32_le(address));
  co_return co_await request_checked<RwBytes>(uuid, rid, kEchoHost, cmd, slot, payload);
}

namespace {

rt::Task<AddressableReadResult> read_addressable_here(DeviceId uuid, std::uint8_t cmd, std::uint8_t slot) {
  const std::uint32_t length = co_await get_address_len(uuid, cmd, slot);
  if (length == 0) co_return AddressableReadResult(AddressableRead{});
  if (length > kMaxAddressableLength) {
    log_message("read addressable data: length " + std::to_string(length) + " is too large");
    co_return AddressableReadResult(AddressableRead{});
  }
  ByteVec received;
  received.reserve(length);
  while (received.size() < length) {
    const auto address = static_cast<std::uint32_t>(received.size());
    auto packet = co_await get_with_addr(uuid, cmd, slot, address);
    if (!packet) break;
    auto at = packet->read_u32(0);
    if (!at || packet->len() < 4) {
      const std::string text = "Can not get address for data_packet";
      co_return AddressableReadResult(text);
    }
    if (*at != address) {
      const std::string text = "Data addr not match";
      co_return AddressableReadResult(text);
    }
    auto data = packet->vec(4, packet->len() - 4);
    if (!data || data->empty()) break;  // a packet that does not advance ends the read
    received.insert(received.end(), data->begin(), data->end());
  }
  co_await get_address_len(uuid, cmd, slot);
  if (received.size() < length) {
    // A store read short is not the store: answer nothing rather than zero-filled bytes.
    log_message("read addressable data incomplete: " + std::to_string(received.size()) + " of " +
                std::to_string(length) + " bytes");
    co_return AddressableReadResult(AddressableRead{});
  }
  co_return AddressableReadResult(AddressableRead{std::make_pair(length, RwBytes::from_vec(std::move(received)))});
}

rt::Task<bool> set_addressable_here(DeviceId uuid, std::uint8_t cmd, std::uint8_t slot, RwBytes data,
                                    std::uint64_t offset, ProgressFn progress) {
  log_message("set_addressable_data: " + data.debug_string() + " at " + std::to_string(offset));
  const std::uint8_t rid = quvo_device_get_report_id(uuid);
  const std::uint64_t chunk = segment_size(rid) - 4;
  const std::uint64_t address = offset / kPageSize * kPageSize;
  const std::uint64_t data_len = data.len();
  std::uint64_t end = data_len;
  if (end % kPageSize != 0 || end == address) end = (end / kPageSize + 1) * kPageSize;
  log_message("set_addressable_data: address: " + std::to_string(address) + " addr_end: " +
              std::to_string(end) + " data len: " + std::to_string(data_len));

  RwBytes send;
  // A start page after the image's end is refused: in the padded case (0) after the data, in the
  // page-aligned one (1) after its end.
  if (end > data_len) {
    std::optional<RwBytes> part = address > data_len ? std::nullopt : data.ref_at(address, data_len - address);
    if (!part) {
      log_message("Can not get ref_at in set_addressable_data 0");
      co_return false;
    }
    ByteVec bytes = part->into_vec();
    bytes.resize(end - address, 0);
    send = RwBytes::from_vec(std::move(bytes));
  } else {
    std::optional<RwBytes> part = address > end ? std::nullopt : data.ref_at(address, end - address);
    if (!part) {
      log_message("Can not get ref_at in set_addressable_data 1");
      co_return false;
    }
    send = std::move(*part);
  }
  log_message("set_addressable_data: bytes: " + send.debug_string());

  // The packets: packet i carries the address address + i x chunk and the send buffer's bytes
  // from i x chunk on (chunk of them, fewer for the last one). Their number and ranges are fixed
  // here, before the first one is sent; each packet's bytes are cut from the send buffer as it
  // goes out, into the one payload buffer that its request takes over (no copy of the whole
  // range first, no list of packets in memory).
  const std::uint64_t total = send.len();
  const std::uint64_t k = (total + chunk - 1) / chunk;
  std::vector<std::uint64_t> failed;
  for (std::uint64_t i = 0; i < k; ++i) {
    const std::uint64_t from = i * chunk;
    const std::uint64_t n = std::min<std::uint64_t>(chunk, total - from);
    const auto at = static_cast<std::uint32_t>(address + from);
    ByteVec packet;
    packet.reserve(4 + n);
    packet.insert(packet.end(), {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8),
                                 static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 24)});
    std::uint64_t buffer_len = 0;
    const bool inside = send.shared()->with([&](std::span<std::uint8_t> buf) {
      buffer_len = buf.size();
      if (send.offset() > buf.size() || buf.size() - send.offset() < total) return false;
      const std::uint8_t* data_at = buf.data() + send.offset() + from;
      packet.insert(packet.end(), data_at, data_at + n);
      return true;
    });
    // A buffer cut short under the view meanwhile fails as every copy of a view past the end of
    // its buffer does.
    if (!inside) throw FatalError(out_of_bounds_text(send.offset(), 0, total, buffer_len));
    // The checked request; only the status of the answer counts, its payload is not used.
    auto answer = co_await request_packet(uuid, rid, kEchoHost, cmd, slot, ReportPayload::plain(std::move(packet)));
    if (!answer || !is_success_status(answer->status())) failed.push_back(i);
    if (progress) co_await progress(static_cast<float>(i + 1) / static_cast<float>(k));
    if (rt::timing().packet_pause.count() > 0) co_await rt::sleep_for(rt::timing().packet_pause.load());
  }
  co_await get_address_len(uuid, cmd, slot);

  if (failed.empty()) {
    log_message("send addressable data complate with len " + std::to_string(total) + " in " +
                std::to_string(k) + " packets");
    co_return true;
  }
  std::string list = "[";
  for (std::size_t i = 0; i < failed.size(); ++i) {
    if (i) list += ", ";
    list += std::to_string(failed[i]);
  }
  list += "]";
  log_message("send addressable data failed with packets " + list);
  co_return false;
}

}  // namespace

rt::Task<AddressableReadResult> read_addressable_data(DeviceId uuid, std::uint8_t cmd, std::uint8_t slot) {
  return rt::on_shared_runtime(read_addressable_here(uuid, cmd, slot));
}

rt::Task<bool> set_addressable_data(DeviceId uuid, std::uint8_t cmd, std::uint8_t slot, RwBytes data,
                                    std::uint64_t offset, ProgressFn progress) {
  return rt::on_shared_runtime(set_addressable_here(uuid, cmd, slot, std::move(data), offset, std::move(progress)));
}

}  // namespace quvo::device
