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
    // Gives the hold back and subtracts one from the lock's companion count in one step; answers
    // the count before. The guard must hold the lock.
    std::int32_t release_and_count_down() {
      const std::int32_t before = lock_->unlock_and_count_down(mode_);
      lock_ = nullptr;
      return before;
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

  // The companion count: a signed 32-bit count that the owner of the lock keeps in the lock's
  // own word (the pools keep the host's count of an object there), so that a holder gives back
  // its hold and one count in one step (Guard::release_and_count_down). It changes at any time,
  // held or not; the lock itself never looks at it.
  std::int32_t count() const { return count_of(state_.load(std::memory_order_acquire)); }
  // Sets the count (of an object that nobody else reaches yet).
  void set_count(std::int32_t n) {
    std::uint64_t s = state_.load(std::memory_order_relaxed);
    while (!state_.compare_exchange_weak(s, (s & kHolders) | (std::uint64_t{static_cast<std::uint32_t>(n)} << kCountShift),
                                         std::memory_order_release, std::memory_order_relaxed)) {
    }
  }
  void count_up() { state_.fetch_add(kCountOne, std::memory_order_relaxed); }
  // Subtracts one; answers the count before.
  std::int32_t count_down() { return count_of(state_.fetch_sub(kCountOne, std::memory_order_acq_rel)); }
  // Adds one when the count is above 0; answers whether it was.
  bool count_up_if_positive() {
    std::uint64_t s = state_.load(std::memory_order_relaxed);
    while (count_of(s) > 0) {
      if (state_.compare_exchange_weak(s, s + kCountOne, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  // Replaces the count when it equals `expected`.
  bool replace_count(std::int32_t expected, std::int32_t desired) {
    std::uint64_t s = state_.load(std::memory_order_relaxed);
    while (count_of(s) == expected) {
      const std::uint64_t next = (s & kHolders) | (std::uint64_t{static_cast<std::uint32_t>(desired)} << kCountShift);
      if (state_.compare_exchange_weak(s, next, std::memory_order_acq_rel, std::memory_order_relaxed)) return true;
    }
    return false;
  }

 private:
  struct Waiter {
    Mode mode;
    bool granted = false;
    // Blocking waiters wait on `cv`; asynchronous ones are resumed through `resume`.
    std::function<void()> resume;
  };

  // The holders in the low half of one word: the writer bit, the "somebody waits" bit and the
  // count of readers. While nobody waits, taking and giving back the lock is one compare-and-swap
  // on it; once the waiting bit is set (under the mutex, before a waiter joins the queue), every
  // change of the holders goes through the mutex, which then grants the queue in order. The high
  // half is the companion count (see below), which changes at any time.
  static constexpr std::uint64_t kWriter = 1u << 31;
  static constexpr std::uint64_t kQueued = 1u << 30;
  static constexpr std::uint64_t kReaders = kQueued - 1;
  static constexpr std::uint64_t kHolders = 0xFFFF'FFFFu;
  static constexpr unsigned kCountShift = 32;
  static constexpr std::uint64_t kCountOne = std::uint64_t{1} << kCountShift;
  static std::int32_t count_of(std::uint64_t s) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(s >> kCountShift)); }

  // Takes the lock without the mutex when nobody waits and it is free for `mode`.
  bool try_fast(Mode mode) {
    std::uint64_t s = state_.load(std::memory_order_relaxed);
    if (mode == Mode::Write) {
      while ((s & kHolders) == 0) {
        if (state_.compare_exchange_weak(s, s | kWriter, std::memory_order_acquire, std::memory_order_relaxed)) {
          return true;
        }
      }
      return false;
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
  static std::uint64_t without_hold(std::uint64_t s, Mode mode) {
    return mode == Mode::Write ? s & ~kWriter : ((s & kReaders) > 0 ? s - 1 : s);
  }
  void unlock(Mode mode) {
    // While nobody waits: give the hold back in the word alone.
    std::uint64_t s = state_.load(std::memory_order_relaxed);
    while ((s & kQueued) == 0) {
      if (state_.compare_exchange_weak(s, without_hold(s, mode), std::memory_order_release,
                                       std::memory_order_relaxed)) [[likely]] {
        return;
      }
    }
    unlock_waited(mode);
  }
  std::int32_t unlock_and_count_down(Mode mode) {
    std::uint64_t s = state_.load(std::memory_order_relaxed);
    while ((s & kQueued) == 0) {
      if (state_.compare_exchange_weak(s, without_hold(s, mode) - kCountOne, std::memory_order_acq_rel,
                                       std::memory_order_relaxed)) [[likely]] {
        return count_of(s);
      }
    }
    const std::int32_t before = count_down();
    unlock_waited(mode);
    return before;
  }
  // Gives the hold back under the mutex and grants the waiters that fit.
  void unlock_waited(Mode mode);
  void grant_waiting(std::vector<std::function<void()>>& resumes);

  std::atomic<std::uint64_t> state_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Waiter>> queue_;
};

}  // namespace quvo::rt
