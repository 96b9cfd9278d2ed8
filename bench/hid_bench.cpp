// Report delivery from the simulated device to a report listener, and the write path.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "api/hid/hid_functions.h"
#include "api/log.h"
#include "api/runtime/timing.h"
#include "hidsim_control.h"

namespace {

namespace hid = quvo::hid;
namespace hidsim = quvo::hidsim;

// One registered simulated device with a 0x21 and a 0x22 interface, shared by all benchmarks.
struct Rig {
  quvo::DeviceId uuid = 0;
  std::vector<std::string> paths;
  std::atomic<std::uint64_t> delivered{0};
  hid::ReportListener listener;

  static Rig& instance() {
    static Rig* rig = new Rig();
    return *rig;
  }

 private:
  Rig() {
    // The registry talks to the simulator that this program links.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&hidsim::add_device), &info) == 0 || info.dli_fname == nullptr)
      throw std::runtime_error("cannot locate the simulated device library");
    setenv("QUVO_HIDAPI_LIBRARY", info.dli_fname, 1);
    quvo::rt::timing().poll = std::chrono::milliseconds(10);
    quvo::let_core_log_to_host(std::make_shared<quvo::LogCallback>([](const std::string&) {}));

    std::mutex m;
    std::condition_variable cv;
    auto arrivals = hid::make_connection_listener([&](quvo::DeviceId id, bool connected) {
      std::lock_guard<std::mutex> held(m);
      if (connected && uuid == 0) uuid = id;
      cv.notify_all();
    });
    hid::sub_connection_changed(arrivals);
    hid::init_app();

    hidsim::DeviceSpec spec;
    spec.serial_number = "BENCH-1";
    hidsim::InterfaceSpec a;
    a.report_descriptor = hidsim::descriptors::protocol_21();
    hidsim::InterfaceSpec b;
    b.report_descriptor = hidsim::descriptors::protocol_22();
    spec.interfaces = {a, b};
    const hidsim::DeviceId sim = hidsim::add_device(spec);
    paths = hidsim::interface_paths(sim);
    {
      std::unique_lock<std::mutex> held(m);
      if (!cv.wait_for(held, std::chrono::seconds(5), [&] { return uuid != 0; }))
        throw std::runtime_error("the simulated device was not registered");
    }
    hid::unsub_connection_changed(arrivals);
    // Both interfaces are open once the 0x22 report can be written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!hid::hid_device_has_report_id(uuid, 0x22)) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("second interface missing");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    listener = hid::make_report_listener([this](quvo::DeviceId, std::span<const std::uint8_t>) {
      delivered.fetch_add(1, std::memory_order_release);
    });
    hid::add_report_listener(uuid, listener);
  }
};

void wait_delivered(Rig& rig, std::uint64_t target) {
  while (rig.delivered.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

// One report at a time: the time from handing it to the device until the listener has it.
void BM_ReportLatency(benchmark::State& state) {
  Rig& rig = Rig::instance();
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::string& path = size > 64 ? rig.paths[1] : rig.paths[0];
  hidsim::Bytes report(size, 0x5A);
  report[0] = size > 64 ? 0x22 : 0x21;
  for (auto _ : state) {
    const std::uint64_t target = rig.delivered.load() + 1;
    hidsim::push_input(path, report);
    wait_delivered(rig, target);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportLatency)->Arg(64)->Arg(1024)->UseRealTime();

// Reports queued in bulk: how many per second reach the listener.
void BM_ReportThroughput(benchmark::State& state) {
  Rig& rig = Rig::instance();
  constexpr int kBatch = 1000;
  hidsim::Bytes report(64, 0x11);
  report[0] = 0x21;
  for (auto _ : state) {
    const std::uint64_t target = rig.delivered.load() + kBatch;
    for (int i = 0; i < kBatch; ++i) hidsim::push_input(rig.paths[0], report);
    wait_delivered(rig, target);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ReportThroughput)->UseRealTime();

// One output report written, padded to the declared size.
void BM_SendReport(benchmark::State& state) {
  Rig& rig = Rig::instance();
  const std::size_t declared = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> data(8, 0x01);
  data[0] = declared > 64 ? 0x22 : 0x21;
  std::size_t n = 0;
  for (auto _ : state) {
    auto sent = hid::send_report(rig.uuid, data);
    if (!sent) {
      state.SkipWithError("write failed");
      break;
    }
    if (++n % 4096 == 0) hidsim::clear_written();  // the simulator keeps every written report
  }
  hidsim::clear_written();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(declared));
}
BENCHMARK(BM_SendReport)->Arg(64)->Arg(1024);

}  // namespace
