// The device report protocol: framing and joining, broadcasts, request round trips, indexed list
// reads and addressed writes, all through the library's own code and the simulated device.
#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <hidapi/hidapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "api/base/values.h"
#include "api/hid/hid_functions.h"
#include "api/log.h"
#include "api/quvo_device/attachment/attach.h"
#include "api/quvo_device/report_codec/device_codecs.h"
#include "api/quvo_device/status/device_status.h"
#include "api/quvo_device/report_codec/addressed.h"
#include "api/quvo_device/report_codec/report_decoder.h"
#include "api/quvo_device/report_codec/report_frame.h"
#include "api/quvo_device/report_codec/request.h"
#include "api/runtime/runtime.h"
#include "api/runtime/timing.h"
#include "firmware_model.h"
#include "hidsim_control.h"
#include "quvo/boundary.h"

namespace {

namespace dev = quvo::device;
namespace hid = quvo::hid;
namespace hidsim = quvo::hidsim;
namespace rt = quvo::rt;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1u << 20;
constexpr double kShort = 0.2;  // seconds per benchmark; the 1 MiB writes run once each

// Log lines go to a sink that keeps none of them (without one they would go to standard output);
// BM_AddressedWrite1MiBLogged registers one that takes every line.
void quiet_log() {
  quvo::let_core_log_to_host(std::make_shared<quvo::LogCallback>([](const std::string&) {}), quvo::LogLevel::Off);
}
const bool kQuietLog = [] {
  quiet_log();
  return true;
}();

dev::ByteVec pattern(std::size_t n) {
  dev::ByteVec v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return v;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// CPU time of the whole process (every thread: library, runtime, simulated device), in µs.
double process_cpu_us() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto us = [](const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
  return us(u.ru_utime) + us(u.ru_stime);
}

// CPU time of the process less the time inside the simulated device's writes and reads (its write
// handler answering, the input it pushes, a reader's wait in the device's read): the library's
// own CPU time and the benchmark's, in µs.
double library_cpu_us() {
  // The device counts its time once asked: the first reading, which begins every interval, asks.
  static const bool counted = [] { return hidsim::count_device_time(true), true; }();
  (void)counted;
  return process_cpu_us() - std::chrono::duration<double, std::micro>(hidsim::device_cpu_time()).count();
}

// Voluntary context switches of the whole process so far.
double voluntary_switches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_nvcsw);
}

// Percentile counters of a list of samples in µs.
void report_percentiles(benchmark::State& state, std::vector<double>& samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[std::min(samples.size() - 1, std::size_t(q * samples.size()))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

// ---- the floor of a hand-off ----------------------------------------------------------------

// Two threads that hand a turn back and forth through a futex, each sleeping until woken (no
// spinning): what the kernel's wake-ups cost on this machine at this moment. A request costs the
// library at least one such round trip (the writer hands the reply to the reader, the reader
// resumes the request).
struct FutexFloor {
  double p50_us = 0;
  double cpu_per_round_trip_us = 0;  // both threads, user and kernel
};

long futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value) {
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), op, value, nullptr, nullptr, 0);
}

FutexFloor futex_ping_pong(int round_trips) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  std::atomic<std::uint32_t> turn{0};  // 0: the measuring thread's turn, 1: the partner's, 2: stop
  std::thread partner([&] {
    for (;;) {
      std::uint32_t t;
      while ((t = turn.load(std::memory_order_acquire)) == 0) futex(turn, FUTEX_WAIT_PRIVATE, 0);
      if (t == 2) return;
      turn.store(0, std::memory_order_release);
      futex(turn, FUTEX_WAKE_PRIVATE, 1);
    }
  });
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(round_trips));
  const double cpu_start = process_cpu_us();
  for (int i = 0; i < round_trips; ++i) {
    const auto start = Clock::now();
    turn.store(1, std::memory_order_release);
    futex(turn, FUTEX_WAKE_PRIVATE, 1);
    while (turn.load(std::memory_order_acquire) == 1) futex(turn, FUTEX_WAIT_PRIVATE, 1);
    samples.push_back(micros(Clock::now() - start));
  }
  const double cpu = process_cpu_us() - cpu_start;
  turn.store(2, std::memory_order_release);
  futex(turn, FUTEX_WAKE_PRIVATE, 1);
  partner.join();
  std::sort(samples.begin(), samples.end());
  FutexFloor floor;
  floor.p50_us = samples[samples.size() / 2];
  floor.cpu_per_round_trip_us = cpu / double(round_trips);
  return floor;
}

