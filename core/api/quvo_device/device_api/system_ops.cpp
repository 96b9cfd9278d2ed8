#include "api/quvo_device/device_api/system_ops.h"

#include "api/log.h"
#include "api/quvo_device/device/device_codecs.h"
#include "api/quvo_device/device_api/operation.h"
#include "api/quvo_device/report_codec/request.h"

namespace quvo::device {

namespace {

ByteVec guard_bytes() {
  return {static_cast<std::uint8_t>(kSystemCommandGuard), static_cast<std::uint8_t>(kSystemCommandGuard >> 8)};
}

// How far a request got: a system command must tell "never sent" from "sent, no answer".
enum class Delivery { NotSent, Silent, Answered };

struct Outcome {
  Delivery delivery = Delivery::NotSent;
  std::uint8_t status = 0;
};

// The request path's steps and log lines, keeping how far the request got.
rt::Task<Outcome> deliver(const op::Target& target, std::uint8_t command, std::uint8_t index, ByteVec payload) {
  DecoderPtr decoder = find_decoder(target.device);
  if (!decoder) {
    log_message("No codec found for device");
    co_return Outcome{};
  }
  const WaiterKey key{target.report_id, command, index};
  WaiterReceiver receiver;
  {
    auto held = co_await decoder->lock().async_lock(rt::ObjectLock::Mode::Write);
    receiver = decoder->register_waiter(key);
  }
  auto encoded = encode_reports(target.report_id, kEchoHost, command, index, ReportPayload::plain(std::move(payload)));
  if (auto* error = std::get_if<ReportCodecError>(&encoded)) {
    log_message("Request with header: Encode report failed: " + error->text());
    co_return Outcome{};
  }
  if (!(co_await send_reports(target.device, std::move(std::get<ReportList>(encoded)))).empty()) {
    log_message("Request with header: Send report failed");
    co_return Outcome{};
  }
  auto result = co_await receiver.wait(rt::timing().reply);
  if (result.outcome == WaiterReceiver::Outcome::Value && result.packet)
    co_return Outcome{Delivery::Answered, result.packet->status()};
  if (result.outcome == WaiterReceiver::Outcome::Timeout) log_message("request_response Timeout " + key.text());
  else log_message("rx Error");
  log_message("Request with header: No response from device");
  co_return Outcome{Delivery::Silent, 0};
}

}  // namespace

ByteVec system_command_payload(SystemCommand sub) {
  ByteVec payload = guard_bytes();
  const auto code = static_cast<std::uint8_t>(sub);
  payload.push_back(code);
  payload.push_back(static_cast<std::uint8_t>(~code));
  return payload;
}

rt::Task<bool> save_all(DeviceId device) {
  auto reply = co_await op::checked(op::Target::of(device), cmd::kSaveAll, 0, guard_bytes());
  co_return reply.has_value();
}

rt::Task<bool> system_command(DeviceId device, SystemCommand sub) {
  const Outcome outcome =
      co_await deliver(op::Target::of(device), cmd::kSystemCommand, 0, system_command_payload(sub));
  switch (outcome.delivery) {
    case Delivery::NotSent: co_return false;
    case Delivery::Silent: co_return true;  // written; the device is restarting
    case Delivery::Answered: co_return is_success_status(outcome.status);
  }
  co_return false;
}

rt::Task<bool> set_key_physical_status(DeviceId device, ByteVec data) {
  auto reply = co_await op::checked(op::Target::of(device), cmd::kKeyStatus, 0, std::move(data));
  co_return reply.has_value();
}

rt::Task<ByteVec> get_key_physical_status(DeviceId device) {
  auto reply = co_await op::checked(op::Target::of(device), cmd::kKeyStatus, 0);
  co_return reply ? std::move(*reply) : ByteVec{};
}

rt::Task<std::optional<ByteArray>> get_hall_values(DeviceId device, HallUnit unit,
                                                   std::optional<std::uint8_t> value) {
  ByteVec payload;
  if (value) payload.push_back(*value);
  co_return co_await op::write<ByteArray>(op::Target::of(device), cmd::kHallValues,
                                          static_cast<std::uint8_t>(unit), std::move(payload));
}

rt::Task<std::optional<ByteArray>> get_led_status(DeviceId device, std::optional<std::uint8_t> index) {
  co_return co_await op::read<ByteArray>(op::Target::of(device), cmd::kLedStatus, index.value_or(0));
}

}  // namespace quvo::device
