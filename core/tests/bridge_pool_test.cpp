// Opaque object pools and the call adapters around them: handles, counts, owned and lent
// arguments, lock order and the three call modes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/adapter.h"
#include "bounded_wait.h"
#include "fake_host.h"

namespace {

using namespace quvo::bridge;
namespace wire = quvo::wire;
using quvo::test::Args;
using quvo::test::Bytes;
using wire::Exec;
using wire::NoError;
using wire::Obj;

// A pooled value that counts its live instances.
struct Rec {
  int v = 0;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

template <class Row, auto Body>
using Adapter = AdapterImpl<Row, Body, std::make_index_sequence<Row::arg_count>>;

template <class Row, auto Body>
Bytes run_sync(const Bytes& args) {
  quvo::test::FakeHost::instance();
  const auto len = static_cast<std::int32_t>(args.size());
  SyncResult r = Adapter<Row, Body>::run_sync(quvo::test::library_vector(args), len, len);
  Bytes out(r.ptr, r.ptr + r.len);
  core_free_sync_result(r);
  return out;
}

template <class Row, auto Body>
std::int64_t start_posted(const Bytes& args) {
  auto& host = quvo::test::FakeHost::instance();
  const std::int64_t port = host.new_port();
  const auto len = static_cast<std::int32_t>(args.size());
  if constexpr (Row::mode == Exec::Async) {
    Adapter<Row, Body>::run_async(port, quvo::test::library_vector(args), len, len);
  } else {
    Adapter<Row, Body>::run_pooled(port, quvo::test::library_vector(args), len, len);
  }
  return port;
}

Bytes reply_of(std::int64_t port) {
  auto message = quvo::test::FakeHost::instance().wait_message(port);
  return message ? message->bytes : Bytes{0xEE};
}

std::string panic_text(const Bytes& reply) {
  if (reply.size() < 5 || reply[0] != QUVO_REPLY_PANIC) return "<not a panic reply>";
  return std::string(reply.begin() + 5, reply.end());
}

std::uint64_t make(Obj type, int v) { return create_object(type, Rec{v}); }
Rec& value(Obj type, std::uint64_t handle) { return object_value<Rec>(*pool(type).look_up(handle)); }

// ---- Rows used by these tests (ids outside the function table) ----------------------------------

using ReadTwo = wire::Row<506, "t_read_two", "test", Exec::Sync, NoError,
                          wire::Tuple<wire::U32, wire::U32>(wire::Read<Obj::KeyData>, wire::Read<Obj::KeyData>)>;
using WriteRead = wire::Row<506, "t_write_read", "test", Exec::Sync, NoError,
                            wire::Void(wire::Write<Obj::KeyData>, wire::Read<Obj::KeyData>)>;
using TakeOne = wire::Row<507, "t_take", "test", Exec::Sync, NoError, wire::U32(wire::Owned<Obj::RwBytes>)>;
using TakeTwo = wire::Row<507, "t_take_two", "test", Exec::Sync, NoError,
                          wire::U32(wire::Owned<Obj::RwBytes>, wire::Owned<Obj::RwBytes>)>;
using TakeList = wire::Row<507, "t_take_list", "test", Exec::Sync, NoError,
                           wire::U32(wire::List<wire::Owned<Obj::RwBytes>>, wire::U8)>;
using Lend = wire::Row<508, "t_lend", "test", Exec::Sync, NoError, wire::U32(wire::Write<Obj::KeyData>)>;
using LendBytes = wire::Row<508, "t_lend_bytes", "test", Exec::Sync, NoError, wire::U32(wire::Write<Obj::RwBytes>)>;
using Make = wire::Row<509, "t_make", "test", Exec::Pooled, NoError, wire::Object<Obj::KeyData>(wire::U32)>;
using Await = wire::Row<510, "t_await", "test", Exec::Async, NoError, wire::U32(wire::Write<Obj::KeyData>)>;

std::tuple<std::uint32_t, std::uint32_t> read_two(const Rec& a, const Rec& b) {
  return {static_cast<std::uint32_t>(a.v), static_cast<std::uint32_t>(b.v)};
}
void write_read(Rec&, const Rec&) {}
std::uint32_t take_one(Rec r) { return static_cast<std::uint32_t>(r.v); }
std::uint32_t take_two(Rec a, Rec b) { return static_cast<std::uint32_t>(a.v * 10 + b.v); }
std::uint32_t take_list(std::vector<Rec> all, std::uint8_t) { return static_cast<std::uint32_t>(all.size()); }

std::uint32_t read_v(Rec& r) { return static_cast<std::uint32_t>(r.v); }
std::uint32_t throw_body(Rec&) { throw std::runtime_error("body failed"); }
Rec make_rec(std::uint32_t v) { return Rec{static_cast<int>(v)}; }
Rec throw_job(std::uint32_t) { throw std::runtime_error("job failed"); }
quvo::rt::Task<std::uint32_t> throw_task(Rec&) {
  co_await quvo::rt::sleep_for(std::chrono::milliseconds(1));
  throw std::runtime_error("operation failed");
}
std::uint64_t g_released_during_call = 0;
std::uint32_t release_wrapper_then_read(Rec& r) {
  // The application releases its wrapper while the call runs.
  core_arc_decrement_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(g_released_during_call)));
  return static_cast<std::uint32_t>(r.v);
}

