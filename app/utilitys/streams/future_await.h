// Coroutines over Future<T>: a function returning Future<T> may use co_await on other futures and
// co_return its value. It runs at once up to its first wait on an unanswered future and goes on
// when that future is answered, on the thread that answers it (the user-interface thread).
//
//   Future<int> sum(MemoryStreamAsync& s) {
//     const int a = co_await s.u8();
//     const int b = co_await s.u8();
//     co_return a + b;
//   }
//
// A failure thrown inside the coroutine fails its future; awaiting a failed future rethrows.
// The frame lives until the coroutine ends: whatever it uses by reference must outlive every wait
// (hold shared owners in the frame, not references).
//
// GCC 12 destroys twice a temporary made by a conversion inside a co_await expression (a lambda
// turned into a std::function argument): start such a call into a named future, then await it.
#pragma once

#include <coroutine>
#include <exception>
#include <utility>

#include "bridge/future.h"

namespace quvo::app {

template <class T>
struct FutureAwaiter {
  Future<T> future;
  bool await_ready() const noexcept { return future.isFinished(); }
  void await_suspend(std::coroutine_handle<> handle) const {
    future.then([handle](const Future<T>&) { handle.resume(); });
  }
  T await_resume() const { return future.result(); }
};

template <class T>
FutureAwaiter<T> operator co_await(Future<T> future) {
  return FutureAwaiter<T>{std::move(future)};
}

template <class T>
struct FuturePromise {
  Future<T> future;
  Future<T> get_return_object() const { return future; }
  std::suspend_never initial_suspend() const noexcept { return {}; }
  std::suspend_never final_suspend() const noexcept { return {}; }
  void return_value(T value) const { future.complete(std::move(value)); }
  void unhandled_exception() const { future.fail(std::current_exception()); }
};

}  // namespace quvo::app

template <class T, class... Args>
struct std::coroutine_traits<quvo::app::Future<T>, Args...> {
  using promise_type = quvo::app::FuturePromise<T>;
};