void BM_FutexPingPong(benchmark::State& state) {
  FutexFloor floor;
  for (auto _ : state) floor = futex_ping_pong(2000);
  state.counters["p50_us"] = floor.p50_us;
  state.counters["cpu_per_round_trip_us"] = floor.cpu_per_round_trip_us;
}
BENCHMARK(BM_FutexPingPong)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- framing and joining ----------------------------------------------------------------------

void BM_EncodeReports(benchmark::State& state) {
  const auto report_id = static_cast<std::uint8_t>(state.range(0));
  const dev::ReportPayload payload = dev::ReportPayload::plain(pattern(kMiB));
  for (auto _ : state) {
    auto reports = dev::encode_reports(report_id, dev::kEchoHost, dev::cmd::kKeyInfo, 0, payload);
    benchmark::DoNotOptimize(reports);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMiB));
}
BENCHMARK(BM_EncodeReports)->Arg(dev::kReportIdShort)->Arg(dev::kReportIdLong)->Unit(benchmark::kMicrosecond)
    ->MinTime(kShort);

// Every segment of a 1 MiB reply through join, each under the decoder's lock as the report
// listener takes it, until the packet reaches its waiter.
void BM_DecoderJoin(benchmark::State& state) {
  const auto report_id = static_cast<std::uint8_t>(state.range(0));
  auto encoded = dev::encode_reports(report_id, dev::kEchoHost, dev::cmd::kKeyInfo, 0,
                                     dev::ReportPayload::plain(pattern(kMiB)));
  const dev::ReportList pristine = std::get<dev::ReportList>(std::move(encoded));
  dev::ReportDecoder decoder(quvo::DeviceId{0xBE}, nullptr);
  const dev::WaiterKey key{report_id, dev::cmd::kKeyInfo, 0};

  auto join_all = [&](dev::ReportList& work) {
    for (auto& report : work) {
      auto held = decoder.lock().lock(rt::ObjectLock::Mode::Write);
      if (decoder.join(report)) return false;
    }
    return true;
  };
  auto fresh_waiter = [&] {
    auto held = decoder.lock().lock(rt::ObjectLock::Mode::Write);
    return decoder.register_waiter(key);
  };

  {  // the joined packet must arrive whole
    dev::ReportList work = pristine;
    auto receiver = fresh_waiter();
    const bool joined = join_all(work);
    auto result = rt::block_on(receiver.wait(std::chrono::seconds(1)));
    if (!joined || !result.packet || result.packet->payload.size() != kMiB) {
      state.SkipWithError("the packet was not joined");
      return;
    }
  }
  dev::ReportList work;
  for (auto _ : state) {
    state.PauseTiming();
    work = pristine;  // join clears the checksum field in place
    auto receiver = fresh_waiter();
    state.ResumeTiming();
    if (!join_all(work)) {
      state.SkipWithError("join failed");
      break;
    }
    state.PauseTiming();
    receiver = {};  // the joined packet goes with its waiter
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMiB));
}
BENCHMARK(BM_DecoderJoin)->Arg(dev::kReportIdShort)->Arg(dev::kReportIdLong)->Unit(benchmark::kMicrosecond)
    ->MinTime(kShort);

// ---- broadcasts -------------------------------------------------------------------------------