Bytes u32_reply(std::uint32_t v) { return Args().u8(0).u32(v).data(); }

// ---- Pools ---------------------------------------------------------------------------------------

TEST(BridgePool, HandlesCountPerTypeFromOne) {
  EXPECT_EQ(make(Obj::TouchSensitivity, 1), 1u);
  EXPECT_EQ(make(Obj::TouchSensitivity, 2), 2u);
  EXPECT_EQ(make(Obj::LCDFont, 3), 1u);  // another type numbers on its own
  // The same number in two pools names two objects.
  EXPECT_EQ(value(Obj::TouchSensitivity, 1).v, 1);
  EXPECT_EQ(value(Obj::LCDFont, 1).v, 3);
}

TEST(BridgePool, HandlesWrapAndSkipLiveOnes) {
  Pool& p = pool(Obj::ScreenBuffer);
  ASSERT_EQ(make(Obj::ScreenBuffer, 1), 1u);
  ASSERT_EQ(make(Obj::ScreenBuffer, 2), 2u);
  p.set_next_handle_for_tests(kLastHandle);
  EXPECT_EQ(make(Obj::ScreenBuffer, 3), kLastHandle);
  EXPECT_EQ(make(Obj::ScreenBuffer, 4), 3u);  // 1 and 2 are still in use
  core_arc_decrement_ScreenBuffer(reinterpret_cast<const void*>(std::uintptr_t{1}));
  p.set_next_handle_for_tests(1);
  EXPECT_EQ(make(Obj::ScreenBuffer, 5), 1u);  // free again
}

TEST(BridgePool, CountExportsAndDestruction) {
  Rec r{7};
  std::weak_ptr<int> alive = r.alive;
  const std::uint64_t h = create_object(Obj::LCDPic, std::move(r));
  const void* as_pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h));
  core_arc_increment_LCDPic(as_pointer);
  EXPECT_EQ(pool(Obj::LCDPic).count_of(h), 2);
  core_arc_decrement_LCDPic(as_pointer);
  EXPECT_FALSE(alive.expired());
  core_arc_decrement_LCDPic(as_pointer);
  EXPECT_EQ(pool(Obj::LCDPic).count_of(h), 0);
  EXPECT_TRUE(alive.expired());  // destroyed at once
}

TEST(BridgePool, LentObjectOutlivesItsReleasedWrapper) {
  const std::uint64_t h = make(Obj::KeyData, 4);
  std::weak_ptr<int> alive = value(Obj::KeyData, h).alive;
  core_arc_increment_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));  // lent to the call
  g_released_during_call = h;
  EXPECT_EQ((run_sync<Lend, &release_wrapper_then_read>(Args().u64(h))), u32_reply(4));
  EXPECT_EQ(pool(Obj::KeyData).count_of(h), 0);
  EXPECT_TRUE(alive.expired());
}

// ---- Owned arguments -----------------------------------------------------------------------------

TEST(BridgePool, OwnedArgumentIsTakenOutOfItsPool) {
  const std::uint64_t h = make(Obj::RwBytes, 9);
  EXPECT_EQ((run_sync<TakeOne, &take_one>(Args().u64(h))), u32_reply(9));
  EXPECT_EQ(pool(Obj::RwBytes).count_of(h), 0);
}

