#pragma once

// The live status of every attached device, fed by the device's broadcasts, and the application's
// status callbacks.
//
// Lock order: the status map, then the entry; the callback map only after both are released.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "api/hid/device_id.h"
#include "api/quvo_device/bytes/shared_bytes.h"

namespace quvo::device {

inline constexpr std::size_t kLevelsRing = 1600;
inline constexpr std::size_t kLevelsBatch = 16;
inline constexpr std::uint16_t kNearZeroBatches = 8;
inline constexpr std::uint16_t kNearZeroLimit = 51;

// A plain value: what the device's broadcasts said about it.
struct DeviceStatus {
  std::vector<std::uint16_t> levels = std::vector<std::uint16_t>(kLevelsRing, 0);
  std::uint64_t levels_index = 0;
  std::uint16_t levels_zeros = 0;
  bool levels_refreshed = true;
  std::map<std::uint8_t, bool> key_status;
  std::optional<std::uint8_t> led;
  std::optional<std::uint8_t> fn_layer;
  std::optional<std::uint8_t> profile;
  std::uint8_t cpu_usage = 0;
  std::uint8_t hall_key_reload = 0;

  bool operator==(const DeviceStatus&) const = default;
};

// The initial status of a freshly attached device.
DeviceStatus DeviceStatus_new();

// Applies one broadcast payload to the status (no locking, no callback). Bad items are logged.
void apply_broadcast(DeviceStatus& status, const RwBytes& broadcast);

// The decoder's broadcast handler: applies the broadcast to the device's live status under the
// locks, then hands a copy to the device's status callback, if one is subscribed, and waits for it.
void handle_broadcast(DeviceId uuid, const RwBytes& broadcast);

// A copy of the live status, or the initial status for a device without one (none is created).
DeviceStatus quvo_device_get_status(DeviceId uuid);

// Whether travel samples were stored since the last question; clears the flag. False for a device
// without status.
bool quvo_device_levels_updated(DeviceId uuid);

// Status map maintenance (attachment).
void insert_fresh_status(DeviceId uuid);
void remove_status(DeviceId uuid);
bool has_status(DeviceId uuid);

// Runs fn on the live status under the locks, when the device has one (the device-information read
// sets `fn_layer` this way). Answers whether it ran.
bool with_live_status(DeviceId uuid, const std::function<void(DeviceStatus&)>& fn);

// The application's status callback: called with a copy, returns once the application answered.
using StatusCallback = std::function<void(DeviceStatus)>;

// A new subscription replaces (and releases) the device's earlier one.
void subscribe_status(DeviceId uuid, std::shared_ptr<StatusCallback> callback);
void unsubscribe_status(DeviceId uuid);

}  // namespace quvo::device
