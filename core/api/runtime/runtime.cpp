#include "api/runtime/runtime.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace quvo::rt {

namespace {
thread_local bool t_runtime_worker = false;
thread_local bool t_shared_worker = false;

// Thrown by the handler that makes one surplus worker leave its loop.
struct WorkerLeaves {};

std::size_t logical_processors() {
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}
}  // namespace

bool on_runtime_worker() { return t_runtime_worker; }

bool on_shared_worker() { return t_shared_worker; }

void ensure_may_block() {
  if (t_runtime_worker) throw BlockingRefused();
}

Runtime::Runtime()
    : workers_(logical_processors()),
      io_(static_cast<int>(workers_)),
      guard_(asio::make_work_guard(io_)),
      pool_(workers_) {
  for (std::size_t i = 0; i < workers_; ++i) start_worker();
}

void Runtime::start_worker() {
  ++running_;
  try {
    std::thread([this] {
      t_runtime_worker = true;
      t_shared_worker = true;
      for (;;) {
        try {
          io_.run();
          break;
        } catch (const WorkerLeaves&) {
          break;
        } catch (...) {
          if (thread_ending()) {
            // The host ended this thread inside a call: another worker takes its place, so that
            // the runtime keeps its strength.
            --running_;
            start_worker();
            throw;
          }
          // A handler that throws must not take the worker down; the task that threw has ended.
        }
      }
      --running_;
    }).detach();
  } catch (...) {
    --running_;
    throw;
  }
}

void Runtime::replace_stuck_worker() {
  std::lock_guard<std::mutex> held(surplus_mutex_);
  if (returned_ > 0) {
    --returned_;  // the stuck worker is back already: it stays, none is added
    return;
  }
  start_worker();
  ++surplus_;
}

void Runtime::stuck_worker_returned() {
  std::lock_guard<std::mutex> held(surplus_mutex_);
  if (surplus_ == 0) {
    ++returned_;  // its replacement is still to be asked for
    return;
  }
  --surplus_;
  // Whichever worker takes this leaves; the returned one drives the runtime again meanwhile. (A
  // plain handler, not a flag checked after every handler: the workers keep io_context::run.)
  asio::post(io_, [] { throw WorkerLeaves{}; });
}

Runtime& Runtime::instance() {
  // Deliberately leaked: detached workers may still run while statics are destroyed.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::spawn_blocking(std::function<void()> fn) {
  std::thread(std::move(fn)).detach();
}

namespace {
thread_local ResumeHere* t_resume_here = nullptr;
thread_local ResumeHere* t_resuming = nullptr;  // the scope whose request runs on this thread now
}  // namespace

ResumeHere::ResumeHere() noexcept : outer_(t_resume_here) { t_resume_here = this; }

ResumeHere::~ResumeHere() noexcept(false) {
  // On every way out, a thread's end included: the thread is itself again, and what the request
  // kept for after it and did not get to run goes to the runtime.
  struct Leave {
    ResumeHere& here;
    bool was_worker;
    ~Leave() {
      t_resume_here = here.outer_;
      t_runtime_worker = was_worker;
      for (auto& fn : here.after_) {
        if (fn) asio::post(Runtime::instance().io(), std::move(fn));
      }
    }
  } leave{*this, t_runtime_worker};
  t_resume_here = outer_;  // a completion made by the resumed request goes its ordinary way
  if (!pending_) return;
  {
    t_runtime_worker = true;
    struct Resuming {
      ResumeHere* outer = t_resuming;
      ~Resuming() { t_resuming = outer; }
    } resuming;
    t_resuming = this;
    try {
      pending_();
    } catch (...) {
      if (rt::thread_ending()) throw;
      // As on a worker: a handler that throws ends its task, not this thread.
    }
  }
  t_runtime_worker = leave.was_worker;
  for (auto& fn : after_) {
    std::function<void()> run = std::exchange(fn, nullptr);
    try {
      run();
    } catch (...) {
      if (rt::thread_ending()) throw;
    }
  }
}

bool ResumeHere::keep_for_after(std::function<void()>& fn) {
  ResumeHere* here = t_resuming;
  if (here == nullptr) return false;
  here->after_.push_back(std::move(fn));
  return true;
}

void Runtime::post_outside_tasks(std::function<void()> fn) {
  if (ResumeHere::keep_for_after(fn)) return;
  asio::post(instance().io(), std::move(fn));
}

bool ResumeHere::offer(std::function<void()>& resume) {
  ResumeHere* here = t_resume_here;
  if (here == nullptr || here->pending_) return false;
  here->pending_ = std::move(resume);
  return true;
}

asio::execution_context& InlineExecutor::query(asio::execution::context_t) const noexcept {
  return Runtime::instance().io();
}

namespace detail {

namespace {
// Loops of threads that ended wait here for the next thread: never destroyed (a late completion
// may still be posted to one) and never more of them than threads that used block_on at once.
std::mutex g_loops_mutex;
std::vector<asio::io_context*>* g_free_loops = new std::vector<asio::io_context*>();

struct ThreadLoop {
  asio::io_context* loop = nullptr;
  ThreadLoop() {
    std::lock_guard<std::mutex> held(g_loops_mutex);
    if (!g_free_loops->empty()) {
      loop = g_free_loops->back();
      g_free_loops->pop_back();
    } else {
      loop = new asio::io_context(1);
    }
  }
  ~ThreadLoop() {
    std::lock_guard<std::mutex> held(g_loops_mutex);
    g_free_loops->push_back(loop);
  }
};
}  // namespace

asio::io_context& caller_loop() {
  thread_local ThreadLoop mine;
  return *mine.loop;
}

void run_caller_loop(const bool& done) {
  asio::io_context& loop = caller_loop();
  const bool was_worker = t_runtime_worker;
  t_runtime_worker = true;
  struct Restore {
    bool value;
    ~Restore() { t_runtime_worker = value; }
  } restore{was_worker};
  loop.restart();
  while (!done) loop.run_one();
}

}  // namespace detail

Task<void> sleep_for(std::chrono::steady_clock::duration d) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace quvo::rt
