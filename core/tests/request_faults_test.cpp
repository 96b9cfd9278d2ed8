// Requests against a misbehaving device: replies that must reach their own caller, a write that
// never returns, and lengths from the caller that are refused before anything is allocated.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "api/hid/hid_functions.h"
#include "api/hid/registry.h"
#include "api/hid/report_output.h"
#include "api/quvo_device/device_api/screen_ops.h"
#include "api/quvo_device/device_api/text_ops.h"
#include "api/quvo_device/report_codec/request.h"
#include "bounded_wait.h"
#include "protocol_env.h"

namespace {

using namespace quvo;
using namespace quvo::device;
using namespace std::chrono_literals;
using quvo::test::ProtocolTest;
using Response = std::optional<DeviceResponse<RwBytes>>;

rt::Task<Response> ask(DeviceId uuid, std::uint8_t c, std::uint8_t idx, ByteVec payload = {}) {
  co_return co_await request_with_header<RwBytes>(uuid, kReportIdShort, kEchoHost, c, idx,
                                                  RwBytes::from_vec(std::move(payload)));
}

std::future<Response> start(DeviceId uuid, std::uint8_t c, std::uint8_t idx, ByteVec payload = {}) {
  return asio::co_spawn(rt::Runtime::instance().io(), ask(uuid, c, idx, std::move(payload)), asio::use_future);
}

ByteVec bytes(std::size_t n, std::uint8_t seed) {
  ByteVec v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i);
  return v;
}

// The threads of this process.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The device answers the echo of every request of command 0x10: its own payload.
void echo_requests(hidsim::FirmwareModel* fw) {
  fw->set_handler(0x10, [](const hidsim::FirmwareModel::Request& r) -> std::optional<hidsim::FirmwareModel::Reply> {
    return hidsim::FirmwareModel::Reply{0, r.payload};
  });
}

// Where a request goes on after its reply, and what it may do there.
struct AfterReply {
  bool answered = false;
  bool shared_worker = true;
  bool may_block = true;
  std::thread::id thread;
};

rt::Task<AfterReply> after_reply(DeviceId uuid) {
  AfterReply seen;
  ByteVec payload{1, 2};
  auto reply = co_await ask(uuid, 0x10, 0, std::move(payload));
  seen.answered = reply.has_value();
  seen.shared_worker = rt::on_shared_worker();
  try {
    rt::ensure_may_block();
  } catch (const rt::BlockingRefused&) {
    seen.may_block = false;
  }
  seen.thread = std::this_thread::get_id();
  co_return seen;
}

// A reply whose segments straddle its request's time limit: the first comes in time, the rest
// (two segments, or the rest of a packet whose first segment broke) while the next request of the
// key waits, right before that request's own reply. The rest is never taken for a reply of its
// own: the next request gets its own reply, whole.
TEST_F(ProtocolTest, TheRestOfALatePacketIsNeverTakenForAReply) {
  struct Case {
    const char* name;
    bool corrupt_first;
  };
  for (const Case& c : {Case{"whole late packet", false}, Case{"first segment broken", true}}) {
    SCOPED_TRACE(c.name);
    hidsim::FirmwareModel* fw = nullptr;
    DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
    fw->set_fault(0x10, 0, hidsim::FirmwareModel::Fault::silence(2));
    // Reports sent back to back follow each other within this, also on a loaded machine.
    rt::timing().segment_follow = 200ms;
    rt::timing().reply = 600ms;
    auto first = start(id, 0x10, 0);
    ASSERT_TRUE(fw->wait_for_requests(1, 5s));
    auto segments = hidsim::frame::encode(kReportIdShort, kEchoHost, 0x10, 0, 0, bytes(150, 1), 64);
    ASSERT_EQ(segments.size(), 3u);
    if (c.corrupt_first) segments[0][10] ^= 0xFF;
    fw->send_raw(kReportIdShort, {segments[0]});
    EXPECT_FALSE(quvo::test::ready_within(first, "the first request's end"));

    rt::timing().reply = 5s;  // the second request waits while the rest arrives
    auto second = start(id, 0x10, 0);
    ASSERT_TRUE(fw->wait_for_requests(2, 5s));
    const auto own = hidsim::frame::encode(kReportIdShort, kEchoHost, 0x10, 0, 0, {0xAB, 0xCD}, 64);
    fw->send_raw(kReportIdShort, {segments[1], segments[2], own[0]});
    auto answer = quvo::test::ready_within(second, "the second request's reply");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload.into_vec(), ByteVec({0xAB, 0xCD}));
  }
}