// One travel item per broadcast (an 0xE1 item ends the run of items): type, length byte (the
// item's length less one), 16 samples; a 35-byte item has one unused byte. Arguments: item
// length, whether a status callback is subscribed.
void BM_HandleBroadcastTravel(benchmark::State& state) {
  const auto item_len = static_cast<std::size_t>(state.range(0));
  const bool with_callback = state.range(1) != 0;
  const quvo::DeviceId uuid{0x7A7E1};
  dev::insert_fresh_status(uuid);
  if (with_callback) dev::subscribe_status(uuid, std::make_shared<dev::StatusCallback>([](dev::DeviceStatus s) {
                                             benchmark::DoNotOptimize(s.levels_index);
                                           }));
  dev::ByteVec item(item_len, 0);
  item[0] = 0xE1;
  item[1] = static_cast<std::uint8_t>(item_len - 1);
  for (std::size_t i = 2; i < item_len; ++i) item[i] = static_cast<std::uint8_t>(0x40 + i);  // never near zero
  for (auto _ : state) dev::handle_broadcast(uuid, dev::RwBytes::from_vec(item));
  const auto status = dev::quvo_device_get_status(uuid);
  if (status.levels_index != (state.iterations() * dev::kLevelsBatch) % dev::kLevelsRing)
    state.SkipWithError("batches were not stored");
  if (with_callback) dev::unsubscribe_status(uuid);
  dev::remove_status(uuid);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleBroadcastTravel)->Args({34, 0})->Args({35, 0})->Args({34, 1})->MinTime(kShort);

// ---- against the simulated device -------------------------------------------------------------

// Two attached simulated devices, one per report id, each with its firmware model.
struct Devices {
  struct One {
    quvo::DeviceId uuid = 0;
    std::unique_ptr<hidsim::FirmwareModel> fw;
  };
  One short_reports;
  One long_reports;
  std::vector<One> idle;

  static Devices& instance() {
    static Devices* devices = new Devices();
    return *devices;
  }

  // Plugs and attaches idle devices until there are `count` of them.
  void attach_idle(std::size_t count) {
    while (idle.size() < count) idle.push_back(plug("PBENCH-IDLE-" + std::to_string(idle.size()), hidsim::descriptors::protocol_21()));
  }

  One& for_report_id(std::uint8_t report_id) {
    return report_id == dev::kReportIdLong ? long_reports : short_reports;
  }

  // A high-speed device whose screen moves from pull to pull.
  One& screen(std::uint16_t width, std::uint16_t height) {
    if (!moving_screen.fw) {
      moving_screen = plug("PBENCH-SCREEN", hidsim::descriptors::protocol_22());
      moving_screen.fw->set_moving_screen(width, height);
    }
    return moving_screen;
  }
  One moving_screen;

