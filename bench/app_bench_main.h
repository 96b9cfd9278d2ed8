// The start of a benchmark program of application code: the toolkit without a screen, the library
// and the simulated device of this build, the program's fixture, then the benchmarks.
//
//   int main(int argc, char** argv) { return quvo::app::runAppBenchmarks(argc, argv, [] { fixture(); }); }
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

#include "support/sim_device.h"

namespace quvo::app {

[[noreturn]] inline int runAppBenchmarks(int argc, char** argv, const std::function<void()>& setUp) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QUVO_CORE_LIB_DIR", QUVO_BUILD_LIB_DIR, 0);
  setenv("QUVO_HIDAPI_LIBRARY", QUVO_BUILD_LIB_DIR "/libquvo_hidsim.so", 0);
  benchmark::Initialize(&argc, argv);
  test::ensureLibrary();
  setUp();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::_Exit(0);  // library threads may still post at exit
}

}  // namespace quvo::app