// A request of the runtime that waits for its reply goes on from the reading thread that brings
// it, with no worker woken for it, and blocking is refused there as on a worker; a request that a
// blocked caller waits for goes on on that caller. The reply comes late, so that the request
// waits for it (a reply already there when the request starts to wait is taken on the spot);
// a worker held up past that delay only costs another try.
TEST_F(ProtocolTest, ARequestGoesOnFromTheReadingThreadOrItsBlockedCaller) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  echo_requests(fw);
  hidsim::FirmwareModel::Fault late;
  late.delay = 200ms;
  fw->set_fault(0x10, 0, late);
  rt::timing().reply = 5s;

  std::optional<AfterReply> on_reader;
  for (int attempt = 0; attempt < 10 && !on_reader; ++attempt) {
    const AfterReply seen = quvo::test::ready_within(
        asio::co_spawn(rt::Runtime::instance().io(), after_reply(id), asio::use_future), "the late reply");
    ASSERT_TRUE(seen.answered);
    if (!seen.shared_worker) on_reader = seen;
  }
  ASSERT_TRUE(on_reader) << "every request went on on a worker of the runtime";
  EXPECT_FALSE(on_reader->may_block);
  EXPECT_NE(on_reader->thread, std::this_thread::get_id());

  const AfterReply on_caller = rt::block_on(after_reply(id));
  EXPECT_TRUE(on_caller.answered);
  EXPECT_EQ(on_caller.thread, std::this_thread::get_id());
}

// Requests of one key from several threads: every caller gets the reply to its own request.
TEST_F(ProtocolTest, ConcurrentRequestsOfOneKeyEachGetTheirOwnReply) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  echo_requests(fw);
  rt::timing().reply = 5000ms;
  std::atomic<int> wrong{0}, missing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const ByteVec mine = bytes(8, static_cast<std::uint8_t>(t * 50 + i));
        auto reply = rt::block_on(ask(id, 0x10, 0, mine));
        if (!reply) ++missing;
        else if (reply->payload.into_vec() != mine) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(missing, 0);
}

// Requests to one device never wait for each other's turn: twelve one-report requests over six
// keys to a device whose writes take 300 ms all complete, each with its own reply, though the
// last one is written more than 3 s after the first and the write limit is 1 s.
TEST_F(ProtocolTest, RequestsToASlowDeviceAllComplete) {
  hidsim::FirmwareModel* fw = nullptr;
  hidsim::DeviceId sim = 0;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw, &sim);
  echo_requests(fw);
  const std::string path = hidsim::interface_path(sim, 0);
  hidsim::Faults slow;
  slow.write_delay = 300ms;
  hidsim::set_faults(path, slow);
  rt::timing().reply = 5s;
  std::vector<std::pair<ByteVec, std::future<Response>>> inflight;
  for (std::uint8_t i = 0; i < 12; ++i) {
    ByteVec mine = bytes(8, static_cast<std::uint8_t>(8 * i));
    auto reply = start(id, 0x10, i % 6, mine);
    inflight.emplace_back(std::move(mine), std::move(reply));
  }
  for (auto& [mine, reply] : inflight) {
    auto answer = quvo::test::ready_within(reply, "a reply of the slow device");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload.into_vec(), mine);
  }
  EXPECT_EQ(fw->request_count(), 12u);
  hidsim::clear_faults(path);
}

