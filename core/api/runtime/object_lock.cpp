#include "api/runtime/object_lock.h"

namespace quvo::rt {

bool ObjectLock::can_grant_now(Mode mode) const {
  if (!queue_.empty()) return false;  // first come, first served
  if (writer_) return false;
  return mode == Mode::Read || readers_ == 0;
}

void ObjectLock::take(Mode mode) {
  if (mode == Mode::Write) {
    writer_ = true;
  } else {
    ++readers_;
  }
}

ObjectLock::Guard ObjectLock::try_lock(Mode mode) {
  std::lock_guard<std::mutex> held(mutex_);
  if (!can_grant_now(mode)) return Guard{};
  take(mode);
  return Guard(this, mode);
}

ObjectLock::Guard ObjectLock::lock(Mode mode) {
  ensure_may_block();
  std::unique_lock<std::mutex> held(mutex_);
  if (can_grant_now(mode)) {
    take(mode);
    return Guard(this, mode);
  }
  auto waiter = std::make_shared<Waiter>();
  waiter->mode = mode;
  queue_.push_back(waiter);
  cv_.wait(held, [&] { return waiter->granted; });
  return Guard(this, mode);
}

Task<ObjectLock::Guard> ObjectLock::async_lock(Mode mode) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    if (can_grant_now(mode)) {
      take(mode);
      co_return Guard(this, mode);
    }
  }
  auto executor = co_await asio::this_coro::executor;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, mode, executor](auto handler) mutable {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto waiter = std::make_shared<Waiter>();
        waiter->mode = mode;
        waiter->resume = [shared, executor]() mutable {
          asio::post(executor, [shared]() mutable { (*shared)(); });
        };
        std::unique_lock<std::mutex> held(mutex_);
        if (can_grant_now(mode)) {
          // Released between the first check and now.
          take(mode);
          held.unlock();
          waiter->resume();
          return;
        }
        queue_.push_back(std::move(waiter));
      },
      asio::use_awaitable);
  co_return Guard(this, mode);
}

void ObjectLock::grant_waiting(std::unique_lock<std::mutex>&, std::vector<std::function<void()>>& resumes) {
  bool woke_blocking = false;
  while (!queue_.empty()) {
    auto& head = queue_.front();
    if (writer_) break;
    if (head->mode == Mode::Write) {
      if (readers_ != 0) break;
      take(Mode::Write);
    } else {
      take(Mode::Read);
    }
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
  if (woke_blocking) cv_.notify_all();
}

void ObjectLock::unlock(Mode mode) {
  std::vector<std::function<void()>> resumes;  // no allocation while nobody waits
  {
    std::unique_lock<std::mutex> held(mutex_);
    if (mode == Mode::Write) {
      writer_ = false;
    } else if (readers_ > 0) {
      --readers_;
    }
    grant_waiting(held, resumes);
  }
  for (auto& resume : resumes) resume();
}

}  // namespace quvo::rt
