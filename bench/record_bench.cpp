// Record field accessors: called directly, and through core_dispatch_sync as the application
// calls them. The counter "news/call" counts operator-new allocations per call: the direct
// accessor makes none (one buffer lock, no allocation), the bridge call none beyond its reply
// (argument and reply vectors are malloc storage of the boundary, not counted here).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include <benchmark/benchmark.h>

#include "api/quvo_device/structures/hid_report_header.h"
#include "quvo/boundary.h"

namespace {
std::atomic<std::uint64_t> g_news{0};
// Out of line, so that the compiler does not pair the replaced operators with the library's.
[[gnu::noinline]] void* counted_alloc(std::size_t n) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void counted_free(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using quvo::device::ByteVec;
using quvo::device::HidReportHeader;
using quvo::device::RwBytes;

constexpr int kHeaderCrc = 211;
constexpr int kHeaderNew = 218;
constexpr int kHeaderReportId = 219;
constexpr int kRwNew = 420;

void count_news(benchmark::State& state, std::uint64_t before) {
  state.counters["news/call"] = benchmark::Counter(static_cast<double>(g_news.load() - before) /
                                                   static_cast<double>(state.iterations()));
}

template <const auto& Row>
void BM_FieldDirect(benchmark::State& state) {
  const HidReportHeader header(RwBytes::from_vec(ByteVec{0x21, 0x13, 0x25, 0x13, 0x04, 0x00, 0x00, 0x00}));
  const std::uint64_t before = g_news.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Row(header));
  }
  count_news(state, before);
}
BENCHMARK(BM_FieldDirect<HidReportHeader::report_id>)->Name("BM_FieldU8Direct");
BENCHMARK(BM_FieldDirect<HidReportHeader::crc>)->Name("BM_FieldU16Direct");

SyncResult dispatch(int id, const std::uint8_t* args, std::int32_t len) {
  std::uint8_t* vec = core_vec_u8_new(len);
  std::memcpy(vec, args, static_cast<std::size_t>(len));
  return core_dispatch_sync(id, vec, len, len);
}

std::uint64_t handle_of(const SyncResult& r) {
  std::uint64_t h = 0;
  std::memcpy(&h, r.ptr + 1, sizeof h);
  return h;
}

// A header object made through the bridge, as the application holds one.
std::uint64_t bridge_header() {
  std::uint8_t args[4 + 8] = {8, 0, 0, 0, 0x21, 0x13, 0x25, 0x13, 0x04, 0x00, 0x00, 0x00};
  SyncResult view = dispatch(kRwNew, args, sizeof args);
  std::uint8_t owned[8];
  std::memcpy(owned, view.ptr + 1, sizeof owned);
  core_free_sync_result(view);
  SyncResult header = dispatch(kHeaderNew, owned, sizeof owned);
  const std::uint64_t h = handle_of(header);
  core_free_sync_result(header);
  return h;
}

void BM_FieldBridge(benchmark::State& state, int id) {
  const std::uint64_t h = bridge_header();
  std::uint8_t args[9] = {};
  std::memcpy(args, &h, 8);  // [handle][flag 0]: read the field
  const void* as_pointer = reinterpret_cast<const void*>(h);
  const std::uint64_t before = g_news.load();
  for (auto _ : state) {
    core_arc_increment_HidReportHeader(as_pointer);  // the count a lent call gives back
    SyncResult r = dispatch(id, args, sizeof args);
    if (r.len < 2 || r.ptr[0] != QUVO_REPLY_SUCCESS || r.ptr[1] != 1) state.SkipWithError("field call failed");
    core_free_sync_result(r);
  }
  count_news(state, before);
  core_arc_decrement_HidReportHeader(as_pointer);
}
BENCHMARK_CAPTURE(BM_FieldBridge, u8, kHeaderReportId)->Name("BM_FieldU8Bridge");
BENCHMARK_CAPTURE(BM_FieldBridge, u16, kHeaderCrc)->Name("BM_FieldU16Bridge");

}  // namespace
