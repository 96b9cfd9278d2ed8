// Feeds arbitrary bytes to the report-descriptor parser and checks the digest it builds.
// fuzz-sources: core/api/hid/report_descriptor.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "api/hid/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so any read past the end is caught.
  const std::vector<std::uint8_t> bytes(data, data + size);
  const auto parsed = quvo::hid::parse_report_descriptor(bytes);
  if (!parsed) return 0;
  const quvo::hid::HidReportDescriptor digest = quvo::hid::build_report_infos(*parsed);
  std::size_t usages = 0;
  for (const auto* list : {&digest.input_reports, &digest.output_reports, &digest.feature_reports}) {
    for (const auto& info : *list) {
      if (info.size == 0) std::abort();  // the id byte alone makes one byte
      usages += info.usages.size();
    }
  }
  if (usages > quvo::hid::rd::kMaxDigestUsages) std::abort();
  return 0;
}
