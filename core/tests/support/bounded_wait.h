// Test support: waits with limits of their own, well below the test runner's. What never comes
// fails the test, naming what was awaited, instead of holding it until the runner ends it.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quvo::test {

inline constexpr std::chrono::milliseconds kAwaitLimit{20000};

// Whether `condition` holds within `limit` (asked every millisecond).
inline bool holds_within(const std::function<bool()>& condition, std::chrono::milliseconds limit = kAwaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The value of `future` once it is ready. One still not ready after `limit` fails the test,
// naming `what`, and throws, which ends the test body.
template <class Future>
decltype(auto) ready_within(Future&& future, const std::string& what, std::chrono::milliseconds limit = kAwaitLimit) {
  if (future.wait_for(limit) != std::future_status::ready) {
    const std::string failure = "no answer within " + std::to_string(limit.count()) + " ms: " + what;
    ADD_FAILURE() << failure;
    throw std::runtime_error(failure);
  }
  return future.get();
}

}  // namespace quvo::test