// A write that never returns on one device harms nobody else, and its own requests fail after
// the write time limit.
TEST_F(ProtocolTest, AHungWriteBlocksOnlyItsDevice) {
  hidsim::FirmwareModel* fw_hung = nullptr;
  hidsim::FirmwareModel* fw_other = nullptr;
  hidsim::DeviceId sim_hung = 0;
  DeviceId hung = plug_protocol(hidsim::descriptors::protocol_21(), &fw_hung, &sim_hung);
  DeviceId other = plug_protocol(hidsim::descriptors::protocol_21(), &fw_other);
  echo_requests(fw_other);
  rt::timing().report_write = 200ms;
  const std::string path = hidsim::interface_path(sim_hung, 0);
  hidsim::Faults blocked;
  blocked.write_delay = hidsim::kBlockForever;
  hidsim::set_faults(path, blocked);

  // A caller blocked in block_on whose write never returns fails at the time limit: its write is
  // not made on its own thread.
  auto blocking = std::async(std::launch::async, [&] { return run(ask(hung, 0x10, 0)); });
  ASSERT_TRUE(hidsim::wait_until([&] { return hidsim::stats(path).blocked_writers == 1; }, 20s));
  ASSERT_EQ(blocking.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(blocking.get());

  // More hung requests than the runtime has threads: the write above holds the thread that writes
  // for the device, these wait in their lanes without holding a thread (none is added for them)
  // and fail once the device has taken nothing for the write limit.
  const std::size_t threads_before = thread_count();
  std::vector<std::future<Response>> stuck;
  for (std::size_t i = 0; i < rt::Runtime::instance().worker_count() + 2; ++i) stuck.push_back(start(hung, 0x10, 0));

  struct Call {
    const char* name;
    std::function<bool()> answers;
  };
  const std::vector<Call> calls = {
      {"request to another device", [&] { return run(ask(other, 0x10, 1, {7})).has_value(); }},
      {"pooled function",
       [&] {
         // Shared: a late run after a time-out must not touch a promise that is gone.
         auto done = std::make_shared<std::promise<bool>>();
         rt::Runtime::instance().post_pool([done] { done->set_value(true); });
         return done->get_future().wait_for(2s) == std::future_status::ready;
       }},
      {"vid", [&] { return hid::hid_device_vid(hung).has_value(); }},
      {"pid", [&] { return hid::hid_device_pid(hung).has_value(); }},
      {"product name", [&] { return hid::hid_device_get_product_name(hung).has_value(); }},
  };
  rt::timing().reply = 3s;  // the answering calls must answer, also on a loaded machine
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    auto answered = std::async(std::launch::async, c.answers);
    ASSERT_EQ(answered.wait_for(3s), std::future_status::ready);
    EXPECT_TRUE(answered.get());
  }
  for (auto& request : stuck) {
    ASSERT_EQ(request.wait_for(3s), std::future_status::ready);
    EXPECT_FALSE(request.get());
  }
  stuck.clear();
  // The threads of the calls above end a moment after their answers.
  EXPECT_TRUE(hidsim::wait_until([&] { return thread_count() < threads_before + 2; }, 5s)) << thread_count();
  hidsim::clear_faults(path);
  // The hung write has returned: the worker added while it hung leaves again.
  auto& runtime = rt::Runtime::instance();
  EXPECT_TRUE(hidsim::wait_until([&] { return runtime.running_workers() == runtime.worker_count(); }, 10s))
      << runtime.running_workers() << " of " << runtime.worker_count();
}

// A request whose write waits for a runtime thread (every one busy for longer than the write
// limit, as on a loaded machine) is written once one is free: nothing hung, so nothing fails.
TEST_F(ProtocolTest, AWriteThatWaitsForABusyRuntimeIsNotTimedOut) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  echo_requests(fw);
  rt::timing().report_write = 100ms;
  auto& runtime = rt::Runtime::instance();
  const std::size_t workers = runtime.worker_count();
  auto busy = std::make_shared<std::atomic<std::size_t>>(0);
  for (std::size_t i = 0; i < workers; ++i) {
    asio::post(runtime.io(), [busy] {
      ++*busy;
      std::this_thread::sleep_for(500ms);
    });
  }
  ASSERT_TRUE(hidsim::wait_until([&] { return busy->load() == workers; }, 5s));
  const std::size_t mark = quvo::test::LogLines::instance().mark();
  // From a blocked caller: its write is handed to the runtime.
  const Response answer = run(ask(id, 0x10, 2, {9}));
  rt::timing().report_write = 1000ms;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->payload.into_vec(), ByteVec{9});
  EXPECT_EQ(quvo::test::LogLines::instance().count_since(mark, "Request with header: Send report failed"), 0u);
}

