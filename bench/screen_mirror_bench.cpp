// One tick of the screen page's live mirror on a 320 x 172 screen: the pull through the bridge
// from the simulated high-speed device and the conversion of the frame into the mirror's picture;
// the conversion alone; and a still frame, which is compared and not converted.
//
// Goal: 30 ticks a second under 5 % of one core, that is under 1.6 ms per tick; of it, the library
// and the application under 0.5 ms of CPU per tick (lib_app_cpu_per_tick_us: the whole process's
// CPU time less the simulated device's own, device_cpu_per_tick_us).
#include <sys/resource.h>

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "app_bench_main.h"

#include "hidsim_control.h"
#include "support/sim_device.h"
#include "utilitys/screen/screen_mirror.h"

using namespace quvo::app;
namespace hidsim = quvo::hidsim;

namespace {

constexpr int kWidth = 320, kHeight = 172;

struct Fixture {
  test::SimDevice sim{"MIRROR-BENCH", 0x0001, hidsim::descriptors::protocol_21_22(), [](hidsim::FirmwareModel& fw) {
                        fw.set_moving_screen(kWidth, kHeight);
                      }};
  ScreenMirror mirror{kWidth, kHeight};
};

// CPU time of the whole process (every thread), in µs.
double process_cpu_us() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto us = [](const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
  return us(u.ru_utime) + us(u.ru_stime);
}

double device_cpu_us() {
  // The device counts its time once asked: the first reading, which begins every interval, asks.
  static const bool counted = [] { return hidsim::count_device_time(true), true; }();
  (void)counted;
  return std::chrono::duration<double, std::micro>(hidsim::device_cpu_time()).count();
}

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_MirrorTick320x172(benchmark::State& state) {
  Fixture& f = fixture();
  const QuvoDevice device = f.sim.device();
  const double cpu_start = process_cpu_us();
  const double device_start = device_cpu_us();
  for (auto _ : state) {
    // The page's tick: the mirror's own pull, read where the reply holds it, and the conversion.
    bool arrived = false;
    f.mirror.pull(device, [&arrived](bool) { arrived = true; });
    if (!process_events_until([&arrived] { return arrived; }, std::chrono::seconds(30))) {
      state.SkipWithError("no screen frame in time");
      break;
    }
    benchmark::DoNotOptimize(f.mirror.picture().constBits());
  }
  const double ticks = double(state.iterations());
  if (ticks > 0) {
    const double cpu = process_cpu_us() - cpu_start;
    const double device_cpu = device_cpu_us() - device_start;
    state.counters["cpu_per_tick_us"] = cpu / ticks;
    state.counters["device_cpu_per_tick_us"] = device_cpu / ticks;
    state.counters["lib_app_cpu_per_tick_us"] = (cpu - device_cpu) / ticks;
  }
}
BENCHMARK(BM_MirrorTick320x172)->Unit(benchmark::kMillisecond)->UseRealTime();

QByteArray movingFrame(int step) {
  const hidsim::Bytes bytes = hidsim::FirmwareModel::moving_screen_frame(kWidth, kHeight, step);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Two frames in turn: each is converted.
void BM_MirrorConvert320x172(benchmark::State& state) {
  ScreenMirror mirror(kWidth, kHeight);
  const QByteArray frames[] = {movingFrame(3), movingFrame(4)};
  int next = 0;
  for (auto _ : state) {
    mirror.convert(frames[next]);
    next ^= 1;
    benchmark::DoNotOptimize(mirror.picture().constBits());
  }
}
BENCHMARK(BM_MirrorConvert320x172)->Unit(benchmark::kMicrosecond);

// A still screen: the same bytes again are compared, not converted.
void BM_MirrorStillFrame320x172(benchmark::State& state) {
  ScreenMirror mirror(kWidth, kHeight);
  const QByteArray frame = movingFrame(3);
  mirror.convert(frame);
  for (auto _ : state) {
    const QByteArray again(frame.constData(), frame.size());  // a fresh copy, as a pull gives
    benchmark::DoNotOptimize(mirror.convert(again));
  }
}
BENCHMARK(BM_MirrorStillFrame320x172)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quvo::app::bench::runAppBenchmarks(argc, argv, [] { fixture(); });
}
