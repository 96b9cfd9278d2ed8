// The result of a library call answered later: completed on the user-interface thread when the
// library's reply arrives. Continuations run there too, in the order they were added.
//
//   api.call_port<rows::now_millis>().then([](const Future<std::uint64_t>& done) {
//     try { use(done.result()); } catch (const BridgeError& e) { report(e.what()); }
//   });
//
// A page ties a continuation to itself, so that an answer arriving after the page closed is
// dropped instead of reaching a destroyed widget:
//
//   device.getOptionalBytes().then(this, [this](const Future<std::optional<OptionalBytes>>& done) { ... });
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quvo::app {

// The value of a call without result.
struct Unit {
  bool operator==(const Unit&) const = default;
};

template <class T>
class Future {
 public:
  using value_type = T;

  Future() : state_(std::make_shared<State>()) {}

  bool isFinished() const { return state_->finished; }
  bool hasError() const { return state_->finished && state_->error != nullptr; }

  // The value; rethrows the call's failure. Only once finished.
  const T& result() const {
    if (!state_->finished) throw std::logic_error("The call has not been answered yet");
    if (state_->error) std::rethrow_exception(state_->error);
    return *state_->value;
  }
  std::exception_ptr error() const { return state_->error; }

  // Runs `continuation` once the call is answered (at once when it already is).
  void then(std::function<void(const Future<T>&)> continuation) const {
    if (state_->finished) {
      continuation(*this);
      return;
    }
    state_->continuations.push_back(std::move(continuation));
  }

  // The same, but only while `context` lives: a continuation whose context was destroyed before
  // the answer (or a null context) never runs.
  void then(const QObject* context, std::function<void(const Future<T>&)> continuation) const {
    then([owner = QPointer<const QObject>(context), continuation = std::move(continuation)](const Future<T>& done) {
      if (owner) continuation(done);
    });
  }

  // A future that is already answered, for functions that may answer at once or later.
  static Future ready(T value) {
    Future future;
    future.complete(std::move(value));
    return future;
  }

  // Processes events of the calling (user-interface) thread until the call is answered or the
  // time is up; answers whether it finished. For start-up code and tests.
  bool waitFor(std::chrono::milliseconds timeout) const;

  // Completion, by the bridge.
  void complete(T value) const {
    if (state_->finished) return;
    state_->value.emplace(std::move(value));
    finish();
  }
  void fail(std::exception_ptr error) const {
    if (state_->finished) return;
    state_->error = std::move(error);
    finish();
  }

 private:
  struct State {
    bool finished = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::function<void(const Future<T>&)>> continuations;
  };

  void finish() const {
    state_->finished = true;
    auto continuations = std::move(state_->continuations);
    for (auto& continuation : continuations) continuation(*this);
  }

  std::shared_ptr<State> state_;
};

// Processes the calling thread's events until `done` holds or the time is up.
bool process_events_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

template <class T>
bool Future<T>::waitFor(std::chrono::milliseconds timeout) const {
  auto state = state_;
  return process_events_until([state] { return state->finished; }, timeout);
}

}  // namespace quvo::app