// A request whose write fails removes the device; the connection listeners hear of it on a thread
// that may block (an application's listener waits there for the application's answer).
TEST_F(ProtocolTest, AFailedRequestWriteTellsTheListenersWhereTheyMayBlock) {
  struct Caller {
    const char* name;
    std::function<Response(DeviceId)> ask_once;
    hidsim::DeviceId sim = 0;
    DeviceId id = 0;
  };
  Caller callers[] = {{"blocking caller", [](DeviceId id) { return run(ask(id, 0x10, 0)); }},
                      {"runtime task", [](DeviceId id) { return quvo::test::ready_within(start(id, 0x10, 0), "the request"); }}};
  // Both are plugged first: a device whose write failed comes back under a new id.
  for (Caller& c : callers) c.id = plug_protocol(hidsim::descriptors::protocol_21(), nullptr, &c.sim);
  for (const Caller& c : callers) {
    SCOPED_TRACE(c.name);
    auto told = std::make_shared<std::promise<bool>>();
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto listener = hid::make_connection_listener([told, once, id = c.id](DeviceId uuid, bool connected) {
      if (uuid == id && !connected && !once->exchange(true)) told->set_value(!rt::on_runtime_worker());
    });
    ASSERT_TRUE(hid::sub_connection_changed(listener));
    const std::string path = hidsim::interface_path(c.sim, 0);
    hidsim::Faults broken;
    broken.write_fails = true;
    hidsim::set_faults(path, broken);
    EXPECT_FALSE(c.ask_once(c.id));
    auto heard = told->get_future();
    ASSERT_EQ(heard.wait_for(3s), std::future_status::ready);
    EXPECT_TRUE(heard.get());
    hid::unsub_connection_changed(listener);
    hidsim::clear_faults(path);
  }
}

TEST_F(ProtocolTest, LengthsAboveTheCapsAreRefused) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  EXPECT_TRUE(run(pull_screen_buffer(id, 0xFFFFFFFFu)).empty());
  EXPECT_EQ(logged("Pull screen buffer: Length too large: 4294967295"), 1u);
  EXPECT_FALSE(run(set_device_name(id, "name", std::uint64_t{1} << 33)));
  EXPECT_EQ(fw->request_count(), 0u);
  EXPECT_EQ(run(pull_screen_buffer(id, 16)).size(), 16u);  // within the cap as before
}

// Requests from 8 threads to 4 devices while another thread makes the devices drop requests and
// break replies: nothing on the unbroken key is lost, and no request gets a reply of another.
// (Replies are matched by key alone, oldest waiter first: a reply that is lost while requests of
// its key from other threads are in flight would make theirs shift by one, as specified.) Run under ThreadSanitizer by `make test-tsan`.
TEST_F(ProtocolTest, StressWithFaultsAnswersNobodyWrongly) {
  std::vector<DeviceId> ids;
  std::vector<hidsim::FirmwareModel*> models;
  for (int d = 0; d < 4; ++d) {
    hidsim::FirmwareModel* fw = nullptr;
    ids.push_back(plug_protocol(hidsim::descriptors::protocol_21(), &fw));
    echo_requests(fw);
    models.push_back(fw);
  }
  // Long enough that no reply comes after its request's deadline on a loaded machine: a late
  // reply goes to the next waiter of its key, as it should.
  rt::timing().reply = 3000ms;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, answered{0}, lost{0};
  std::thread breaker([&] {
    std::mt19937 random(7);
    while (!stop) {
      auto* fw = models[random() % models.size()];
      hidsim::FirmwareModel::Fault f;
      // (No late replies: a reply after its request's deadline goes to the next waiter of its key.)
      if (random() % 2 == 0) f = hidsim::FirmwareModel::Fault::silence(1);
      else f.corrupt_crc = true;
      fw->set_fault(0x10, static_cast<std::uint8_t>(1 + random() % 8), f);  // index 0 is never broken
      std::this_thread::sleep_for(20ms);
      fw->clear_faults();
    }
  });
  std::vector<std::thread> threads;
  const auto until = std::chrono::steady_clock::now() + 2s;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const ByteVec mine = bytes(4 + (i % 100), static_cast<std::uint8_t>(t * 31 + i));
        // Index 0 is shared by every thread; index 1 + t is this thread's own, so a reply that a
        // fault drops cannot make a later reply of its key go to another thread's waiter.
        const auto index = static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 1 + t);
        auto reply = rt::block_on(ask(ids[(t + i) % ids.size()], 0x10, index, mine));
        if (!reply) {
          if (i % 2 == 0) ++lost;
          continue;
        }
        ++answered;
        if (reply->payload.into_vec() != mine) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  stop = true;
  breaker.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_GT(answered, 0);
}

}  // namespace
