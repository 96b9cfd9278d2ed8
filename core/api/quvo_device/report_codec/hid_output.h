#pragma once

// The one place where the protocol writes to the HID layer.

#include "api/base/values.h"
#include "api/hid/device_id.h"
#include "api/quvo_device/bytes/shared_bytes.h"

namespace quvo::device {

// Writes one report to the device (blocking). The failure is the HID layer's error as it stands:
// its details are already the debug form of what failed (HidError { details: "Device not found" }).
Expected<void, HidError> write_report(DeviceId uuid, const ByteVec& report);

}  // namespace quvo::device
