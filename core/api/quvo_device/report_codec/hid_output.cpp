#include "api/quvo_device/report_codec/hid_output.h"

#include "api/hid/report_output.h"

namespace quvo::device {

// Adds no lock, retry or logging: callers serialize and report failures themselves.
Expected<void, HidError> write_report(DeviceId uuid, const ByteVec& report) { return hid::send_report(uuid, report); }

}  // namespace quvo::device
