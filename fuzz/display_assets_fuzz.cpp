// Walks arbitrary display-asset slots over arbitrary views: the entry walk and the used length
// must always end, every entry view must lie inside the buffer and follow the previous one, and
// the only failures are the two header texts of the packet length.
// fuzz-sources: core/api/quvo_device/bytes/shared_bytes.cpp core/api/quvo_device/structures/display_data.cpp core/api/quvo_device/structures/display_assets.cpp
//
// Input: [view offset u8][view len u16 LE][slot bytes...]; a view len from 0xFF00 stands for a
// len near 2^64, so views that pass the buffer's end are explored too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/structures/display_assets.h"

namespace quvo {
void log_message(std::string_view) {}  // the harness drops log lines
}  // namespace quvo

using namespace quvo::device;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint64_t offset = data[0];
  std::uint64_t len = data[1] | (std::uint64_t{data[2]} << 8);
  if (len >= 0xFF00) len = std::numeric_limits<std::uint64_t>::max() - (len & 0xFF);
  const RwBytes buffer = RwBytes::from_vec(ByteVec(data + 3, data + size));
  const DisplayAssets slot(RwBytes(buffer.shared(), offset, len));
  const std::uint64_t n = buffer.buffer_len();

  try {
    std::uint64_t expected_start = offset;
    for (const DisplayData& entry : display_assets::datas(slot)) {
      const RwBytes& v = entry.bytes();
      if (v.offset() != expected_start || v.len() < 12 || v.offset() > n || v.len() > n - v.offset()) std::abort();
      expected_start = v.offset() + v.len();
    }
  } catch (const FatalError& e) {
    if (std::strcmp(e.what(), display_data::kDataTypeMissing) != 0 &&
        std::strcmp(e.what(), display_data::kDataLenMissing) != 0) {
      std::abort();
    }
  }
  try {
    (void)display_assets::used_len(slot);
  } catch (const FatalError& e) {
    if (std::strcmp(e.what(), display_data::kDataTypeMissing) != 0 &&
        std::strcmp(e.what(), display_data::kDataLenMissing) != 0) {
      std::abort();
    }
  }
  return 0;
}
