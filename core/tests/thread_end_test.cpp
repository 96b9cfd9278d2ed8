// A host may end the thread that calls into it (pthread_exit, or pthread_cancel of that thread)
// inside its posting function, as a script interpreter that shuts down does. The thread ends, the
// process goes on, and the library's work goes on on its other threads. Each case runs in a
// process of its own: a thread's end that the library holds up aborts that process.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "api/hid/hid_functions.h"
#include "api/log.h"
#include "api/quvo_device/structures/quvo_script.h"
#include "bridge/callbacks.h"
#include "fake_host.h"
#include "protocol_env.h"
#include "record_calls.h"

using namespace quvo;
using quvo::test::Bytes;
using quvo::test::FakeHost;
using quvo::test::HostMsg;

namespace thread_end {

enum class End { Exit, Cancel };
#if defined(__SANITIZE_ADDRESS__)
// A cancellation unwinds from inside the C library, which AddressSanitizer does not see: the
// frames it takes away keep their poisoned shadow, and the next frames there fail as overflows.
constexpr End kEnds[] = {End::Exit};
#else
constexpr End kEnds[] = {End::Exit, End::Cancel};
#endif

// The host's posting function of these tests: the first message that `picks` chooses is taken
// as the host takes every message, and then the thread that posted it is ended.
std::function<bool(std::int64_t, const HostMsg&)> g_picks;
End g_end = End::Exit;
std::atomic<bool> g_armed{false};
std::atomic<int> g_ended{0};  // threads ended so far

// Counts the end of the thread that holds it.
struct EndWitness {
  bool held = false;
  ~EndWitness() {
    if (held) ++g_ended;
  }
};
thread_local EndWitness t_witness;

bool ending_post(std::int64_t port, QuvoHostValue* message) {
  const bool end = g_armed.load() && g_picks(port, quvo::test::host_message(*message)) && g_armed.exchange(false);
  const bool taken = FakeHost::post(port, message);
  if (end) {
    t_witness.held = true;
    if (g_end == End::Exit) pthread_exit(nullptr);
    pthread_cancel(pthread_self());  // the thread ends at its next cancellation point
  }
  return taken;
}

void end_the_thread_that_posts(End end, std::function<bool(std::int64_t, const HostMsg&)> picks) {
  g_end = end;
  g_picks = std::move(picks);
  g_armed = true;
  core_store_post_function(&ending_post);
}

// A callback call message [1, host object, call id, arguments...].
bool is_call(const HostMsg& m) {
  return m.kind == QUVO_HOST_LIST && m.list.size() >= 3 && m.list[0].i32 == QUVO_HOST_MESSAGE_CALL;
}

// The arguments of the calls an application function received, in order.
class Received {
 public:
  FakeHost::Function function() {
    return [this](const std::vector<HostMsg>& args) {
      std::lock_guard<std::mutex> held(mutex_);
      calls_.push_back(args);
      return quvo::test::output_flag(true);
    };
  }
  bool wait_for(const std::function<bool(const std::vector<HostMsg>&)>& wanted) {
    return hidsim::wait_until([&] {
      std::lock_guard<std::mutex> held(mutex_);
      return std::any_of(calls_.begin(), calls_.end(), wanted);
    }, std::chrono::seconds(10));
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<HostMsg>> calls_;
};

class ThreadEnd : public quvo::test::ProtocolTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeHost::instance();
    ProtocolTest::SetUp();
  }

  // Runs `scenario` in a process of its own, once for each way of ending a thread: it answers
  // the failure it met, empty when none.
  void expect_survives(const std::function<std::string(End)>& scenario) {
    for (End end : kEnds) {
      SCOPED_TRACE(end == End::Exit ? "pthread_exit" : "pthread_cancel");
      EXPECT_EXIT(
          {
            std::string failure;
            try {
              failure = scenario(end);
            } catch (const std::exception& e) {
              failure = e.what();
            }
            if (failure.empty() && !hidsim::wait_until([] { return g_ended.load() == 1; }, std::chrono::seconds(10)))
              failure = "the host ended no thread";
            if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
            std::fflush(stderr);
            std::_Exit(failure.empty() ? 0 : 1);
          },
          testing::ExitedWithCode(0), "");
    }
  }

  Received received_;
};

TEST_F(ThreadEnd, LogDeliveryGoesOnWithTheNextLines) {
  expect_survives([&](End end) {
    bridge::SafeCallbackString callback(bridge::HostRef::adopt(FakeHost::instance().make_function(received_.function())));
    let_core_log_to_host(std::make_shared<LogCallback>([callback](const std::string& line) { callback.call(line); }));
    end_the_thread_that_posts(end, [](std::int64_t, const HostMsg& m) {
      return is_call(m) && m.list.size() == 4 && m.list[3].text == "the host ends this thread";
    });
    log_message("the host ends this thread");
    log_message("a line after the end");
    const auto text_is = [](const char* text) {
      return [text](const std::vector<HostMsg>& args) { return !args.empty() && args[0].text == text; };
    };
    if (!received_.wait_for(text_is("a line after the end"))) return std::string("the line after the end never came");
    flush_log_for_tests();  // and nothing waits for the thread that ended
    return std::string();
  });
}