TEST(BridgePool, FailedOwnedCallsLoseNothing) {
  struct Case {
    const char* name;
    std::function<Bytes(std::uint64_t a, std::uint64_t b)> call;
    std::int32_t count_a;  // afterwards
    const char* text;
  };
  const std::vector<Case> cases = {
      // Shared with a call in progress (count 2): refused, the handed-over count is consumed.
      {"shared",
       [](std::uint64_t a, std::uint64_t) {
         core_arc_increment_RwBytes(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a)));
         return run_sync<TakeOne, &take_one>(Args().u64(a));
       },
       1, "more than one reference"},
      // A byte left over: the object has not left its pool.
      {"left over", [](std::uint64_t a, std::uint64_t) { return run_sync<TakeOne, &take_one>(Args().u64(a).u8(0)); },
       1, "data length"},
      // A later argument fails to decode.
      {"later argument",
       [](std::uint64_t a, std::uint64_t) { return run_sync<TakeList, &take_list>(Args().i32(1).u64(a)); }, 1,
       "failed to fill whole buffer"},
      // The second owned argument is refused: the first goes back into its pool.
      {"second refused",
       [](std::uint64_t a, std::uint64_t b) {
         core_arc_increment_RwBytes(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(b)));
         return run_sync<TakeTwo, &take_two>(Args().u64(a).u64(b));
       },
       1, "more than one reference"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t a = make(Obj::RwBytes, 1);
    const std::uint64_t b = make(Obj::RwBytes, 2);
    const Bytes reply = c.call(a, b);
    EXPECT_NE(panic_text(reply).find(c.text), std::string::npos) << panic_text(reply);
    EXPECT_EQ(pool(Obj::RwBytes).count_of(a), c.count_a);
    EXPECT_EQ(value(Obj::RwBytes, a).v, 1);
    EXPECT_EQ(value(Obj::RwBytes, b).v, 2);
  }
}

// ---- Lent arguments and lock order ---------------------------------------------------------------

TEST(BridgePool, LockOrderFollowsCreation) {
  std::vector<LockRequest> requests = {{9, 0, false}, {3, 1, true}, {7, 2, false}};
  compute_lock_order(requests);
  EXPECT_EQ(requests[0].argument, 1u);
  EXPECT_EQ(requests[1].argument, 2u);
  EXPECT_EQ(requests[2].argument, 0u);
  std::vector<LockRequest> twice = {{4, 0, false}, {4, 1, false}};
  EXPECT_NO_THROW(compute_lock_order(twice));
  std::vector<LockRequest> mutable_twice = {{4, 0, false}, {5, 1, false}, {4, 2, true}};
  EXPECT_THROW(compute_lock_order(mutable_twice), Panic);

  // Through an adapter: B before A in the arguments; each body parameter still gets its own object.
  const std::uint64_t a = make(Obj::KeyData, 10);
  const std::uint64_t b = make(Obj::KeyData, 20);
  core_arc_increment_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a)));
  core_arc_increment_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(b)));
  EXPECT_EQ((run_sync<ReadTwo, &read_two>(Args().u64(b).u64(a))), Args().u8(0).u32(20).u32(10).data());
  EXPECT_EQ(pool(Obj::KeyData).count_of(a), 1);  // the call's counts are given back
  EXPECT_EQ(pool(Obj::KeyData).count_of(b), 1);
}

TEST(BridgePool, OneObjectTwiceInOneCall) {
  const std::uint64_t a = make(Obj::KeyData, 5);
  for (int i = 0; i < 4; ++i) core_arc_increment_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a)));
  EXPECT_EQ((run_sync<ReadTwo, &read_two>(Args().u64(a).u64(a))), Args().u8(0).u32(5).u32(5).data());
  EXPECT_EQ(panic_text(run_sync<WriteRead, &write_read>(Args().u64(a).u64(a))), kDoubleBorrowText);
  EXPECT_EQ(pool(Obj::KeyData).count_of(a), 1);
  // Nothing stayed locked.
  EXPECT_TRUE(pool(Obj::KeyData).look_up(a)->lock().try_lock(quvo::rt::ObjectLock::Mode::Write).owns());
}

