#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include "api/runtime/deadlines.h"
#include "api/runtime/thread_end.h"
#include "api/runtime/timing.h"

namespace quvo::rt {

template <class T>
using Task = asio::awaitable<T>;

// The text of the failure when a thread that drives asynchronous tasks tries to block.
inline constexpr const char* kBlockingRefusal =
    "Cannot block the current thread from within a runtime. This happens because a function "
    "attempted to block the current thread while the thread is being used to drive asynchronous "
    "tasks.";

// Thrown when a blocking wait is attempted on a runtime worker thread.
class BlockingRefused : public std::runtime_error {
 public:
  BlockingRefused() : std::runtime_error(kBlockingRefusal) {}
};

// Thrown into the task that awaited blocking work whose thread ended before it answered.
class ThreadEnded : public std::runtime_error {
 public:
  ThreadEnded() : std::runtime_error("The thread of the call ended before the call did") {}
};

// True on the threads that run the asynchronous task runtime (and on a thread inside block_on).
bool on_runtime_worker();

// True only on the threads of the shared runtime.
bool on_shared_worker();

// Throws BlockingRefused when called on a runtime worker thread.
void ensure_may_block();

// The library's asynchronous task runtime: one io_context driven by N threads (N = logical
// processors, at least 1), and a worker pool for the pooled call mode. Created on first use and
// never destroyed (threads of a shared library must outlive every static that they touch).
class Runtime {
 public:
  static Runtime& instance();

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& pool() { return pool_; }
  std::size_t worker_count() const { return workers_; }
  // The threads driving the runtime now: worker_count(), and for a while more when a worker was
  // replaced while stuck (see replace_stuck_worker).
  std::size_t running_workers() const { return running_.load(); }

  // Starts a detached task on the runtime. An exception that leaves the task is passed to
  // `on_error` (default: ignored, the task simply ends).
  template <class Awaitable>
  void spawn(Awaitable&& task, std::function<void(std::exception_ptr)> on_error = {}) {
    asio::co_spawn(io_, std::forward<Awaitable>(task),
                   [on_error = std::move(on_error)](std::exception_ptr e) {
                     if (e && on_error) on_error(e);
                   });
  }

  // Runs a function on the worker pool.
  void post_pool(std::function<void()> fn) { asio::post(pool_, std::move(fn)); }

  // Runs `fn` where no task's frame lies below it (see thread_end.h): after the resumed request
  // on a thread inside a ResumeHere scope, else as a handler of its own on the runtime (from a
  // worker, right after the handler that asks).
  static void post_outside_tasks(std::function<void()> fn);

  // Runs a long, blocking function on a thread of its own (HID poll, input hook).
  static void spawn_blocking(std::function<void()> fn);

  // One more thread driving the runtime: stands in for a worker that is stuck in a call that
  // outlasted its time limit (a hung device write), so the runtime keeps its strength.
  void replace_stuck_worker();
  // The stuck call of a worker that replace_stuck_worker stood in for has returned: one worker
  // leaves again, so that the runtime does not keep a thread more for good. The two calls of one
  // stuck worker may come in either order.
  void stuck_worker_returned();

 private:
  Runtime();
  void start_worker();

