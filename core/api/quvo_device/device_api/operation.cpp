/*
 * Runs one request for a device operation in two layers: exchange hands back the reply with
 * whatever status it carries, and checked keeps only an accepted reply's payload.
 */
#include "api/quvo_device/device_api/operation.h"

#include "api/quvo_device/attachment/attach.h"

namespace quvo::device::op {

Target Target::of(DeviceId device) { return Target{device, quvo_device_get_report_id(device)}; }

rt::Task<std::optional<Reply>> exchange(Target target, std::uint8_t cmd, std::uint8_t index,
                                        ByteVec payload) {
  auto packet = co_await request_packet(target.device, target.report_id, kEchoHost, cmd, index,
                                        ReportPayload::plain(std::move(payload)));
  if (!packet) co_return std::nullopt;
  co_return std::optional<Reply>(Reply{packet->status(), std::move(packet->payload)});
}

rt::Task<std::optional<ByteVec>> checked(Target target, std::uint8_t cmd, std::uint8_t index,
                                         ByteVec payload) {
  auto reply = co_await exchange(target, cmd, index, std::move(payload));
  // Silence and a refusing status both become nothing here; a caller that must tell them apart
  // needs exchange.
  if (!reply || !reply->accepted()) co_return std::nullopt;
  co_return std::optional<ByteVec>(std::move(reply->payload));
}

}  // namespace quvo::device::op
