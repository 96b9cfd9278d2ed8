// Taking the registry's guarded locks with the failure text of the call site.
//
// The function given runs inside the critical section and answers an Expected (value or failure
// text). Expected failures must travel as values, never as exceptions: an exception that leaves a
// critical section marks the lock failed for the rest of the process. Nested locks are taken with
// these helpers too, so a failed inner lock comes back as a value and leaves the outer one sound.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "api/runtime/guarded_lock.h"
#include "api/base/values.h"

namespace quvo::hid {

// The text every registry lock reports once a holder ended abnormally.
inline constexpr const char* kPoisonedLock = "PoisonError { .. }";
// The failure texts of the locks that more than one file takes.
inline constexpr const char* kDeviceListLock = "Failed to acquire device list lock";
inline constexpr const char* kDeviceLock = "Failed to acquire device lock";

template <class T, class Mutex, class F>
auto exclusive(rt::GuardedLock<T, Mutex>& lock, const char* failure, F&& fn)
    -> std::invoke_result_t<F&, T&> {
  using R = std::invoke_result_t<F&, T&>;
  try {
    return lock.with(fn);
  } catch (const rt::LockFailed&) {
    return R(fail(std::string(failure)));
  }
}

template <class T, class F>
auto shared(rt::SharedGuardedLock<T>& lock, const char* failure, F&& fn)
    -> std::invoke_result_t<F&, const T&> {
  using R = std::invoke_result_t<F&, const T&>;
  try {
    return lock.read(fn);
  } catch (const rt::LockFailed&) {
    return R(fail(std::string(failure)));
  }
}

}  // namespace quvo::hid
