#include "api/input_recorder/fake_hook.h"

#include <chrono>

namespace quvo::input {

void FakeInputHook::fail_with(std::string description) {
  std::lock_guard<std::mutex> held(mutex_);
  failure_ = std::move(description);
}

void FakeInputHook::push(const HookEvent& event) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    queue_.push_back(event);
  }
  changed_.notify_all();
}

bool FakeInputHook::running() const {
  std::lock_guard<std::mutex> held(mutex_);
  return running_;
}

void FakeInputHook::wait_drained() const {
  std::unique_lock<std::mutex> held(mutex_);
  changed_.wait(held, [&] { return (queue_.empty() && !delivering_) || !running_; });
}

void FakeInputHook::run(const EventHandler& on_event, const std::function<bool()>& keep_running) {
  std::unique_lock<std::mutex> held(mutex_);
  if (failure_) throw HookError(*failure_);
  running_ = true;
  changed_.notify_all();
  while (keep_running()) {
    if (queue_.empty()) {
      changed_.wait_for(held, std::chrono::milliseconds(10));
      continue;
    }
    HookEvent event = queue_.front();
    queue_.pop_front();
    delivering_ = true;
    held.unlock();
    on_event(event);
    held.lock();
    delivering_ = false;
    changed_.notify_all();
  }
  running_ = false;
  changed_.notify_all();
}

}  // namespace quvo::input
