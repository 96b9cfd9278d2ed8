#pragma once

// Attaching a device gives it a live status, a report decoder and a report listener that feeds
// the decoder; detaching removes them again. The device module follows the HID layer's
// connection changes, and active / passive mode attach and detach on demand.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "api/hid/device_id.h"
#include "api/runtime/runtime.h"

namespace quvo::device {

// The device module's start: subscribes to the HID layer's connection changes (each change is
// handled on a thread of its own). Logs "quvo_device init success" or "quvo_device init failed: ...".
// A second call does not subscribe twice.
void init_quvo_device();

// Attaches (connected) or detaches the device. Attaching an attached device rebuilds it: its
// earlier listener is removed first and its report-id cache entry is dropped. Answers true.
bool on_connection_changed(DeviceId uuid, bool connected);

// The body of every report listener: decodes one report of the device.
void report_arrived(DeviceId uuid, std::span<const std::uint8_t> report);

// 0x22 when the device declares report id 0x22, else 0x21.
std::uint8_t quvo_device_get_report_id(DeviceId uuid);
bool quvo_device_has_report_id(DeviceId uuid, std::uint8_t report_id);
bool quvo_device_is_hispeed(DeviceId uuid);
std::optional<std::string> quvo_device_get_product_name(DeviceId uuid);

// Active mode: attaches a device that declares 0x21, 0x22 or 0x02; false (nothing attached) when
// it declares none. Passive mode detaches and answers true.
bool quvo_device_active_mode(DeviceId uuid);
bool quvo_device_passiv_mode(DeviceId uuid);
bool quvo_device_is_active_mode(DeviceId uuid);

// Forgets the report-id cache entry (for tests).
void clear_report_id_cache_for_tests();

// Called by an attach right after its report listener was added, on the attaching thread, before
// the attach goes on (for tests; empty: none).
void set_listener_added_hook_for_tests(std::function<void(DeviceId)> hook);

}  // namespace quvo::device
