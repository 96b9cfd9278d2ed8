#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "api/input_recorder/keys.h"

namespace quvo::input {

enum class HookEventKind { KeyPressed, KeyReleased, ButtonPressed, ButtonReleased, PointerMoved, WheelTurned };

enum class MouseButton { Left, Right, Middle, Other };

struct HookButton {
  MouseButton button = MouseButton::Left;
  std::uint32_t number = 0;  // for `Other`: the hook's number of the extra button
};

// One event of the global keyboard and mouse hook. Only the fields of its kind are meaningful.
struct HookEvent {
  HookEventKind kind = HookEventKind::PointerMoved;
  HookKey key;                 // KeyPressed, KeyReleased
  HookButton button;           // ButtonPressed, ButtonReleased
  double x = 0, y = 0;         // PointerMoved: pointer position in screen pixels
  std::int64_t wheel_x = 0;    // WheelTurned: horizontal delta, 120 per notch, positive to the right
  std::int64_t wheel_y = 0;    // WheelTurned: vertical delta, 120 per notch, positive away from the user
  std::chrono::system_clock::time_point time;  // when the hook received the event
};

// A hook that could not be installed or stopped working; what() is its description.
class HookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A global keyboard and mouse hook.
class InputHook {
 public:
  using EventHandler = std::function<void(const HookEvent&)>;

  virtual ~InputHook() = default;

  // Installs the hook and delivers its events to `on_event`, one at a time, on the calling
  // thread. Returns once `keep_running` answers false (it is asked after every event and at
  // least ten times a second). Throws HookError when the hook cannot be installed or fails.
  virtual void run(const EventHandler& on_event, const std::function<bool()>& keep_running) = 0;
};

}  // namespace quvo::input