 private:
  Devices() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&hidsim::add_device), &info) == 0 || info.dli_fname == nullptr)
      throw std::runtime_error("cannot locate the simulated device library");
    setenv("QUVO_HIDAPI_LIBRARY", info.dli_fname, 1);
    rt::timing().poll = std::chrono::milliseconds(10);
    rt::timing().reply = std::chrono::milliseconds(2000);
    dev::init_quvo_device();
    hid::init_app();
    short_reports = plug("PBENCH-21", hidsim::descriptors::protocol_21());
    long_reports = plug("PBENCH-22", hidsim::descriptors::protocol_22());
  }

  static One plug(const std::string& serial, hidsim::Bytes descriptor) {
    const auto before = hid::get_device_list();
    hidsim::DeviceSpec spec;
    spec.serial_number = serial;
    hidsim::InterfaceSpec iface;
    iface.report_descriptor = std::move(descriptor);
    spec.interfaces = {iface};
    One one;
    const hidsim::DeviceId sim = hidsim::add_device(spec);
    one.fw = std::make_unique<hidsim::FirmwareModel>(sim);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (one.uuid == 0 || !dev::has_decoder(one.uuid)) {
      if (Clock::now() > deadline) throw std::runtime_error("the simulated device was not attached");
      auto ids = hid::get_device_list();
      if (ids && before) {
        for (quvo::DeviceId id : ids.value())
          if (std::find(before.value().begin(), before.value().end(), id) == before.value().end()) one.uuid = id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return one;
  }
};

// One request with a short reply to `device`, no device latency; the samples are the times from
// the call until the reply is back in the calling (non-runtime) thread.
void request_round_trips(benchmark::State& state, Devices::One& device, std::uint8_t report_id) {
  device.fw->set_record(dev::cmd::kDeviceInfo, 0, pattern(32));
  std::vector<double> samples;
  samples.reserve(1 << 16);
  const double cpu_start = process_cpu_us();
  const double own_cpu_start = library_cpu_us();
  const double switches_start = voluntary_switches();
  for (auto _ : state) {
    const auto start = Clock::now();
    auto reply = rt::block_on(dev::request_with_header<dev::RwBytes>(
        device.uuid, report_id, dev::kEchoHost, dev::cmd::kDeviceInfo, 0, dev::RwBytes()));
    samples.push_back(micros(Clock::now() - start));
    if (!reply) {
      state.SkipWithError("no reply");
      break;
    }
    if (samples.size() % 1024 == 0) {
      device.fw->clear_requests();  // the simulator keeps every request and report
      hidsim::clear_written();
    }
  }
  const double cpu = process_cpu_us() - cpu_start;
  const double own_cpu = library_cpu_us() - own_cpu_start;
  const double switches = voluntary_switches() - switches_start;
  if (samples.empty()) return;
  state.counters["cpu_per_request_us"] = cpu / double(samples.size());
  state.counters["library_cpu_per_request_us"] = own_cpu / double(samples.size());
  state.counters["vcsw_per_request"] = switches / double(samples.size());
  report_percentiles(state, samples);
  device.fw->clear_requests();
  hidsim::clear_written();
}

// The library's request round trip from a blocking caller: the task runs on the caller, which
// hands its write to a runtime thread (so that a hung write still fails it at the time limit)
// and is woken by the reader. cpu_per_request_us is the CPU time of all threads of the process per
// request (library_cpu_per_request_us without the time inside the simulated device), vcsw_per_request
// their voluntary context switches.
void BM_RequestRoundTrip(benchmark::State& state) {
  const auto report_id = static_cast<std::uint8_t>(state.range(0));
  request_round_trips(state, Devices::instance().for_report_id(report_id), report_id);
}
BENCHMARK(BM_RequestRoundTrip)->Arg(dev::kReportIdShort)->Arg(dev::kReportIdLong)->UseRealTime()
    ->Unit(benchmark::kMicrosecond)->MinTime(kShort);

// The same request from a task that already runs on the runtime (as the list reads, transfers and
// pooled device calls do): it writes on its own thread and the reader resumes it, so a request
// costs the two hand-offs that the device and the reader need. The samples are taken inside the
// task, 256 requests one after the other per batch.
void BM_RequestRoundTripOnRuntime(benchmark::State& state) {
  const auto report_id = static_cast<std::uint8_t>(state.range(0));
  auto& device = Devices::instance().for_report_id(report_id);
  device.fw->set_record(dev::cmd::kDeviceInfo, 0, pattern(32));
  constexpr int kBatch = 256;
  std::vector<double> samples;
  samples.reserve(1 << 16);
  const double switches_start = voluntary_switches();
  auto batch = [&]() -> rt::Task<bool> {
    for (int i = 0; i < kBatch; ++i) {
      const auto start = Clock::now();
      auto reply = co_await dev::request_with_header<dev::RwBytes>(device.uuid, report_id, dev::kEchoHost,
                                                                   dev::cmd::kDeviceInfo, 0, dev::RwBytes());
      samples.push_back(micros(Clock::now() - start));
      if (!reply) co_return false;
    }
    co_return true;
  };
  for (auto _ : state) {
    if (!rt::block_on(rt::on_shared_runtime(batch()))) {
      state.SkipWithError("no reply");
      break;
    }
    state.PauseTiming();
    device.fw->clear_requests();
    hidsim::clear_written();
    state.ResumeTiming();
  }
  const double switches = voluntary_switches() - switches_start;
  if (!samples.empty()) state.counters["vcsw_per_request"] = switches / double(samples.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(samples.size()));
  report_percentiles(state, samples);
}
BENCHMARK(BM_RequestRoundTripOnRuntime)->Arg(dev::kReportIdShort)->Arg(dev::kReportIdLong)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->MinTime(kShort);

// The floor: the simulated device's own round trip, without the library. The benchmark thread
// writes a request to a device that the library never opens (another vendor id); the firmware
// model answers inside the write; a reader thread of the benchmark takes the reply and wakes the
// benchmark thread. These are the two hand-offs every request needs.
void BM_SimulatorFloor(benchmark::State& state) {
  const auto report_id = static_cast<std::uint8_t>(state.range(0));
  struct Api {
    hid_device* (*open_path)(const char*);
    int (*write)(hid_device*, const unsigned char*, size_t);
    int (*read_timeout)(hid_device*, unsigned char*, size_t, int);
    void (*close)(hid_device*);
  };
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&hidsim::add_device), &info);
  void* lib = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  const Api api{reinterpret_cast<decltype(Api::open_path)>(dlsym(lib, "hid_open_path")),
                reinterpret_cast<decltype(Api::write)>(dlsym(lib, "hid_write")),
                reinterpret_cast<decltype(Api::read_timeout)>(dlsym(lib, "hid_read_timeout")),
                reinterpret_cast<decltype(Api::close)>(dlsym(lib, "hid_close"))};
  hidsim::DeviceSpec spec;
  spec.vendor_id = 0x1234;
  spec.serial_number = "PBENCH-FLOOR-" + std::to_string(report_id);
  hidsim::InterfaceSpec iface;
  iface.report_descriptor = report_id == dev::kReportIdLong ? hidsim::descriptors::protocol_22()
                                                              : hidsim::descriptors::protocol_21();
  spec.interfaces = {iface};
  const hidsim::DeviceId sim = hidsim::add_device(spec);
  hidsim::FirmwareModel fw(sim);
  fw.set_record(dev::cmd::kDeviceInfo, 0, pattern(32));
  const std::string path = hidsim::interface_path(sim, 0);
  hid_device* writer = api.open_path(path.c_str());
  hid_device* reader = api.open_path(path.c_str());
  auto encoded = dev::encode_reports(report_id, dev::kEchoHost, dev::cmd::kDeviceInfo, 0, dev::ReportPayload::plain({}));
  dev::ByteVec request = std::get<dev::ReportList>(std::move(encoded)).front();
  request.resize(report_id == dev::kReportIdLong ? hidsim::descriptors::kReport22Size : hidsim::descriptors::kReport21Size);

  std::atomic<std::uint32_t> replies{0};
  std::atomic<bool> stop{false};
  std::thread reading([&] {
    std::vector<unsigned char> buffer(1024);
    while (!stop.load()) {
      if (api.read_timeout(reader, buffer.data(), buffer.size(), 50) > 0) {
        replies.fetch_add(1);
        replies.notify_one();
      }
    }
  });
  std::vector<double> samples;
  samples.reserve(1 << 16);
  const double switches_start = voluntary_switches();
  for (auto _ : state) {
    const std::uint32_t seen = replies.load();
    const auto start = Clock::now();
    api.write(writer, request.data(), request.size());
    replies.wait(seen);
    samples.push_back(micros(Clock::now() - start));
    if (samples.size() % 1024 == 0) {
      fw.clear_requests();
      hidsim::clear_written();
    }
  }
  const double switches = voluntary_switches() - switches_start;
  stop = true;
  reading.join();
  api.close(writer);
  api.close(reader);
  hidsim::remove_device(sim);
  if (!samples.empty()) state.counters["vcsw_per_request"] = switches / double(samples.size());
  report_percentiles(state, samples);
  hidsim::clear_written();
}
BENCHMARK(BM_SimulatorFloor)->Arg(dev::kReportIdShort)->Arg(dev::kReportIdLong)->UseRealTime()
    ->Unit(benchmark::kMicrosecond)->MinTime(kShort);

