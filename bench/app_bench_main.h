// The main function of the application benchmarks: the program's library opened against the
// simulated device, as the tests do, the fixture made once before timing.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

#include "support/sim_device.h"

namespace quvo::app::bench {

inline int runAppBenchmarks(int argc, char** argv, const std::function<void()>& makeFixture) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QUVO_CORE_LIB_DIR", QUVO_BUILD_LIB_DIR, 0);
  setenv("QUVO_HIDAPI_LIBRARY", QUVO_BUILD_LIB_DIR "/libquvo_hidsim.so", 0);
  benchmark::Initialize(&argc, argv);
  test::ensureLibrary();
  if (makeFixture) makeFixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::_Exit(0);  // library threads may still post at exit
}

}  // namespace quvo::app::bench