TEST_F(ThreadEnd, AReaderThatEndsGivesItsDeviceBackToThePoll) {
  expect_survives([&](End end) {
    hidsim::DeviceId sim = 0;
    const DeviceId first = plug_protocol(hidsim::descriptors::protocol_21(), nullptr, &sim);
    const std::size_t seen = connections_->events().size();
    const std::uint64_t function = FakeHost::instance().make_function(received_.function());
    bridge::SafeCallback2u128Vecu8 callback(bridge::HostRef::adopt(function));
    auto listener = std::make_shared<hid::ReportListenerFn>(
        [callback](DeviceId id, std::span<const std::uint8_t> bytes) { callback.call(id, bytes); });
    const auto bytes_start = [](std::uint8_t second) {
      return [second](const std::vector<HostMsg>& args) {
        return args.size() == 2 && args[1].bytes.size() > 1 && args[1].bytes[1] == second;
      };
    };
    if (!hid::add_report_listener(first, listener)) return std::string("no listener");
    end_the_thread_that_posts(end, [](std::int64_t, const HostMsg& m) {
      return is_call(m) && m.list.size() == 5 && m.list[4].bytes.size() > 1 && m.list[4].bytes[1] == 0xA1;
    });
    hidsim::push_input(hidsim::interface_path(sim, 0), {0x21, 0xA1});
    if (!received_.wait_for(bytes_start(0xA1))) return std::string("the first report never came");
    // The device leaves and is found again, with a reader of its own.
    const DeviceId again = connections_->wait_arrival(seen);
    if (again == 0 || again == first) return std::string("the device was not found again");
    if (!hid::add_report_listener(again, listener)) return std::string("no listener");
    hidsim::push_input(hidsim::interface_path(sim, 0), {0x21, 0xA2});
    if (!received_.wait_for(bytes_start(0xA2))) return std::string("the report after the end never came");
    return std::string();
  });
}

TEST_F(ThreadEnd, ThePollGoesOnOnAnotherThread) {
  expect_survives([&](End end) {
    bridge::SafeCallback2u128bool callback(bridge::HostRef::adopt(FakeHost::instance().make_function(received_.function())));
    const auto listener = hid::make_connection_listener([callback](DeviceId id, bool connected) { callback.call(id, connected); });
    if (!hid::sub_connection_changed(listener)) return std::string("not subscribed");
    end_the_thread_that_posts(end, [](std::int64_t, const HostMsg& m) { return is_call(m); });
    const DeviceId first = plug(device("ENDS-POLL-1", {iface(hidsim::descriptors::protocol_21())}));
    const DeviceId second = plug(device("ENDS-POLL-2", {iface(hidsim::descriptors::protocol_21())}));
    const auto arrival_of = [](DeviceId id) {
      return [text = u128_to_string(id)](const std::vector<HostMsg>& args) {
        return args.size() == 2 && args[0].text == text && args[1].flag;
      };
    };
    if (first == 0 || !received_.wait_for(arrival_of(first))) return std::string("no first arrival");
    if (second == 0 || !received_.wait_for(arrival_of(second))) return std::string("no arrival after the end");
    return std::string();
  });
}

// A reply leaves a task (or the worker pool) from a handler of its own; the runtime replaces the
// worker that ended and answers the next calls.
TEST_F(ThreadEnd, RepliesOfTasksAndOfThePoolGoOn) {
  constexpr int kIsSupported = 573, kNowMillis = 576;  // a task, the worker pool
  for (int id : {kIsSupported, kNowMillis}) {
    SCOPED_TRACE(id);
    expect_survives([&](End end) {
      FakeHost& host = FakeHost::instance();
      const std::int64_t port = host.new_port();
      end_the_thread_that_posts(end, [port](std::int64_t to, const HostMsg&) { return to == port; });
      core_dispatch_primary(id, port, core_vec_u8_new(0), 0, 0);
      const auto reply = host.wait_message(port);
      if (!reply || reply->bytes.empty() || reply->bytes[0] != QUVO_REPLY_SUCCESS) return std::string("no reply");
      auto& runtime = rt::Runtime::instance();
      if (!hidsim::wait_until([&] { return runtime.running_workers() == runtime.worker_count(); }, std::chrono::seconds(10)))
        return std::string("the worker was not replaced");
      for (std::size_t k = 0; k < 2 * runtime.worker_count(); ++k) {
        if (quvo::test::call_posted(id, {}).at(0) != QUVO_REPLY_SUCCESS) return std::string("a later call failed");
      }
      return std::string();
    });
  }
}

// A callback call of a task (a store write's progress) leaves from a handler of its own too: the
// operation ends with its answer.
TEST_F(ThreadEnd, ACallbackOfATaskEndsItsOperation) {
  expect_survives([&](End end) {
    FakeHost& host = FakeHost::instance();
    hidsim::FirmwareModel* fw = nullptr;
    const DeviceId id = plug_protocol(hidsim::descriptors::protocol_22(), &fw);
    fw->set_store(device::cmd::kScripts, 3, {});
    const std::uint64_t script =
        quvo::test::enter(wire::Obj::QuvoScript, device::QuvoScript(device::RwBytes::from_vec(quvo::test::iota_bytes(3000, 1))));
    const std::uint64_t progress = host.make_function(received_.function());
    end_the_thread_that_posts(end, [](std::int64_t, const HostMsg& m) {
      return is_call(m) && m.list.size() == 4 && m.list[3].kind == QUVO_HOST_DOUBLE;
    });
    quvo::test::Args a;
    a.text(u128_to_string(id)).u8(3);
    quvo::test::lend(a, wire::Obj::QuvoScript, script).u64(0).u64(progress);
    const Bytes reply = quvo::test::call_posted(651, a);
    if (reply.empty()) return std::string("no reply");
    return std::string();
  });
}

}  // namespace thread_end
