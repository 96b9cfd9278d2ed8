#include "api/runtime/runtime.h"

#include <algorithm>
#include <thread>

namespace quvo::rt {

namespace {
thread_local bool t_runtime_worker = false;

std::size_t logical_processors() {
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}
}  // namespace

bool on_runtime_worker() { return t_runtime_worker; }

void ensure_may_block() {
  if (t_runtime_worker) throw BlockingRefused();
}

Runtime::Runtime()
    : workers_(logical_processors()),
      io_(static_cast<int>(workers_)),
      guard_(asio::make_work_guard(io_)),
      pool_(workers_) {
  for (std::size_t i = 0; i < workers_; ++i) {
    std::thread([this] {
      t_runtime_worker = true;
      for (;;) {
        try {
          io_.run();
          return;
        } catch (...) {
          // A handler that throws must not take the worker down; the task that threw has ended.
        }
      }
    }).detach();
  }
}

Runtime& Runtime::instance() {
  // Deliberately leaked: detached workers may still run while statics are destroyed.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::spawn_blocking(std::function<void()> fn) {
  std::thread(std::move(fn)).detach();
}

Task<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace quvo::rt
