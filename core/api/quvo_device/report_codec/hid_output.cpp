#include "api/quvo_device/report_codec/hid_output.h"

#include "api/hid/report_output.h"

namespace quvo::device {

std::optional<std::string> write_report(DeviceId uuid, const ByteVec& report) {
  auto written = hid::send_report(uuid, report);
  if (written) return std::nullopt;
  return written.error().debug_text();
}

}  // namespace quvo::device