// block_on of a task that does nothing: the cost of running a task from a plain thread.
void BM_BlockOnEmpty(benchmark::State& state) {
  auto nothing = []() -> rt::Task<int> { co_return 1; };
  rt::block_on(nothing());
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(rt::block_on(nothing()));
    samples.push_back(micros(Clock::now() - start));
  }
  report_percentiles(state, samples);
}
BENCHMARK(BM_BlockOnEmpty)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(kShort);

// A device that answers every index: 255 requests, one list. cpu_per_item_us counts every thread,
// library_cpu_per_item_us all but the time inside the simulated device.
void BM_ListRead255(benchmark::State& state) {
  const auto report_id = static_cast<std::uint8_t>(state.range(0));
  auto& device = Devices::instance().for_report_id(report_id);
  device.fw->answer_every_index(dev::cmd::kLedInfo, pattern(24));
  double cpu = 0;
  double own_cpu = 0;
  for (auto _ : state) {
    const double cpu_start = process_cpu_us();
    const double own_cpu_start = library_cpu_us();
    auto items = rt::block_on(dev::request_all_index<dev::RwBytes>(device.uuid, report_id, dev::cmd::kLedInfo));
    cpu += process_cpu_us() - cpu_start;
    own_cpu += library_cpu_us() - own_cpu_start;
    if (items.size() != 255) {
      state.SkipWithError("the list is not whole");
      break;
    }
    state.PauseTiming();
    device.fw->clear_requests();
    hidsim::clear_written();
    state.ResumeTiming();
  }
  if (state.iterations() > 0) {
    state.counters["cpu_per_item_us"] = cpu / double(state.iterations() * 255);
    state.counters["library_cpu_per_item_us"] = own_cpu / double(state.iterations() * 255);
  }
  state.SetItemsProcessed(state.iterations() * 255);
}
BENCHMARK(BM_ListRead255)->Arg(dev::kReportIdShort)->Arg(dev::kReportIdLong)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->MinTime(kShort);

