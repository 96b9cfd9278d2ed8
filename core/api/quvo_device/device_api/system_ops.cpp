/*
 * Sends the save, system command, key status, hall value and light status requests. Most go
 * through the op helpers, where a missing or refused reply ends as false or an empty result. The
 * system command calls deliver_request directly, because it must tell a request that was never
 * sent from one that got no answer.
 */
#include "api/quvo_device/device_api/system_ops.h"

#include "api/log.h"
#include "api/quvo_device/report_codec/device_codecs.h"
#include "api/quvo_device/device_api/operation.h"
#include "api/quvo_device/report_codec/request.h"

namespace quvo::device {

namespace {

ByteVec guard_bytes() {
  return {static_cast<std::uint8_t>(kSystemCommandGuard), static_cast<std::uint8_t>(kSystemCommandGuard >> 8)};
}

}  // namespace

// Four bytes: the guard, low byte first, then the code and its bitwise complement. Code 0x01 is
// followed by 0xFE; the cast drops the high bits that promotion to int adds.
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
  const op::Target target = op::Target::of(device);
  const Delivery delivery = co_await deliver_request(target.device, target.report_id, kEchoHost, cmd::kSystemCommand, 0,
                                                     ReportPayload::plain(system_command_payload(sub)));
  switch (delivery.stage) {
    case Delivery::Stage::NotSent: co_return false;
    case Delivery::Stage::Silent: co_return true;  // written; the device is restarting
    case Delivery::Stage::Answered: co_return delivery.packet && is_success_status(delivery.packet->status());
  }
  co_return false;
}

rt::Task<bool> set_key_physical_status(DeviceId device, ByteVec data) {
  auto reply = co_await op::checked(op::Target::of(device), cmd::kKeyStatus, 0, std::move(data));
  co_return reply.has_value();
}

rt::Task<ByteVec> get_key_physical_status(DeviceId device) {
  auto reply = co_await op::checked(op::Target::of(device), cmd::kKeyStatus, 0);
  // An accepted reply with no payload gives the same empty list as a failed read.
  co_return reply ? std::move(*reply) : ByteVec{};
}

rt::Task<std::optional<ByteArray>> get_hall_values(DeviceId device, HallUnit unit,
                                                   std::optional<std::uint8_t> value) {
  ByteVec payload;
  // Without a value the payload stays empty, which makes this the same request as a plain read.
  if (value) payload.push_back(*value);
  co_return co_await op::write<ByteArray>(op::Target::of(device), cmd::kHallValues,
                                          static_cast<std::uint8_t>(unit), std::move(payload));
}

rt::Task<std::optional<ByteArray>> get_led_status(DeviceId device, std::optional<std::uint8_t> index) {
  // An absent index asks for index 0, exactly as an explicit 0 does.
  co_return co_await op::read<ByteArray>(op::Target::of(device), cmd::kLedStatus, index.value_or(0));
}

}  // namespace quvo::device
