// Splits arbitrary broadcast payloads over arbitrary views and probes RwBytes at arbitrary
// positions, checking that every answer stays inside the buffer and that the split ends.
// fuzz-sources: core/api/quvo_device/bytes/shared_bytes.cpp core/api/quvo_device/structures/broadcast.cpp
//
// Input: [view offset u8][view len u8][k u64][n u64][payload...]; a view len byte from 0xF0
// stands for a len near 2^64, so windows that pass the buffer's end (and sums that would wrap)
// are explored too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/structures/broadcast.h"

namespace quvo {
void log_message(std::string_view) {}  // the harness drops log lines
}  // namespace quvo

using quvo::device::BroadCast;
using quvo::device::BroadCastData;
using quvo::device::ByteVec;
using quvo::device::RwBytes;

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

void check(bool ok) {
  if (!ok) std::abort();
}

std::uint64_t take_u64(const std::uint8_t*& data, std::size_t& size) {
  std::uint64_t v = 0;
  const std::size_t n = size < 8 ? size : 8;
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

bool inside(const RwBytes& v) { return v.offset() <= v.buffer_len() && v.len() <= v.buffer_len() - v.offset(); }

void probe_positions(const RwBytes& view, std::uint64_t k, std::uint64_t n) {
  const unsigned __int128 p = static_cast<unsigned __int128>(view.offset()) + k;
  const std::uint64_t size = view.buffer_len();
  check(view.read_u8(k).has_value() == (p + 1 <= size));
  check(view.read_u16(k).has_value() == (p + 2 <= size));
  check(view.read_u32(k).has_value() == (p + 4 <= size));
  const auto read = view.vec(k, n);
  check(read.has_value() == (p + n <= size));
  if (read) check(read->size() == n);
  const auto rest = view.vec(k);
  check(rest.has_value() == (p <= size));
  if (rest) check(rest->size() == size - static_cast<std::uint64_t>(p));
  const auto sub = view.ref_at(k, n);
  check(sub.has_value() == (p + n <= size));
  if (sub) check(inside(*sub) && sub->shared() == view.shared());
  bool failed = false;
  try {
    check(view.into_vec().size() == view.len());
  } catch (const quvo::device::FatalError&) {
    failed = true;
  }
  check(failed == !inside(view));
  // A write that is refused leaves the buffer unchanged.
  const ByteVec before = RwBytes(view.shared(), 0, size).into_vec();
  if (!view.u32(k, 0xA5A5A5A5u)) check(RwBytes(view.shared(), 0, size).into_vec() == before);
}

void split(const RwBytes& view) {
  const std::vector<BroadCastData> items = BroadCast::data(BroadCast(view));
  std::uint64_t covered = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const BroadCastData& item = items[i];
    check(item.bytes().shared() == view.shared());
    check(inside(item.bytes()));
    check(item.bytes().offset() == view.offset() + covered);  // back to back, from the start
    check(item.bytes().len() >= 1);
    covered += item.bytes().len();
    const auto type = BroadCastData::type_(item);
    check(type.has_value() && *type != 0x00);
    check(*type != 0xE1 || i + 1 == items.size());
    check(BroadCastData::len(item) == static_cast<std::uint8_t>(item.bytes().len()));
    check(BroadCastData::should_skip_first_byte(item) == (*type >= 0xE0));
    check(!BroadCastData::type_str(item).empty());
    // The data bytes fill the item after its type (and length) byte.
    const auto data = BroadCastData::data(item);
    const std::uint64_t item_len = item.bytes().len();
    if (*type < 0xE0) {
      check(data && data->size() + 1 == item_len);
    } else {
      check(item_len == 1 ? !data : (data && data->size() + 2 == item_len));
    }
  }
  check(items.empty() || covered - items.back().bytes().len() < view.len());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t header[2] = {0, 0};
  for (std::size_t i = 0; i < 2 && i < size; ++i) header[i] = data[i];
  const std::size_t skip = size < 2 ? size : 2;
  data += skip;
  size -= skip;
  const std::uint64_t k = take_u64(data, size);
  const std::uint64_t n = take_u64(data, size);

  const RwBytes whole = RwBytes::from_vec(ByteVec(data, data + size));
  const std::uint64_t offset = header[0];
  const std::uint64_t len = header[1] >= 0xF0 ? kMax - (0xFF - header[1]) : header[1];
  const RwBytes view(whole.shared(), offset, len);

  probe_positions(view, k, n);
  probe_positions(view, k & 0xFF, n & 0xFF);
  split(view);
  split(whole);
  return 0;
}
