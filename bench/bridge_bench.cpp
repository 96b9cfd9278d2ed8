// The cost of the function bridge: a synchronous call through core_dispatch_sync against its body
// called directly, and a pooled call until its reply has been posted.
//
// Goal: the bridge adds under 1 us (median) to a synchronous call whose body is trivial, and
// allocates nothing beyond the argument vector and the reply (the "new/call" counter counts the
// C++ allocations of the whole call; the vectors come from malloc, or from the calling thread's
// small vectors freed by earlier calls).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "quvo/boundary.h"

namespace {

std::atomic<std::uint64_t> g_news{0};

std::atomic<std::uint32_t> g_replies{0};

bool post(int64_t, QuvoHostValue* message) {
  if (message->kind == QUVO_HOST_BYTES_HANDED_OVER) {
    message->value.handed_over.release(nullptr, message->value.handed_over.release_record);
  }
  g_replies.fetch_add(1, std::memory_order_release);
  g_replies.notify_all();
  return true;
}

constexpr std::int32_t kGetLibName = 550;
constexpr std::int32_t kNowMillis = 576;
constexpr std::int32_t kRwBytesNew = 420;
constexpr std::int32_t kRwBytesReadU16 = 422;

void BM_BodyDirect(benchmark::State& state) {
  for (auto _ : state) {
    std::string_view name("quvo_core");
    benchmark::DoNotOptimize(name);
  }
}
BENCHMARK(BM_BodyDirect);

void BM_SyncDispatch(benchmark::State& state) {
  core_free_sync_result(core_dispatch_sync(kGetLibName, core_vec_u8_new(0), 0, 0));  // the handler exists
  const std::uint64_t before = g_news.load();
  for (auto _ : state) {
    SyncResult r = core_dispatch_sync(kGetLibName, core_vec_u8_new(0), 0, 0);
    benchmark::DoNotOptimize(r.ptr);
    core_free_sync_result(r);
  }
  state.counters["new/call"] =
      benchmark::Counter(static_cast<double>(g_news.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SyncDispatch);

// A synchronous call that lends one object: the caller adds its count for the call (as the
// application does), then RwBytes_read_u16(buffer, 0); the call gives the count back.
void BM_SyncLentReadU16(benchmark::State& state) {
  const std::uint8_t bytes_arg[] = {4, 0, 0, 0, 1, 2, 3, 4};  // i32 length, then the bytes
  std::uint8_t* vec = core_vec_u8_new(sizeof bytes_arg);
  std::memcpy(vec, bytes_arg, sizeof bytes_arg);
  SyncResult made = core_dispatch_sync(kRwBytesNew, vec, sizeof bytes_arg, sizeof bytes_arg);
  std::uint64_t handle = 0;
  std::memcpy(&handle, made.ptr + 1, sizeof handle);  // [action][u64 handle][i32 size hint]
  core_free_sync_result(made);
  const void* as_pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(handle));
  std::uint8_t args[16] = {};
  std::memcpy(args, &handle, sizeof handle);  // then usize 0
  for (auto _ : state) {
    core_arc_increment_RwBytes(as_pointer);
    std::uint8_t* call = core_vec_u8_new(sizeof args);
    std::memcpy(call, args, sizeof args);
    SyncResult r = core_dispatch_sync(kRwBytesReadU16, call, sizeof args, sizeof args);
    benchmark::DoNotOptimize(r.ptr);
    core_free_sync_result(r);
  }
  core_arc_decrement_RwBytes(as_pointer);
}
BENCHMARK(BM_SyncLentReadU16);

// The yardstick of the lent call on this machine: one mutex taken and released and two
// allocations freed again, the least such a call could cost with a lock and a reply.
void BM_MutexAndTwoAllocations(benchmark::State& state) {
  static std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    void* a = std::malloc(16);
    void* b = std::malloc(24);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    mutex.unlock();
    std::free(b);
    std::free(a);
  }
}
BENCHMARK(BM_MutexAndTwoAllocations);

void BM_PooledRoundTrip(benchmark::State& state) {
  core_store_post_function(&post);
  for (auto _ : state) {
    const std::uint32_t seen = g_replies.load(std::memory_order_acquire);
    core_dispatch_primary(kNowMillis, 1, core_vec_u8_new(0), 0, 0);
    g_replies.wait(seen, std::memory_order_acquire);
  }
}
BENCHMARK(BM_PooledRoundTrip)->UseRealTime();

}  // namespace

// Counts C++ allocations of the whole process (the library's included), on glibc's own allocator.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* p);

void* operator new(std::size_t n) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = __libc_malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
