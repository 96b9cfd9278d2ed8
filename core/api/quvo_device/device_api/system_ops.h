#pragma once

// System commands and live values: the save (0x0D), the system command 0x0E (reboot, recovery,
// bootloader entry), the key physical status (0x1E), the hall readings (0x15) and a light status
// (0x27). Each is one request with a small payload built here.
//
//   save      [guard lo][guard hi]
//   0x0E      [guard lo][guard hi][sub command][its complement]
//
// A system command answers true when the device accepted it, or when its reports were written
// and the device went silent (it is restarting); false when nothing could be sent or the device
// answered with an error status.

#include <cstdint>
#include <optional>

#include "api/hid/device_id.h"
#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/structures/byte_array.h"
#include "api/runtime/runtime.h"

namespace quvo::device {

// The value the firmware expects at the head of the save and system command payloads.
inline constexpr std::uint16_t kSystemCommandGuard = 0x5AA5;

enum class SystemCommand : std::uint8_t { Reboot = 0x01, Recovery = 0xFE, Bootloader = 0xFF };

// The four payload bytes of a system command.
ByteVec system_command_payload(SystemCommand sub);

rt::Task<bool> save_all(DeviceId device);
rt::Task<bool> system_command(DeviceId device, SystemCommand sub);

// Sends the caller's key bitmap unchanged; true when the device accepted it.
rt::Task<bool> set_key_physical_status(DeviceId device, ByteVec data);
// The reply's bytes; the empty list without an accepted reply.
rt::Task<ByteVec> get_key_physical_status(DeviceId device);

// Hall readings: unit 0 in 50 um steps, 1 in micrometres (the index of the request).
enum class HallUnit : std::uint8_t { Steps50um = 0, Micrometres = 1 };
rt::Task<std::optional<ByteArray>> get_hall_values(DeviceId device, HallUnit unit, std::optional<std::uint8_t> value);

// The light status of one index (0 when absent).
rt::Task<std::optional<ByteArray>> get_led_status(DeviceId device, std::optional<std::uint8_t> index);

}  // namespace quvo::device