// A 1 MiB addressed write with the packet pause at zero: what each packet costs the library and
// the simulated device together (one report written by a runtime thread with its write timer, the
// reply awaited with its deadline, the progress call). cpu_per_packet_us counts every thread,
// library_cpu_per_packet_us all but the time inside the simulated device.
void addressed_write_1mib(benchmark::State& state) {
  const auto report_id = static_cast<std::uint8_t>(state.range(0));
  auto& device = Devices::instance().for_report_id(report_id);
  const rt::Millis pause = rt::timing().packet_pause;
  rt::timing().packet_pause = rt::Millis(0);
  const dev::RwBytes data = dev::RwBytes::from_vec(pattern(kMiB));
  const std::size_t chunk = dev::segment_size(report_id) - 4;
  const std::size_t packets = (kMiB + chunk - 1) / chunk;
  dev::ProgressFn progress = [](float) -> rt::Task<void> { co_return; };
  Clock::duration total{};
  double cpu = 0;
  double own_cpu = 0;
  for (auto _ : state) {
    device.fw->set_store(dev::cmd::kScripts, 0, {}, 2 * kMiB);
    const auto start = Clock::now();
    const double cpu_start = process_cpu_us();
    const double own_cpu_start = library_cpu_us();
    const bool ok = rt::block_on(dev::set_addressable_data(device.uuid, dev::cmd::kScripts, 0, data, 0, progress));
    cpu += process_cpu_us() - cpu_start;
    own_cpu += library_cpu_us() - own_cpu_start;
    total += Clock::now() - start;
    if (!ok) {
      state.SkipWithError("a packet was refused");
      break;
    }
    state.PauseTiming();
    device.fw->clear_requests();
    hidsim::clear_written();
    state.ResumeTiming();
  }
  rt::timing().packet_pause = pause;
  if (state.iterations() > 0) {
    state.counters["per_packet_us"] = micros(total) / double(state.iterations() * packets);
    state.counters["cpu_per_packet_us"] = cpu / double(state.iterations() * packets);
    state.counters["library_cpu_per_packet_us"] = own_cpu / double(state.iterations() * packets);
  }
  state.counters["packets"] = double(packets);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMiB));
  // The floor beside it, measured at once on the same cores and load.
  const FutexFloor floor = futex_ping_pong(2000);
  state.counters["floor_cpu_per_round_trip_us"] = floor.cpu_per_round_trip_us;
  state.counters["floor_p50_us"] = floor.p50_us;
}

