// Observable values of the application. A StateData holds a value (or none) and an ordered list of
// subscriptions; set() stores and notifies, notify() re-announces a value changed in place.
//
//   StateData<int> count(0);
//   auto sub = count.listen([](const std::optional<int>& v) { show(v); });   // called at once
//   count.set(1);        // every subscription sees 1, in the order they were made
//   sub->cancel();
//
// User-interface thread only. A callback that subscribes or cancels on the same StateData during
// a notification pass stops that pass with ConcurrentModificationError once it returns.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quvo::app {

class ConcurrentModificationError : public std::logic_error {
 public:
  ConcurrentModificationError()
      : std::logic_error("Concurrent modification during iteration: the subscriptions changed while they were notified") {}
};

template <class T>
class StateData;

template <class T>
class StateListener;

template <class T>
using StateListenerPtr = std::shared_ptr<StateListener<T>>;

namespace state_detail {
template <class T>
struct Core {
  std::optional<T> value;
  std::vector<StateListenerPtr<T>> listeners;

  void cancel(const StateListener<T>* listener) {
    auto it = std::find_if(listeners.begin(), listeners.end(),
                           [listener](const StateListenerPtr<T>& l) { return l.get() == listener; });
    if (it != listeners.end()) listeners.erase(it);
  }
};
}  // namespace state_detail

// One subscription. Cancelling it after its StateData is gone does nothing.
template <class T>
class StateListener {
 public:
  using Callback = std::function<void(const std::optional<T>&)>;

  StateListener(std::weak_ptr<state_detail::Core<T>> core, Callback callback)
      : core_(std::move(core)), callback_(std::move(callback)) {}

  void cancel() {
    if (auto core = core_.lock()) core->cancel(this);
  }
  const Callback& callback() const { return callback_; }

 private:
  std::weak_ptr<state_detail::Core<T>> core_;
  Callback callback_;
};

template <class T>
class StateData {
 public:
  using Callback = typename StateListener<T>::Callback;
  using Except = std::vector<StateListenerPtr<T>>;

  StateData() : core_(std::make_shared<state_detail::Core<T>>()) {}
  explicit StateData(T initial) : StateData() { core_->value.emplace(std::move(initial)); }
  StateData(const StateData&) = delete;
  StateData& operator=(const StateData&) = delete;

  const std::optional<T>& value() const { return core_->value; }
  // For changes in place; call notify() afterwards.
  std::optional<T>& value() { return core_->value; }
  std::size_t listenerCount() const { return core_->listeners.size(); }

  // With invokeNow and a value present, the callback runs once before the subscription exists.
  StateListenerPtr<T> listen(Callback callback, bool invokeNow = true) {
    auto listener = std::make_shared<StateListener<T>>(core_, std::move(callback));
    if (invokeNow && core_->value.has_value()) listener->callback()(core_->value);
    core_->listeners.push_back(listener);
    return listener;
  }

  void set(std::optional<T> value, const Except& except = {}) {
    core_->value = std::move(value);
    notify(except);
  }

  // Calls every subscription but those in `except`, each with the value current at its turn.
  void notify(const Except& except = {}) {
    // Kept alive for the pass, so a callback that destroys this StateData ends it cleanly.
    const std::shared_ptr<state_detail::Core<T>> core = core_;
    const std::size_t length = core->listeners.size();
    for (std::size_t i = 0; i < core->listeners.size(); ++i) {
      StateListenerPtr<T> listener = core->listeners[i];
      const bool skipped = std::any_of(except.begin(), except.end(),
                                       [&](const StateListenerPtr<T>& e) { return e == listener; });
      if (!skipped) listener->callback()(core->value);
      if (core->listeners.size() != length) throw ConcurrentModificationError();
    }
  }

  void cancel(const StateListenerPtr<T>& listener) {
    if (listener) core_->cancel(listener.get());
  }

 private:
  std::shared_ptr<state_detail::Core<T>> core_;
};

}  // namespace quvo::app
