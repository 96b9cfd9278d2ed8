#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "api/input_recorder/hook.h"

namespace quvo::input {

// A hook driven by its owner: events pushed from any thread are delivered in order by run().
// Used by tests and wherever no real input is wanted.
class FakeInputHook : public InputHook {
 public:
  // run() throws HookError with this description instead of installing.
  void fail_with(std::string description);

  void push(const HookEvent& event);

  // True while run() is installed (between its start and its return).
  bool running() const;

  // Waits until run() has taken every pushed event and handed it on.
  void wait_drained() const;

  void run(const EventHandler& on_event, const std::function<bool()>& keep_running) override;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<HookEvent> queue_;
  std::optional<std::string> failure_;
  bool running_ = false;
  bool delivering_ = false;
};

}  // namespace quvo::input
