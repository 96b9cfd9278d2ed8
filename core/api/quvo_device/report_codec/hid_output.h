#pragma once

// The one place where the protocol writes to the HID layer.

#include <optional>
#include <string>

#include "api/hid/device_id.h"
#include "api/quvo_device/bytes/shared_bytes.h"

namespace quvo::device {

// Writes one report to the device (blocking). Answers nothing on success, else the debug form of
// the HID layer's error.
std::optional<std::string> write_report(DeviceId uuid, const ByteVec& report);

}  // namespace quvo::device
