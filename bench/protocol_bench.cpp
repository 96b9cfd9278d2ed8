// The device report protocol: framing and joining, broadcasts, request round trips, indexed list
// reads and addressed writes, all through the library's own code and the simulated device.
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "api/hid/hid_functions.h"
#include "api/log.h"
#include "api/quvo_device/device/attach.h"
#include "api/quvo_device/device/device_codecs.h"
#include "api/quvo_device/device_status/device_status.h"
#include "api/quvo_device/report_codec/addressed.h"
#include "api/quvo_device/report_codec/report_decoder.h"
#include "api/quvo_device/report_codec/report_frame.h"
#include "api/quvo_device/report_codec/request.h"
#include "api/runtime/runtime.h"
#include "api/runtime/timing.h"
#include "firmware_model.h"
#include "hidsim_control.h"

namespace {

namespace dev = quvo::device;
namespace hid = quvo::hid;
namespace hidsim = quvo::hidsim;
namespace rt = quvo::rt;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1u << 20;
constexpr double kShort = 0.2;  // seconds per benchmark; the 1 MiB writes run once each

// Log lines go to a sink that drops them (without one they would go to standard output).
const bool kQuietLog = [] {
  quvo::let_core_log_to_host(std::make_shared<quvo::LogCallback>([](const std::string&) {}));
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

  static Devices& instance() {
    static Devices* devices = new Devices();
    return *devices;
  }

  One& for_report_id(std::uint8_t report_id) {
    return report_id == dev::kReportIdLong ? long_reports : short_reports;
  }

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

// One request with a short reply, no device latency: the time from the call until the reply is
// back in the calling (non-runtime) thread, as percentiles; this includes handing the task to the
// runtime and back. cpu_per_request_us is the CPU time of all threads of the process per request.
void BM_RequestRoundTrip(benchmark::State& state) {
  const auto report_id = static_cast<std::uint8_t>(state.range(0));
  auto& device = Devices::instance().for_report_id(report_id);
  device.fw->set_record(dev::cmd::kDeviceInfo, 0, pattern(32));
  std::vector<double> samples;
  samples.reserve(1 << 16);
  const double cpu_start = process_cpu_us();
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
  if (samples.empty()) return;
  state.counters["cpu_per_request_us"] = cpu / double(samples.size());
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[std::min(samples.size() - 1, std::size_t(q * samples.size()))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  device.fw->clear_requests();
  hidsim::clear_written();
}
BENCHMARK(BM_RequestRoundTrip)->Arg(dev::kReportIdShort)->Arg(dev::kReportIdLong)->UseRealTime()
    ->Unit(benchmark::kMicrosecond)->MinTime(kShort);

// A device that answers every index: 255 requests, one list.
void BM_ListRead255(benchmark::State& state) {
  auto& device = Devices::instance().for_report_id(dev::kReportIdShort);
  device.fw->answer_every_index(dev::cmd::kLedInfo, pattern(24));
  for (auto _ : state) {
    auto items = rt::block_on(dev::request_all_index<dev::RwBytes>(device.uuid, dev::kReportIdShort, dev::cmd::kLedInfo));
    if (items.size() != 255) {
      state.SkipWithError("the list is not whole");
      break;
    }
    device.fw->clear_requests();
    hidsim::clear_written();
  }
  state.SetItemsProcessed(state.iterations() * 255);
}
BENCHMARK(BM_ListRead255)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(kShort);

// A 1 MiB addressed write with the packet pause at zero: what each packet costs the library and
// the simulated device together (one report written through the pool with its write timer, the
// reply awaited with its deadline, the progress call). cpu_per_packet_us counts every thread.
void BM_AddressedWrite1MiB(benchmark::State& state) {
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
  for (auto _ : state) {
    device.fw->set_store(dev::cmd::kScripts, 0, {}, 2 * kMiB);
    const auto start = Clock::now();
    const double cpu_start = process_cpu_us();
    const bool ok = rt::block_on(dev::set_addressable_data(device.uuid, dev::cmd::kScripts, 0, data, 0, progress));
    cpu += process_cpu_us() - cpu_start;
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
  }
  state.counters["packets"] = double(packets);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMiB));
}
BENCHMARK(BM_AddressedWrite1MiB)->Arg(dev::kReportIdShort)->Arg(dev::kReportIdLong)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
