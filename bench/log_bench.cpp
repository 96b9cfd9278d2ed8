#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "api/log.h"

// Caller latency of log_message while the application's callback takes 100 ms per line: the
// caller must never wait for the application.
static void BM_LogMessageWithSlowCallback(benchmark::State& state) {
  quvo::let_core_log_to_host(std::make_shared<quvo::LogCallback>([](const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }));
  const std::string line = "Request with header: No response from device";
  for (auto _ : state) {
    quvo::log_message(line);
  }
  // Drop the queued lines' work: a do-nothing callback drains them quickly afterwards.
  quvo::let_core_log_to_host(std::make_shared<quvo::LogCallback>([](const std::string&) {}));
}
BENCHMARK(BM_LogMessageWithSlowCallback)->Iterations(2000)->Unit(benchmark::kMicrosecond);
