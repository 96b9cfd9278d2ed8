// Test support: the requests the library wrote to a simulated device, read back from the
// simulator's record of written reports (report ids 0x21 and 0x22), their segments joined.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "hidsim_control.h"

namespace quvo::app::test {

struct SentRequest {
  std::uint8_t cmd = 0;
  std::uint8_t index = 0;
  std::vector<std::uint8_t> payload;
};

// The requests written to `device` in the reports numbered `from` up to before `to`
// (hidsim::written_total counts them).
inline std::vector<SentRequest> sentRequests(quvo::hidsim::DeviceId device, std::size_t from,
                                             std::size_t to = std::numeric_limits<std::size_t>::max()) {
  std::vector<SentRequest> out;
  std::map<std::string, SentRequest> open;  // a segmented request per interface
  for (const quvo::hidsim::WrittenReport& r : quvo::hidsim::written_reports()) {
    if (r.sequence < from || r.sequence >= to || r.device != device || r.data.size() < 8 ||
        (r.data[0] != 0x21 && r.data[0] != 0x22)) {
      continue;
    }
    const unsigned staLen = r.data[4] | (unsigned(r.data[5]) << 8);
    const std::size_t len = std::min<std::size_t>((staLen & 0x3FF) >= 4 ? (staLen & 0x3FF) - 4 : 0, r.data.size() - 8);
    SentRequest& s = open[r.path];
    s.cmd = r.data[6];
    s.index = r.data[7];
    s.payload.insert(s.payload.end(), r.data.begin() + 8, r.data.begin() + 8 + static_cast<long>(len));
    if ((staLen >> 10) != 1) {
      out.push_back(std::move(s));
      open.erase(r.path);
    }
  }
  return out;
}

}  // namespace quvo::app::test
