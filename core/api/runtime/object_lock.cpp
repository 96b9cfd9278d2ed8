#include "api/runtime/object_lock.h"

namespace quvo::rt {

bool ObjectLock::take_if_free(Mode mode) {
  // The waiting bit is set and the mutex held: nobody else changes the holders now (the companion
  // count may change, so the word changes in single atomic steps only).
  const std::uint64_t s = state_.load(std::memory_order_acquire);
  if ((s & kWriter) != 0) return false;
  if (mode == Mode::Write) {
    if ((s & kReaders) != 0) return false;
    state_.fetch_or(kWriter, std::memory_order_acquire);
  } else {
    state_.fetch_add(1, std::memory_order_acquire);
  }
  return true;
}

bool ObjectLock::take_or_mark(Mode mode) {
  if (!queue_.empty()) return false;  // first come, first served (the waiting bit is set)
  if (try_fast(mode)) return true;
  state_.fetch_or(kQueued, std::memory_order_acq_rel);
  // A holder may have given the lock back between the look and the mark.
  if (take_if_free(mode)) {
    state_.fetch_and(~kQueued, std::memory_order_release);
    return true;
  }
  return false;
}

ObjectLock::Guard ObjectLock::try_lock(Mode mode) {
  if (!try_fast(mode)) return Guard{};
  return Guard(this, mode);
}

ObjectLock::Guard ObjectLock::lock_waiting(Mode mode) {
  std::unique_lock<std::mutex> held(mutex_);
  if (take_or_mark(mode)) return Guard(this, mode);
  auto waiter = std::make_shared<Waiter>();
  waiter->mode = mode;
  queue_.push_back(waiter);
  cv_.wait(held, [&] { return waiter->granted; });
  return Guard(this, mode);
}

Task<ObjectLock::Guard> ObjectLock::async_lock(Mode mode) {
  if (try_fast(mode)) co_return Guard(this, mode);
  auto executor = co_await asio::this_coro::executor;
  // A named awaitable: no temporary with a destructor may live inside a co_await expression (the
  // executor the initiation captures may own a call's turn, see rt::CallOrder).
  auto initiated = asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, mode, executor](auto handler) mutable {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto waiter = std::make_shared<Waiter>();
        waiter->mode = mode;
        waiter->resume = [shared, executor]() mutable {
          asio::post(executor, [shared]() mutable { (*shared)(); });
        };
        std::unique_lock<std::mutex> held(mutex_);
        if (take_or_mark(mode)) {
          // Released between the first look and now.
          held.unlock();
          waiter->resume();
          return;
        }
        queue_.push_back(std::move(waiter));
      },
      asio::use_awaitable);
  co_await std::move(initiated);
  co_return Guard(this, mode);
}

void ObjectLock::grant_waiting(std::vector<std::function<void()>>& resumes) {
  bool woke_blocking = false;
  while (!queue_.empty()) {
    auto& head = queue_.front();
    if (!take_if_free(head->mode)) break;
    head->granted = true;
    if (head->resume) {
      resumes.push_back(std::move(head->resume));
    } else {
      woke_blocking = true;
    }
    const bool was_writer = head->mode == Mode::Write;
    queue_.pop_front();
    if (was_writer) break;
  }
  if (queue_.empty()) state_.fetch_and(~kQueued, std::memory_order_release);
  if (woke_blocking) cv_.notify_all();
}

void ObjectLock::unlock_waited(Mode mode) {
  std::vector<std::function<void()>> resumes;  // no allocation while nobody waits
  {
    std::unique_lock<std::mutex> held(mutex_);
    if (mode == Mode::Write) {
      state_.fetch_and(~kWriter, std::memory_order_release);
    } else if ((state_.load(std::memory_order_relaxed) & kReaders) > 0) {
      state_.fetch_sub(1, std::memory_order_release);
    }
    grant_waiting(resumes);
  }
  for (auto& resume : resumes) resume();
}

}  // namespace quvo::rt
