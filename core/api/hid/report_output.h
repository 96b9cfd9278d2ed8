// Output reports to a registered device, and the small questions about one: is it there, its
// vendor and product ids, its product name, its report descriptors, whether it declares a report.
//
// Failures come back as a HidError whose details are the debug form of the failure
// (HidError { details: "Device not found" }), after a line "<operation> failed: <debug form>".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "api/hid/device_id.h"
#include "api/hid/report_descriptor.h"
#include "api/base/values.h"

namespace quvo::hid {

template <class T>
using HidResult = Expected<T, quvo::HidError>;

// Writes one output report: the first byte is the report id, the report is padded with zero bytes
// to the size the device declares for that id. A failed write removes the device from the
// registry (its departure is told) and fails with "Failed to write report".
HidResult<void> send_report(DeviceId uuid, std::span<const std::uint8_t> data);

// Whether the device is registered. Never fails.
bool hid_device_available(DeviceId uuid);

HidResult<std::uint16_t> hid_device_vid(DeviceId uuid);
HidResult<std::uint16_t> hid_device_pid(DeviceId uuid);
// None when the device has no product string.
HidResult<std::optional<std::string>> hid_device_get_product_name(DeviceId uuid);
// The report lists of every interface of the device, interface after interface.
HidResult<HidReportDescriptor> hid_device_get_collections(DeviceId uuid);

// Whether some interface of the device declares an output report with this id; false (with a log
// line) when the device is not registered. Never fails.
bool hid_device_has_report_id(DeviceId uuid, std::uint8_t report_id);

}  // namespace quvo::hid
