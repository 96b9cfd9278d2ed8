#pragma once

#include <atomic>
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
    ~Guard() {
      if (lock_) release();
    }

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
  Guard lock(Mode mode) {
    ensure_may_block();
    if (try_fast(mode)) [[likely]] return Guard(this, mode);
    return lock_waiting(mode);
  }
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

  // The holders in one word: the writer bit, the "somebody waits" bit and the count of readers.
  // While nobody waits, taking and giving back the lock is one compare-and-swap on it; once the
  // waiting bit is set (under the mutex, before a waiter joins the queue), every change goes
  // through the mutex, which then grants the queue in order.
  static constexpr std::uint32_t kWriter = 1u << 31;
  static constexpr std::uint32_t kQueued = 1u << 30;
  static constexpr std::uint32_t kReaders = kQueued - 1;

  // Takes the lock without the mutex when nobody waits and it is free for `mode`.
  bool try_fast(Mode mode) {
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    if (mode == Mode::Write) {
      s = 0;
      return state_.compare_exchange_strong(s, kWriter, std::memory_order_acquire, std::memory_order_relaxed);
    }
    while ((s & (kWriter | kQueued)) == 0) {
      if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  // The blocking acquire once the first look found the lock taken or waited on.
  Guard lock_waiting(Mode mode);
  // Under the mutex, with the waiting bit set: takes the lock when `mode` fits the holders.
  bool take_if_free(Mode mode);
  // Under the mutex: either takes the lock for a first-come request (true) or marks the lock as
  // waited on, so the caller queues.
  bool take_or_mark(Mode mode);
  void unlock(Mode mode) {
    // While nobody waits: give the hold back in the word alone.
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    while ((s & kQueued) == 0) {
      const std::uint32_t next = mode == Mode::Write ? s & ~kWriter : ((s & kReaders) > 0 ? s - 1 : s);
      if (state_.compare_exchange_weak(s, next, std::memory_order_release, std::memory_order_relaxed)) [[likely]] {
        return;
      }
    }
    unlock_waited(mode);
  }
  // Gives the hold back under the mutex and grants the waiters that fit.
  void unlock_waited(Mode mode);
  void grant_waiting(std::vector<std::function<void()>>& resumes);

  std::atomic<std::uint32_t> state_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Waiter>> queue_;
};

}  // namespace quvo::rt