  std::size_t workers_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::thread_pool pool_;
  std::atomic<std::size_t> running_{0};
  std::mutex surplus_mutex_;  // the two counts below
  std::size_t surplus_ = 0;   // workers added for stuck ones that have not returned yet
  std::size_t returned_ = 0;  // stuck workers that returned before their replacement was asked for
};

namespace detail {
// The calling thread's own event loop. block_on runs its task there: the task starts on the
// caller without a hand-off, and a completion from another thread (a reply, a timer) wakes the
// caller once, where a task spawned on the shared runtime would cost a hand-off there and another
// one back. While the loop runs, the thread counts as a runtime worker (blocking is refused).
asio::io_context& caller_loop();
// Runs the caller's loop until `done` is set by one of its handlers.
void run_caller_loop(const bool& done);
}  // namespace detail

// A thread outside the runtime that completes requests (a HID reading thread) opens this around
// its work on one report. A request of the shared runtime that the report completes is then
// resumed by that thread itself, once the object is gone and with it the locks taken inside its
// scope, instead of a worker being woken for it: the request goes on to its reply from there,
// and whatever it starts next is handed to the runtime as from any other thread. While the request
// runs there, the thread counts as a runtime worker (blocking is refused).
class ResumeHere {
 public:
  ResumeHere() noexcept;
  // Resumes the request; lets the thread's end through (a call into the host after the request).
  ~ResumeHere() noexcept(false);
  ResumeHere(const ResumeHere&) = delete;
  ResumeHere& operator=(const ResumeHere&) = delete;

  // Leaves `resume` to the calling thread's open object when it has one that holds nothing yet;
  // false (and `resume` untouched) otherwise.
  static bool offer(std::function<void()>& resume);

  // While the resumed request runs: keeps `fn` to run once the request has left the stack.
  static bool keep_for_after(std::function<void()>& fn);

 private:
  ResumeHere* outer_;
  std::function<void()> pending_;
  std::vector<std::function<void()>> after_;
};

// An executor that runs what it is given at once, on the calling thread. A detached task's
// completion uses it: that completion does nothing, and a task that ends on a thread outside the
// runtime would otherwise post it there and wake a worker for nothing.
struct InlineExecutor {
  template <class F>
  void execute(F&& f) const {
    std::forward<F>(f)();
  }
  InlineExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.always;
  }
  asio::execution_context& query(asio::execution::context_t) const noexcept;
  bool operator==(const InlineExecutor&) const noexcept { return true; }
  bool operator!=(const InlineExecutor&) const noexcept { return false; }
};

// Waits for a task on the calling thread (never a runtime worker: that would throw
// BlockingRefused). Exceptions of the task are rethrown.
template <class T>
T block_on(Task<T> task) {
  ensure_may_block();
  bool done = false;
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(detail::caller_loop(), std::move(task), [&](std::exception_ptr e) {
      error = e;
      done = true;
    });
    detail::run_caller_loop(done);
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> value;
    asio::co_spawn(detail::caller_loop(), std::move(task), [&](std::exception_ptr e, T v) {
      if (e) error = e;
      else value.emplace(std::move(v));
      done = true;
    });
    detail::run_caller_loop(done);
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
}

// Runs a task of many requests on the shared runtime and awaits it there: a caller in block_on
// hands it over once and is woken once at its end, and the requests inside, on a runtime thread,
// make their writes themselves instead of handing each one over. On a runtime thread already it
// simply runs.
template <class T>
Task<T> on_shared_runtime(Task<T> task) {
  if (on_shared_worker()) co_return co_await std::move(task);
  co_return co_await asio::co_spawn(Runtime::instance().executor(), std::move(task), asio::use_awaitable);
}

// A timer future: completes after `d`.
Task<void> sleep_for(std::chrono::steady_clock::duration d);

namespace detail {
template <class Channel, class Value>
Task<std::tuple<asio::error_code, Value>> receive_armed(std::shared_ptr<Channel> channel, Deadlines::Ticket ticket) {
  auto received = co_await channel->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  Deadlines::instance().disarm(ticket);
  co_return received;
}
}  // namespace detail

// Receives one value from a concurrent channel within a time limit. The limit is a deadline of
// Deadlines, not a timer operation racing the receive: a wait that ends in time costs no thread
// hand-off for its limit. When the deadline comes first, `on_deadline` runs on the deadline
// thread and must complete the receive, pending or not yet begun, by putting a time-out into the
// channel (see timed_out_into); the receive then answers asio::error::timed_out. The channel is
// shared so that a late deadline never touches a channel that is gone.
//
// Not a coroutine: the deadline is armed when this is called. Call it into a named local and
// await that, so that no temporary with a destructor lives inside the co_await expression.
template <class Channel, class Value, class OnDeadline>
Task<std::tuple<asio::error_code, Value>> receive_within(std::shared_ptr<Channel> channel,
                                                         std::chrono::steady_clock::duration limit,
                                                         OnDeadline on_deadline) {
  const auto ticket = Deadlines::instance().arm(std::chrono::steady_clock::now() + limit, std::move(on_deadline));
  return detail::receive_armed<Channel, Value>(std::move(channel), ticket);
}

