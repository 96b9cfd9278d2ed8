// Host objects and callbacks: creation functions, call messages, outputs and releases, against a
// fake host whose user-interface thread answers the calls.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "api/log.h"
#include "bounded_wait.h"
#include "bridge/callbacks.h"
#include "bridge/dispatch.h"
#include "bridge/pools.h"
#include "fake_host.h"
#include "hidsim_control.h"

namespace {

using namespace quvo::bridge;
using quvo::test::Args;
using quvo::test::Bytes;
using quvo::test::call_sync;
using quvo::test::FakeHost;
using quvo::test::HostMsg;
using quvo::wire::Obj;

// What a creation reply carries; both fields stay zero when the reply is refused or has the wrong
// size.
struct Made {
  std::uint64_t handle = 0;
  std::int32_t hint = 0;
};

// A success reply is 13 bytes: one status byte, the handle in bytes 1 to 8 and the hint in bytes 9
// to 12. Both numbers sit at unaligned offsets, so they are copied out with memcpy. Anything else
// gives zeros, which the caller's check of the hint then reports.
Made made_object(const Bytes& reply) {
  Made m;
  if (reply.size() != 13 || reply[0] != QUVO_REPLY_SUCCESS) return m;
  std::memcpy(&m.handle, reply.data() + 1, 8);
  std::memcpy(&m.hint, reply.data() + 9, 4);
  return m;
}

// An application function whose answers the test chooses.
struct Scripted {
  // Guards output, which the test replaces through answer() while the function may be reading it
  // on another thread.
  std::mutex mutex;
  Bytes output = quvo::test::output_flag(true);
  // The function captures this, so a Scripted must stay where it was built and outlive the calls
  // made to it. It is declared after mutex and output, so both exist before the function does. The
  // struct never gives the handle back; each test passes it once to HostRef::adopt.
  std::uint64_t handle = FakeHost::instance().make_function([this](const std::vector<HostMsg>&) {
    std::lock_guard<std::mutex> held(mutex);
    return output;
  });
  void answer(Bytes b) {
    std::lock_guard<std::mutex> held(mutex);
    output = std::move(b);
  }
};

TEST(BridgeCallbacks, CreationFunctions) {
  auto& host = FakeHost::instance();
  const std::vector<std::pair<std::int32_t, Obj>> kinds = {
      {538, Obj::SafeCallbackDeviceStatus}, {539, Obj::SafeCallbackf64},
      {540, Obj::SafeCallbackInputEvent},   {541, Obj::SafeCallbackString},
      {542, Obj::SafeCallback2u128bool},    {543, Obj::SafeCallback2u128Vecu8},
      {544, Obj::SafeCallback2u8bool},      {545, Obj::SafeCallbackVecu8},
  };
  for (const auto& [id, type] : kinds) {
    SCOPED_TRACE(id);
    const std::uint64_t fn = host.make_function([](const std::vector<HostMsg>&) { return quvo::test::output_flag(true); });
    // Taken before the refused calls, so that an object left behind by one of them shows up as a
    // higher count.
    const std::size_t objects = pool(type).entry_count();
    // Seven or nine argument bytes make no object.
    EXPECT_EQ(call_sync(id, Bytes(7, 0)).at(0), QUVO_REPLY_PANIC);
    // Eight bytes of a real handle and one left over: the refusal comes from the extra byte, not
    // from a bad handle.
    Bytes nine = Args().u64(fn).u8(0);
    Bytes refused;
    host.run_on_ui([&] { refused = call_sync(id, nine); });
    EXPECT_EQ(refused.at(0), QUVO_REPLY_PANIC);
    EXPECT_EQ(pool(type).entry_count(), objects);

    // A fresh function, so that the successful creation does not depend on what the refused call
    // did with fn.
    const std::uint64_t fn2 = host.make_function([](const std::vector<HostMsg>&) { return quvo::test::output_flag(true); });
    Bytes reply;
    host.run_on_ui([&] { reply = call_sync(id, Args().u64(fn2)); });
    const Made m = made_object(reply);
    EXPECT_EQ(m.hint, 72);
    // A new object starts with one reference, which belongs to the caller.
    EXPECT_EQ(pool(type).count_of(m.handle), 1);
    // Drops that one reference on the host thread, where letting go of the function needs no
    // release message.
    host.run_on_ui([&] { pool(type).decrement(m.handle); });
  }
}

// An output is a status byte and, after status 0, exactly one flag byte, where any nonzero value
// means true. So {0, 7} answers true, {0, 1, 0} is malformed for its third byte, and {2} fails on
// its status alone.
TEST(BridgeCallbacks, OutputsDecideTheAnswer) {
  Scripted fn;
  // One callback serves every case, so a failed call must leave it usable for the next.
  SafeCallbackString callback(HostRef::adopt(fn.handle));
  struct Case {
    Bytes output;
    int answer;  // 0 false, 1 true, -1 failure
    std::string text;
  };
  const std::vector<Case> cases = {
      {{0, 0}, 0, ""},
      {{0, 1}, 1, ""},
      {{0, 7}, 1, ""},
      {{}, -1, "empty"},
      {{0}, -1, "Malformed"},
      {{0, 1, 0}, -1, "Malformed"},
      {{2}, -1, "action 2"},
      {quvo::test::output_error("boom"), -1, "cannot fail: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.output));
    fn.answer(c.output);
    try {
      // A call that returns where a failure is expected is caught too, since 0 or 1 never equals
      // -1.
      const bool answer = callback.call("line");
      EXPECT_EQ(answer ? 1 : 0, c.answer);
    } catch (const CallbackFailed& e) {
      EXPECT_EQ(c.answer, -1);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
  // Failed calls must leave the registry just as answered ones do.
  EXPECT_EQ(bridge_handler().callbacks.waiting(), 0u);
}

TEST(BridgeCallbacks, ArgumentsAsPosted) {
  auto& host = FakeHost::instance();
  Scripted fn;
  // The fake host is shared and keeps the calls of earlier tests, so the new ones are found from
  // this index on.
  const std::size_t before = host.calls().size();
  const HostRef function = HostRef::adopt(fn.handle);
  SafeCallback2u128Vecu8(function).call(quvo::u128{12345}, Bytes{1, 2, 3});
  SafeCallbackVecu8(function).call(Bytes{});
  // The explicit length keeps the NUL and the b in the text; a plain literal would end after the
  // a.
  SafeCallbackString(function).call(std::string("a\0b", 3));
  // 200 does not fit a signed byte; it must arrive as 200 and not as -56.
  SafeCallback2u8bool(function).call(200, true);
  SafeCallbackf64(function).call(0.5);
  ProgressFunction(function).call(0.25f);
  struct Status {
    int live = 1;
  };
  SafeCallbackDeviceStatus(function).call(Status{});

  const auto calls = host.calls();
  ASSERT_EQ(calls.size(), before + 7);
  // Points into the local copy in calls, after the size check has shown that seven entries follow.
  const auto* c = &calls[before];
  ASSERT_EQ(c[0].size(), 2u);
  EXPECT_EQ(c[0][0].kind, QUVO_HOST_TEXT);
  EXPECT_EQ(c[0][0].text, "12345");
  EXPECT_EQ(c[0][1].kind, QUVO_HOST_BYTES_HANDED_OVER);
  EXPECT_EQ(c[0][1].bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(c[1][0].kind, QUVO_HOST_BYTES_COPIED);
  EXPECT_TRUE(c[1][0].bytes.empty());
  EXPECT_EQ(c[2][0].kind, QUVO_HOST_TEXT);
  EXPECT_EQ(c[2][0].text, "");  // a text with a NUL character
  EXPECT_EQ(c[3][0].kind, QUVO_HOST_I32);
  EXPECT_EQ(c[3][0].i32, 200);
  EXPECT_EQ(c[3][1].kind, QUVO_HOST_FLAG);
  EXPECT_TRUE(c[3][1].flag);
  EXPECT_EQ(c[4][0].kind, QUVO_HOST_DOUBLE);
  EXPECT_EQ(c[4][0].f64, 0.5);
  // 0.25 is exact in both float and double, so widening it allows an exact comparison.
  EXPECT_EQ(c[5][0].f64, 0.25);
  // A status arrives as a new object [handle, 152] that the application owns.
  ASSERT_EQ(c[6][0].kind, QUVO_HOST_LIST);
  ASSERT_EQ(c[6][0].list.size(), 2u);
  const auto status = static_cast<std::uint64_t>(c[6][0].list[0].i64);
  EXPECT_EQ(c[6][0].list[1].i64, 152);
  EXPECT_EQ(pool(Obj::DeviceStatus).count_of(status), 1);
  // The application's release takes the count from 1 to 0; without it the status would stay in the
  // pool.
  core_arc_decrement_DeviceStatus(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(status)));
  EXPECT_EQ(pool(Obj::DeviceStatus).count_of(status), 0);
}

// The test stands in for the application: it reads call messages from a port of its own and
// answers them in the order it likes.
TEST(BridgeCallbacks, OutputsReachTheirOwnCalls) {
  auto& host = FakeHost::instance();
  const std::int64_t port = host.new_port();
  // Its address is the identity that the handle stands for, and decoding must give the same
  // address back.
  static int object = 0;
  std::uintptr_t handle = 0;
  host.run_on_ui([&] { handle = core_host_object_encode(&object, port); });
  // Optional, so that the test can choose the moment of release with reset().
  auto callback = std::make_optional<SafeCallbackString>(HostRef::adopt(handle));

  auto first = std::async(std::launch::async, [&] { return callback->call("first"); });
  // Waiting for this message before starting the second call ties m1 to "first"; started together,
  // the two could post in either order.
  auto m1 = host.wait_message(port);
  auto second = std::async(std::launch::async, [&] { return callback->call("second"); });
  auto m2 = host.wait_message(port);
  ASSERT_TRUE(m1 && m2);
  // A call message lists its kind, the function's handle, the call id and then the argument.
  ASSERT_EQ(m1->list.size(), 4u);
  EXPECT_EQ(m1->list[0].i32, QUVO_HOST_MESSAGE_CALL);
  EXPECT_EQ(static_cast<std::uintptr_t>(m1->list[1].i64), handle);
  EXPECT_EQ(m1->list[3].text, "first");
  const std::int32_t id1 = m1->list[2].i32;
  const std::int32_t id2 = m2->list[2].i32;
  EXPECT_NE(id1, id2);
  // Each message carries one reference, which the application's decode consumes.
  host.run_on_ui([&] {
    EXPECT_EQ(core_host_object_decode(handle), &object);
    EXPECT_EQ(core_host_object_decode(handle), &object);
  });

  // The vector has no spare bytes, so its length and the data length are the same number.
  auto deliver = [](std::int32_t id, const Bytes& out) {
    const auto len = static_cast<std::int32_t>(out.size());
    core_callback_deliver_output(id, quvo::test::library_vector(out), len, len);
  };
  // Answered in reverse order with different flags: matching outputs by order of arrival instead
  // of by id would swap the two results.
  deliver(id2, quvo::test::output_flag(false));
  deliver(id1, quvo::test::output_flag(true));
  EXPECT_TRUE(quvo::test::ready_within(first, "the first call's output"));
  EXPECT_FALSE(quvo::test::ready_within(second, "the second call's output"));
  // A second output for an answered id, and one for an id never issued, change nothing.
  deliver(id1, quvo::test::output_flag(false));
  deliver(987654, quvo::test::output_flag(false));
  EXPECT_EQ(bridge_handler().callbacks.waiting(), 0u);

  // Released on this (library) thread: one release message, answered on the host thread.
  callback.reset();
  auto release = host.wait_message(port);
  ASSERT_TRUE(release);
  ASSERT_EQ(release->list.size(), 2u);
  EXPECT_EQ(release->list[0].i32, QUVO_HOST_MESSAGE_RELEASE);
  host.run_on_ui([&] { core_host_object_drop(static_cast<std::uintptr_t>(release->list[1].i64)); });
  // The release was posted once; a second message would drop the handle twice.
  EXPECT_EQ(host.queued(port), 0u);
}

// The counter is unsigned, so after INT32_MAX it moves to 0x80000000, which reads as INT32_MIN. A
// registry of its own keeps these calls out of the shared one.
TEST(BridgeCallbacks, CallIdsWrapAndSkipWaitingCalls) {
  CallbackRegistry registry;
  registry.set_next_id_for_tests(static_cast<std::uint32_t>(INT32_MAX));
  EXPECT_EQ(registry.add(std::make_shared<PendingCall>()), INT32_MAX);
  EXPECT_EQ(registry.add(std::make_shared<PendingCall>()), INT32_MIN);
  // Winds the counter back onto two ids in use: INT32_MAX and INT32_MIN are passed over and
  // INT32_MIN + 1 is given out.
  registry.set_next_id_for_tests(static_cast<std::uint32_t>(INT32_MAX));
  EXPECT_EQ(registry.add(std::make_shared<PendingCall>()), INT32_MIN + 1);  // both still waiting
}

TEST(BridgeCallbacks, ReleaseMessagesOnlyOffTheHostThread) {
  auto& host = FakeHost::instance();
  // Lets work queued earlier finish, so that it cannot shift the two counts taken next.
  host.drain_ui();
  const std::size_t handles = host.live_handles();
  const std::size_t releases = host.releases();
  {
    SafeCallbackString on_library_thread(HostRef::adopt(host.make_function({})));
  }
  // Posted from a handler of the runtime, once the releasing frames are gone.
  EXPECT_TRUE(quvo::hidsim::wait_until([&] { return host.releases() == releases + 1; }, std::chrono::seconds(10)));
  // The release has been counted, but its drop may still be queued on the host thread; draining
  // comes before the handles are compared.
  host.drain_ui();
  EXPECT_EQ(host.live_handles(), handles);

  const std::uint64_t fn = host.make_function({});
  // Built and destroyed on the host thread, so the handle is dropped directly and the release
  // count stays at one more than at the start.
  host.run_on_ui([&] { SafeCallbackString on_host_thread(HostRef::adopt(fn)); });
  host.drain_ui();
  EXPECT_EQ(host.releases(), releases + 1);
  EXPECT_EQ(host.live_handles(), handles);
}

TEST(BridgeCallbacks, CallThatCannotBePostedFailsAtOnce) {
  auto& host = FakeHost::instance();
  Scripted fn;
  SafeCallbackString callback(HostRef::adopt(fn.handle));
  host.close_handler_port(true);
  // With the port closed no output can ever arrive, so the call must throw instead of waiting.
  EXPECT_THROW(callback.call("lost"), CallbackFailed);
  host.close_handler_port(false);
  EXPECT_EQ(bridge_handler().callbacks.waiting(), 0u);
  // The failed post used up nothing: the same callback works once the port is open again.
  EXPECT_TRUE(callback.call("kept"));
}

TEST(BridgeCallbacks, AwaitedFromARuntimeTask) {
  Scripted fn;
  fn.answer(quvo::test::output_flag(false));
  SafeCallback2u128bool callback(HostRef::adopt(fn.handle));
  EXPECT_THROW(
      [&] {
        // Carries the exception from the worker to the test thread, where EXPECT_THROW can see it.
        std::promise<void> done;
        asio::post(quvo::rt::Runtime::instance().io(), [&] {
          try {
            callback.call(1, true);  // blocking is refused on a runtime worker
            done.set_value();
          } catch (...) {
            done.set_exception(std::current_exception());
          }
        });
        quvo::test::ready_within(done.get_future(), "the blocking call on a runtime worker");
      }(),
      quvo::rt::BlockingRefused);
  // The same call is allowed when awaited, because the coroutine gives up its worker until the
  // output arrives. The scripted answer is false, so a default of true would be noticed.
  auto answered = asio::co_spawn(
      quvo::rt::Runtime::instance().io(),
      [&]() -> quvo::rt::Task<bool> { co_return co_await callback.call_async(1, true); }, asio::use_future);
  EXPECT_FALSE(quvo::test::ready_within(answered, "the awaited call"));
}

TEST(BridgeCallbacks, LogLinesReachTheApplication) {
  auto& host = FakeHost::instance();
  std::mutex mutex;
  std::vector<std::string> lines;
  // Captures mutex and lines by reference, so logging to this function has to end before the test
  // returns.
  const std::uint64_t fn = host.make_function([&](const std::vector<HostMsg>& args) {
    std::lock_guard<std::mutex> held(mutex);
    lines.push_back(args.at(0).text);
    return quvo::test::output_flag(true);
  });
  host.run_on_ui([&] {
    // 541 is the creation function for SafeCallbackString, as in the table of CreationFunctions.
    const Made callback = made_object(call_sync(541, Args().u64(fn)));
    EXPECT_EQ(call_sync(574, Args().u64(callback.handle)), Bytes{0});
    // The log now holds the callback, so the application must not release this handle again.
    EXPECT_EQ(pool(Obj::SafeCallbackString).count_of(callback.handle), 0);  // taken over
    EXPECT_EQ(call_sync(546, Args().text("from the application")), Bytes{0});
  });
  quvo::log_message("from the library");
  // Lines are delivered apart from log_message, so the log is flushed before it is detached and
  // the lines are compared.
  quvo::flush_log_for_tests();
  quvo::let_core_log_to_host(nullptr);
  std::lock_guard<std::mutex> held(mutex);
  // The order is fixed: the application's line was logged inside run_on_ui, before the library's
  // line was written.
  EXPECT_EQ(lines, (std::vector<std::string>{"from the application", "from the library"}));
}

}  // namespace