// The log sink keeps no line: no report's text is made.
void BM_AddressedWrite1MiB(benchmark::State& state) { addressed_write_1mib(state); }
BENCHMARK(BM_AddressedWrite1MiB)->Arg(dev::kReportIdShort)->Arg(dev::kReportIdLong)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// The same with a sink that keeps every line (as the application's does): each report's text is
// made once, on the log's delivery thread.
void BM_AddressedWrite1MiBLogged(benchmark::State& state) {
  quvo::let_core_log_to_host(std::make_shared<quvo::LogCallback>([](const std::string& line) {
    benchmark::DoNotOptimize(line.data());
  }));
  addressed_write_1mib(state);
  quvo::flush_log_for_tests();
  quiet_log();
}
BENCHMARK(BM_AddressedWrite1MiBLogged)->Arg(dev::kReportIdShort)->Arg(dev::kReportIdLong)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- the screen pull through the bridge -------------------------------------------------------

std::atomic<std::uint32_t> g_pulls{0};
std::vector<std::uint8_t> g_frame;  // the host's picture source, as the application keeps it

// The host of the pull's reply: it keeps a copy of the frame (as the application's byte array
// does) and releases the library's bytes at once.
bool post_pull_reply(std::int64_t, QuvoHostValue* message) {
  if (message->kind == QUVO_HOST_BYTES_HANDED_OVER) {
    const auto& h = message->value.handed_over;
    g_frame = std::vector<std::uint8_t>(h.bytes, h.bytes + h.length);
    h.release(nullptr, h.release_record);
  }
  g_pulls.fetch_add(1, std::memory_order_release);
  g_pulls.notify_all();
  return true;
}

// One tick of the live screen mirror's pull, 320 x 172 x 2 bytes: the posted bridge call, its
// reply and its release, without the application's conversion (app bench screen_mirror_bench).
// library_cpu_per_tick_us leaves out the simulated device's own time.
void BM_ScreenPullThroughBridge(benchmark::State& state) {
  constexpr std::uint32_t kWidth = 320, kHeight = 172, kLen = kWidth * kHeight * 2;
  auto& device = Devices::instance().screen(kWidth, kHeight);
  core_store_post_function(&post_pull_reply);
  const std::string id = quvo::u128_to_string(device.uuid);
  std::vector<std::uint8_t> args(4);
  const auto n = static_cast<std::int32_t>(id.size());
  std::memcpy(args.data(), &n, 4);
  args.insert(args.end(), id.begin(), id.end());
  const std::uint32_t len = kLen;
  args.resize(args.size() + 4);
  std::memcpy(args.data() + args.size() - 4, &len, 4);
  auto pull = [&] {
    const std::uint32_t seen = g_pulls.load(std::memory_order_acquire);
    std::uint8_t* vec = core_vec_u8_new(static_cast<std::int32_t>(args.size()));
    std::memcpy(vec, args.data(), args.size());
    core_dispatch_primary(630, 1, vec, static_cast<std::int32_t>(args.size()), static_cast<std::int32_t>(args.size()));
    g_pulls.wait(seen, std::memory_order_acquire);
  };
  for (int i = 0; i < 3; ++i) pull();  // the buffer exists and the device has answered
  double own_cpu = 0;
  std::int64_t ticks = 0;
  for (auto _ : state) {
    const double own_start = library_cpu_us();
    pull();
    own_cpu += library_cpu_us() - own_start;
    ++ticks;
    if (g_frame.size() != 5 + kLen) {
      state.SkipWithError("the reply is not a whole screen");
      break;
    }
    if (ticks % 256 == 0) {
      state.PauseTiming();
      hidsim::clear_written();
      device.fw->clear_requests();
      state.ResumeTiming();
    }
  }
  if (ticks > 0) state.counters["library_cpu_per_tick_us"] = own_cpu / double(ticks);
}
BENCHMARK(BM_ScreenPullThroughBridge)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Last, as the devices stay: the same request with 16 more devices attached that stay idle: each has its reader threads
// blocked in a read of its own interface.
void BM_RequestWithIdleDevices(benchmark::State& state) {
  const auto idle = static_cast<std::size_t>(state.range(0));
  Devices::instance().attach_idle(idle);
  request_round_trips(state, Devices::instance().short_reports, dev::kReportIdShort);
}
BENCHMARK(BM_RequestWithIdleDevices)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(kShort);

}  // namespace
