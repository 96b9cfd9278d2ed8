#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quvo::input {

// The kind of a recorded event; the numbers are the indexes that cross the bridge.
enum class InputEventType : std::int32_t {
  mouseMove = 0,
  mouseWheel = 1,
  keyPress = 2,
  keyRelease = 3,
  buttonPress = 4,
  buttonRelease = 5,
};

// One recorded keyboard or mouse event. A plain value: the fields are held directly.
struct InputEvent {
  InputEventType event_type = InputEventType::mouseMove;
  std::optional<std::int32_t> key_code;  // key events: HID usage; button events: button code
  std::optional<double> mouse_x;         // pointer moves: position in screen pixels
  std::optional<double> mouse_y;
  std::optional<std::int32_t> scroll_x;  // wheel events: steps
  std::optional<std::int32_t> scroll_y;
  std::uint64_t time_nanosec = 0;        // nanoseconds since 1970-01-01 00:00:00 UTC

  bool operator==(const InputEvent&) const = default;
};

// Appends the event's fields in their order and in their bridge forms: the type as a 32-bit
// index, each optional field as a flag byte followed (when present) by the little-endian value
// (4 bytes for the integers, 8 for the doubles), then the time as 8 bytes.
void write_input_event(const InputEvent& event, std::vector<std::uint8_t>& out);

}  // namespace quvo::input