// Puts a time-out into a channel of capacity one unless a value is already there.
template <class Value, class Channel>
void timed_out_into(Channel& channel) {
  channel.try_send(asio::error::timed_out, Value{});
}

// A value that is set once, from any thread, and awaited once on the runtime (or waited for by a
// blocking thread). Setting it twice keeps the first value.
template <class T>
class OneShot {
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, T)>;

 public:
  OneShot() : channel_(std::make_shared<Channel>(Runtime::instance().executor(), 1)) {}

  // Answers false when a value was already set (or the wait already timed out).
  bool set(T value) {
    return channel_->try_send(asio::error_code{}, std::move(value));
  }

  Task<T> wait() {
    co_return co_await channel_->async_receive(asio::use_awaitable);
  }

  // Answers nothing when the time ran out first.
  Task<std::optional<T>> wait_for(std::chrono::steady_clock::duration d) {
    auto on_deadline = [channel = channel_] { timed_out_into<T>(*channel); };
    auto receiving = receive_within<Channel, T>(channel_, d, std::move(on_deadline));
    auto [ec, value] = co_await std::move(receiving);
    if (ec) co_return std::nullopt;
    co_return std::optional<T>(std::move(value));
  }

  // Blocking wait for threads outside the runtime.
  T wait_blocking() { return block_on(wait()); }

 private:
  std::shared_ptr<Channel> channel_;
};

// Where blocking work runs when a task hands it off.
enum class BlockingPlace {
  WorkerPool,  // the worker pool (short blocking waits: locks)
  OwnThread,   // a thread of its own (waits for the application, which may take long)
};

namespace detail {
template <class R>
struct BlockingOutcome {
  std::optional<R> value;
  std::exception_ptr error;
};

template <class R>
Task<R> await_outcome(std::shared_ptr<OneShot<std::shared_ptr<BlockingOutcome<R>>>> done) {
  std::shared_ptr<BlockingOutcome<R>> outcome = co_await done->wait();
  if (outcome->error) std::rethrow_exception(outcome->error);
  co_return std::move(*outcome->value);
}
}  // namespace detail

// Runs blocking work away from the runtime's workers and awaits its result inside a task; an
// exception of the work is rethrown in the task. Not a coroutine itself: the work is handed over
// as soon as this is called, before any coroutine frame exists. `fn` answers a value (not void).
template <class F>
Task<std::invoke_result_t<F&>> await_blocking(F fn, BlockingPlace place = BlockingPlace::WorkerPool) {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<R>, "blocking work handed to a task answers a value");
  auto done = std::make_shared<OneShot<std::shared_ptr<detail::BlockingOutcome<R>>>>();
  auto run = [done, fn = std::move(fn)]() mutable {
    auto outcome = std::make_shared<detail::BlockingOutcome<R>>();
    try {
      outcome->value.emplace(fn());
    } catch (...) {
      if (thread_ending()) {
        // The host ended this thread (inside a callback): the task goes on with the failure.
        outcome->error = std::make_exception_ptr(ThreadEnded());
        done->set(std::move(outcome));
        throw;
      }
      outcome->error = std::current_exception();
    }
    done->set(std::move(outcome));
  };
  if (place == BlockingPlace::WorkerPool) {
    Runtime::instance().post_pool(std::move(run));
  } else {
    std::thread(std::move(run)).detach();
  }
  return detail::await_outcome<R>(std::move(done));
}

}  // namespace quvo::rt
