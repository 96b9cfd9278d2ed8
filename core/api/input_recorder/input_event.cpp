#include "api/input_recorder/input_event.h"

#include <bit>

namespace quvo::input {

namespace {

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_optional_i32(std::vector<std::uint8_t>& out, const std::optional<std::int32_t>& value) {
  out.push_back(value ? 1 : 0);
  if (value) put_le(out, static_cast<std::uint32_t>(*value), 4);
}

void put_optional_f64(std::vector<std::uint8_t>& out, const std::optional<double>& value) {
  out.push_back(value ? 1 : 0);
  if (value) put_le(out, std::bit_cast<std::uint64_t>(*value), 8);
}

}  // namespace

void write_input_event(const InputEvent& event, std::vector<std::uint8_t>& out) {
  put_le(out, static_cast<std::uint32_t>(event.event_type), 4);
  put_optional_i32(out, event.key_code);
  put_optional_f64(out, event.mouse_x);
  put_optional_f64(out, event.mouse_y);
  put_optional_i32(out, event.scroll_x);
  put_optional_i32(out, event.scroll_y);
  put_le(out, event.time_nanosec, 8);
}

}  // namespace quvo::input