TEST(BridgePool, BadHandlesAndTypes) {
  EXPECT_NE(panic_text(run_sync<Lend, &read_v>(Args().u64(999'999))).find("999999"),
            std::string::npos);
  // A pool holding a value of another type than the body's.
  const std::uint64_t h = create_object(Obj::KeyData, std::string("other"));
  core_arc_increment_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));
  EXPECT_EQ(panic_text(run_sync<Lend, &read_v>(Args().u64(h))),
            "Library object holds another type than the call expects");
  EXPECT_EQ(pool(Obj::KeyData).count_of(h), 1);
}

// The call takes its object from the lend made just before it on the same thread. When every
// count of the handle went meanwhile (dropped on another thread), the call fails as for an unknown
// handle; a lend made on another thread is looked up by the call.
TEST(BridgePool, LentCallsTakeTheirObjectFromTheLend) {
  const auto lend = [](std::uint64_t h) {
    core_arc_increment_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));
  };
  const auto drop = [](std::uint64_t h) {
    std::thread([h] { core_arc_decrement_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h))); })
        .join();
  };
  {  // dropped meanwhile: a clean failure, the object is gone with the lend
    const std::uint64_t h = make(Obj::KeyData, 5);
    std::weak_ptr<int> alive = value(Obj::KeyData, h).alive;
    lend(h);
    drop(h);
    drop(h);
    EXPECT_NE(panic_text(run_sync<Lend, &read_v>(Args().u64(h))).find("No KeyData object with handle"),
              std::string::npos);
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(pool(Obj::KeyData).count_of(h), 0);
  }
  {  // the wrapper dropped meanwhile: the lend's count keeps the object for the call
    const std::uint64_t h = make(Obj::KeyData, 6);
    lend(h);
    drop(h);
    EXPECT_EQ((run_sync<Lend, &read_v>(Args().u64(h))), u32_reply(6));
    EXPECT_EQ(pool(Obj::KeyData).count_of(h), 0);
  }
  {  // one handle lent twice, for two calls; and a lend made on another thread
    const std::uint64_t h = make(Obj::KeyData, 7);
    lend(h);
    lend(h);
    EXPECT_EQ((run_sync<Lend, &read_v>(Args().u64(h))), u32_reply(7));
    EXPECT_EQ((run_sync<Lend, &read_v>(Args().u64(h))), u32_reply(7));
    EXPECT_EQ(pool(Obj::KeyData).count_of(h), 1);
    std::thread([&] { lend(h); }).join();
    EXPECT_EQ((run_sync<Lend, &read_v>(Args().u64(h))), u32_reply(7));
    EXPECT_EQ(pool(Obj::KeyData).count_of(h), 1);
    // A lend given back unused leaves nothing behind: the object is destroyed at once.
    std::weak_ptr<int> alive = value(Obj::KeyData, h).alive;
    lend(h);
    core_arc_decrement_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));
    core_arc_decrement_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));
    EXPECT_TRUE(alive.expired());
  }
}

// Taking an object owned right after it was lent: the lend's slot on this thread must not count as
// a holder of the object, whether the lent call used the lend, or its count came back elsewhere.
TEST(BridgePool, OwnedTakeRightAfterALend) {
  const auto lend = [](std::uint64_t h) {
    core_arc_increment_RwBytes(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));
  };
  const auto drop_elsewhere = [](std::uint64_t h) {
    std::thread([h] {
      core_arc_decrement_RwBytes(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));
    }).join();
  };
  {  // lent to a call that ran, then handed over
    const std::uint64_t h = make(Obj::RwBytes, 21);
    lend(h);
    EXPECT_EQ((run_sync<LendBytes, &read_v>(Args().u64(h))), u32_reply(21));
    EXPECT_EQ((run_sync<TakeOne, &take_one>(Args().u64(h))), u32_reply(21));
    EXPECT_EQ(pool(Obj::RwBytes).count_of(h), 0);
  }
  {  // the lend's count given back on another thread (no call took it), then handed over
    const std::uint64_t h = make(Obj::RwBytes, 22);
    lend(h);
    drop_elsewhere(h);
    EXPECT_EQ((run_sync<TakeOne, &take_one>(Args().u64(h))), u32_reply(22));
    EXPECT_EQ(pool(Obj::RwBytes).count_of(h), 0);
  }
  {  // refused while lent (count 2); once the other count is back, the take succeeds
    const std::uint64_t h = make(Obj::RwBytes, 23);
    lend(h);
    EXPECT_NE(panic_text(run_sync<TakeOne, &take_one>(Args().u64(h))).find("more than one reference"),
              std::string::npos);
    EXPECT_EQ(pool(Obj::RwBytes).count_of(h), 1);
    lend(h);  // the host's wrapper hands it over again: its own count, plus a lend for a call
    drop_elsewhere(h);
    EXPECT_EQ((run_sync<TakeOne, &take_one>(Args().u64(h))), u32_reply(23));
    EXPECT_EQ(pool(Obj::RwBytes).count_of(h), 0);
  }
  {  // a lend left on this thread does not keep an object whose counts all went
    const std::uint64_t h = make(Obj::RwBytes, 24);
    std::weak_ptr<int> alive = value(Obj::RwBytes, h).alive;
    lend(h);
    drop_elsewhere(h);
    drop_elsewhere(h);
    EXPECT_TRUE(alive.expired());
  }
}

