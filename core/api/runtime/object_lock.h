#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <vector>
#include <functional>
#include <memory>
#include <mutex>

#include "api/runtime/runtime.h"

namespace quvo::rt {

// A fair reader-writer lock. Requests are granted in arrival order: readers at the head of the
// queue share the lock, a writer waits for them and has it alone, and readers that arrive after a
// waiting writer wait behind it (so a stream of readers cannot starve a writer).
//
// Two ways in: a blocking acquire for threads that may block (never a runtime worker: that
// throws BlockingRefused) and an awaitable acquire for tasks on the runtime. Both kinds of
// waiter share one queue and exclude each other.
class ObjectLock {
 public:
  enum class Mode { Read, Write };

  // Releases its hold when destroyed.
  class Guard {
   public:
    Guard() = default;
    Guard(ObjectLock* lock, Mode mode) : lock_(lock), mode_(mode) {}
    Guard(Guard&& o) noexcept : lock_(o.lock_), mode_(o.mode_) { o.lock_ = nullptr; }
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        release();
        lock_ = o.lock_;
        mode_ = o.mode_;
        o.lock_ = nullptr;
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    void release() {
      if (lock_) lock_->unlock(mode_);
      lock_ = nullptr;
    }
    bool owns() const { return lock_ != nullptr; }
    Mode mode() const { return mode_; }

   private:
    ObjectLock* lock_ = nullptr;
    Mode mode_ = Mode::Read;
  };

  ObjectLock() = default;
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;

  // Blocks until granted. Throws BlockingRefused on a runtime worker thread.
  Guard lock(Mode mode);
  Guard lock_read() { return lock(Mode::Read); }
  Guard lock_write() { return lock(Mode::Write); }

  // Grants at once or answers an empty guard.
  Guard try_lock(Mode mode);

  // Suspends the calling task until granted.
  Task<Guard> async_lock(Mode mode);

 private:
  struct Waiter {
    Mode mode;
    bool granted = false;
    // Blocking waiters wait on `cv`; asynchronous ones are resumed through `resume`.
    std::function<void()> resume;
  };

  bool can_grant_now(Mode mode) const;
  void take(Mode mode);
  void unlock(Mode mode);
  void grant_waiting(std::unique_lock<std::mutex>& held, std::vector<std::function<void()>>& resumes);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Waiter>> queue_;
  std::uint32_t readers_ = 0;
  bool writer_ = false;
};

}  // namespace quvo::rt
