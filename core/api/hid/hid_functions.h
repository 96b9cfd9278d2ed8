// The functions that the application and the device module call on the HID registry: device list,
// connection subscriptions, report listeners, the device module's connection listener, and the HID
// module's entry functions (start, filter list, support query).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/hid/device_id.h"
#include "api/hid/registry.h"
#include "api/hid/report_output.h"

namespace quvo::hid {

// The uuids of the registered devices (no order promised).
HidResult<std::vector<DeviceId>> get_device_list();

// Tells the listener (id, true) for every registered device, then keeps it for every later change.
// Fails with the failure text.
Outcome<void> sub_connection_changed(const ConnectionListener& listener);
// Removes the listener's subscription (same object or same application callback) and tells it
// (id, false) for every registered device; tells nothing when it was not subscribed.
Outcome<void> unsub_connection_changed(const ConnectionListener& listener);

// Report listeners of one device; the uuid need not be registered. The same listener added twice
// is called twice per report; a removal takes away its first entry.
HidResult<void> add_report_listener(DeviceId uuid, ReportListener listener);
HidResult<void> remove_report_listener(DeviceId uuid, const ReportListener& listener);

// The device module's connection listener: logs the change and hands it to the connection-change
// body on a thread of its own, so the caller never waits for the device module.
const ConnectionListener& connection_callback();
// Sets the body that each connection-change thread runs (the device module's attach and detach).
void set_connection_change_body(std::function<void(DeviceId, bool)> body);

// The HID module's initialiser: starts the registry (poll once a second) and logs
// "hid_api init success" or "hid_api init failed: ...". Never fails for the caller.
void init_app();

// Replaces the vendor/product filter list (the next poll pass uses it) and answers the empty list.
HidResult<std::vector<DeviceId>> request_device(const std::vector<VidPidFilter>& filters);

// HID access is always offered.
bool is_supported();

// The firmware transfer of the web version; on the desktop it only logs and answers 0.
std::uint64_t hid_device_send_firmware();

}  // namespace quvo::hid