// A thread's lend slots keep a weak reference after their call, for the next lend of the same
// object: they must still follow the handle, and keep nothing alive.
TEST(BridgePool, LendSlotsKeptAfterTheirCallFollowTheHandle) {
  const auto lend = [](std::uint64_t h) {
    core_arc_increment_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));
  };
  const auto drop_elsewhere = [](std::uint64_t h) {
    std::thread([h] { core_arc_decrement_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h))); })
        .join();
  };
  const std::uint64_t a = make(Obj::KeyData, 31);
  std::weak_ptr<int> a_alive = value(Obj::KeyData, a).alive;
  for (int i = 0; i < 3; ++i) {
    lend(a);
    EXPECT_EQ((run_sync<Lend, &read_v>(Args().u64(a))), u32_reply(31));
  }
  EXPECT_EQ(pool(Obj::KeyData).count_of(a), 1);
  drop_elsewhere(a);  // the last count, on another thread: destroyed at once
  EXPECT_TRUE(a_alive.expired());

  // The handle freed and issued again names the new object.
  pool(Obj::KeyData).set_next_handle_for_tests(a);
  const std::uint64_t b = make(Obj::KeyData, 32);
  ASSERT_EQ(b, a);
  lend(b);
  EXPECT_EQ((run_sync<Lend, &read_v>(Args().u64(b))), u32_reply(32));

  // Two objects lent one after the other, called in the other order: each call gets its own.
  const std::uint64_t c = make(Obj::KeyData, 33);
  lend(b);
  lend(c);
  EXPECT_EQ((run_sync<Lend, &read_v>(Args().u64(c))), u32_reply(33));
  EXPECT_EQ((run_sync<Lend, &read_v>(Args().u64(b))), u32_reply(32));
  EXPECT_EQ(pool(Obj::KeyData).count_of(b), 1);
  EXPECT_EQ(pool(Obj::KeyData).count_of(c), 1);
}

// Lent calls on several threads while other threads add and give back counts of the same handle
// (lends never called, given back on the thread that made them or on another one): every count
// comes back, and the object goes with its last one.
TEST(BridgePool, LentCallsOnManyThreadsGiveEveryCountBack) {
  const std::uint64_t h = make(Obj::KeyData, 41);
  std::weak_ptr<int> alive = value(Obj::KeyData, h).alive;
  const void* as_pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h));
  constexpr int kRounds = 400;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        core_arc_increment_KeyData(as_pointer);
        if ((run_sync<Lend, &read_v>(Args().u64(h))) != u32_reply(41)) wrong.fetch_add(1);
      }
    });
  }
  threads.emplace_back([&] {  // lends given back unused on the same thread
    for (int i = 0; i < kRounds; ++i) {
      core_arc_increment_KeyData(as_pointer);
      core_arc_decrement_KeyData(as_pointer);
    }
  });
  std::atomic<int> lent{0};
  threads.emplace_back([&] {  // lends left pending here, given back by the next thread
    for (int i = 0; i < kRounds; ++i) {
      core_arc_increment_KeyData(as_pointer);
      lent.fetch_add(1, std::memory_order_release);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      while (lent.load(std::memory_order_acquire) <= i) std::this_thread::yield();
      core_arc_decrement_KeyData(as_pointer);
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(pool(Obj::KeyData).count_of(h), 1);
  EXPECT_FALSE(alive.expired());
  std::thread([&] { core_arc_decrement_KeyData(as_pointer); }).join();
  EXPECT_EQ(pool(Obj::KeyData).count_of(h), 0);
  EXPECT_TRUE(alive.expired());
}

TEST(BridgePool, PanicInABodyReleasesLocksAndCounts) {
  const std::uint64_t h = make(Obj::KeyData, 1);
  core_arc_increment_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));
  EXPECT_EQ(panic_text(run_sync<Lend, &throw_body>(Args().u64(h))), "body failed");
  EXPECT_EQ(pool(Obj::KeyData).count_of(h), 1);
  EXPECT_TRUE(pool(Obj::KeyData).look_up(h)->lock().try_lock(quvo::rt::ObjectLock::Mode::Write).owns());
}

