// Coroutines over the bridge's Future: a function returning Future<T> may be written as a
// coroutine, and a Future may be awaited. Everything resumes on the user-interface thread, where
// futures complete.
//
//   Future<int> twice(Future<int> value) { co_return 2 * co_await value; }
//   Future<Unit> later() { co_await firmware::delay(1000); co_return Unit{}; }
#pragma once

#include <coroutine>
#include <exception>
#include <utility>

#include "bridge/future.h"

namespace quvo::app {

template <class T>
auto operator co_await(Future<T> future) {
  struct Awaiter {
    Future<T> future;
    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) const {
      future.then([handle](const Future<T>&) { handle.resume(); });
    }
    T await_resume() const { return future.result(); }
  };
  return Awaiter{std::move(future)};
}

namespace firmware {

// Completes after `ms` milliseconds of the event loop.
Future<Unit> delay(int ms);

}  // namespace firmware
}  // namespace quvo::app

template <class T, class... Args>
struct std::coroutine_traits<quvo::app::Future<T>, Args...> {
  struct promise_type {
    quvo::app::Future<T> future;
    quvo::app::Future<T> get_return_object() { return future; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_value(T value) { future.complete(std::move(value)); }
    void unhandled_exception() { future.fail(std::current_exception()); }
  };
};
