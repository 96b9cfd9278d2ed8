#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "api/runtime/thread_end.h"

namespace quvo::rt {

// Reported when a guarded lock is taken after one of its holders failed.
class LockFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value behind a mutex. When an exception leaves a critical section the lock marks itself
// failed: the value may be half-changed, so every later attempt to take the lock reports the
// lock's own failure text (for example "Failed to acquire DEVICE_LIST lock") instead.
template <class T, class Mutex = std::mutex>
class GuardedLock {
 public:
  explicit GuardedLock(std::string failure_text, T value = T{})
      : failure_text_(std::move(failure_text)), value_(std::move(value)) {}

  GuardedLock(const GuardedLock&) = delete;
  GuardedLock& operator=(const GuardedLock&) = delete;

  // Runs fn(T&) under the exclusive lock; throws LockFailed when the lock has failed before.
  template <class F>
  decltype(auto) with(F&& fn) {
    std::unique_lock<Mutex> held(mutex_);
    check();
    return run(std::forward<F>(fn), value_);
  }

  // Runs fn(const T&) under the shared lock (only with a shared mutex).
  template <class F>
  decltype(auto) read(F&& fn) {
    std::shared_lock<Mutex> held(mutex_);
    check();
    return run(std::forward<F>(fn), std::as_const(value_));
  }

  bool failed() const { return failed_.load(); }
  const std::string& failure_text() const { return failure_text_; }

 private:
  void check() const {
    if (failed_.load()) throw LockFailed(failure_text_);
  }

  template <class F, class V>
  decltype(auto) run(F&& fn, V& value) {
    try {
      return std::forward<F>(fn)(value);
    } catch (...) {
      if (rt::thread_ending()) throw;  // the thread's end is no failure of the section
      failed_.store(true);
      throw;
    }
  }

  std::string failure_text_;
  Mutex mutex_;
  std::atomic<bool> failed_{false};
  T value_;
};

template <class T>
using SharedGuardedLock = GuardedLock<T, std::shared_mutex>;

}  // namespace quvo::rt