TEST(BridgePool, BlockingLockIsRefusedOnARuntimeWorker) {
  const std::uint64_t h = make(Obj::KeyData, 1);
  core_arc_increment_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));
  std::promise<Bytes> reply;
  asio::post(quvo::rt::Runtime::instance().io(), [&] {
    reply.set_value(run_sync<Lend, &read_v>(Args().u64(h)));
  });
  EXPECT_EQ(panic_text(quvo::test::ready_within(reply.get_future(), "the call on a runtime worker")), quvo::rt::kBlockingRefusal);
  EXPECT_EQ(pool(Obj::KeyData).count_of(h), 1);
}

// ---- Posted modes --------------------------------------------------------------------------------

TEST(BridgePool, PooledCallsPostOneReplyEach) {
  const Bytes made = reply_of(start_posted<Make, &make_rec>(Args().u32(3)));
  ASSERT_EQ(made.size(), 13u);
  EXPECT_EQ(made[0], QUVO_REPLY_SUCCESS);
  std::uint64_t handle = 0;
  std::int32_t hint = 0;
  std::memcpy(&handle, made.data() + 1, 8);
  std::memcpy(&hint, made.data() + 9, 4);
  EXPECT_EQ(hint, 80);
  EXPECT_EQ(value(Obj::KeyData, handle).v, 3);
  EXPECT_EQ(pool(Obj::KeyData).count_of(handle), 1);  // owned by the application

  EXPECT_EQ(panic_text(reply_of(start_posted<Make, &throw_job>(Args().u32(1)))), "job failed");
  EXPECT_NE(panic_text(reply_of(start_posted<Make, &throw_job>(Args().u8(1)))).find("failed to fill"), std::string::npos);
  // The pool goes on after a failed job.
  EXPECT_EQ(reply_of(start_posted<Make, &make_rec>(Args().u32(4)))[0],
            QUVO_REPLY_SUCCESS);
}

std::shared_ptr<quvo::rt::OneShot<int>> g_gate;

quvo::rt::Task<std::uint32_t> await_gate(Rec& r) {
  auto gate = g_gate;
  r.v = co_await gate->wait();
  co_return static_cast<std::uint32_t>(r.v);
}

TEST(BridgePool, AsynchronousCallHoldsItsLockAcrossAwaits) {
  g_gate = std::make_shared<quvo::rt::OneShot<int>>();
  const std::uint64_t h = make(Obj::KeyData, 0);
  for (int i = 0; i < 2; ++i) core_arc_increment_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));
  const std::int64_t port = start_posted<Await, &await_gate>(Args().u64(h));

  // Wait until the task holds the object's write lock.
  LockableObject& object = *pool(Obj::KeyData).look_up(h);
  for (int i = 0; i < 1000 && object.lock().try_lock(quvo::rt::ObjectLock::Mode::Read).owns(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A synchronous accessor on the same object waits for the task to finish.
  auto accessor = std::async(std::launch::async, [h] {
    return run_sync<Lend, &read_v>(Args().u64(h));
  });
  EXPECT_EQ(accessor.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  g_gate->set(42);
  EXPECT_EQ(reply_of(port), u32_reply(42));
  EXPECT_EQ(accessor.get(), u32_reply(42));
  EXPECT_EQ(pool(Obj::KeyData).count_of(h), 1);
}

TEST(BridgePool, AsynchronousPanicIsPostedOnce) {
  const std::uint64_t h = make(Obj::KeyData, 0);
  core_arc_increment_KeyData(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)));
  const std::int64_t port = start_posted<Await, &throw_task>(Args().u64(h));
  EXPECT_EQ(panic_text(reply_of(port)), "operation failed");
  EXPECT_FALSE(quvo::test::FakeHost::instance().wait_message(port, std::chrono::milliseconds(20)));
  EXPECT_EQ(pool(Obj::KeyData).count_of(h), 1);
}

}  // namespace
