/*
 * Converts an LED slot's bytes to and from triples, where a given triple is written and returned
 * uncut.
 */
#include "api/quvo_device/structures/led_info.h"

namespace quvo::device::led_data {

std::optional<Triple> led_color_speed(const LedData& led, std::optional<Triple> value) {
  if (value) {
    const auto [mode, color_mode, speed] = *value;
    // The masks keep an oversized value out of its neighbours' bits; (2, 1, 3) packs to 0x02 |
    // 0x10 | 0xC0 = 0xD2.
    const auto packed = static_cast<std::uint8_t>((mode & 0x0F) | ((color_mode & 0x03) << 4) | ((speed & 0x03) << 6));
    (void)led.bytes().u8(0, packed);
    return value;
  }
  const std::optional<std::uint8_t> v = led.bytes().read_u8(0);
  if (!v) return std::nullopt;
  return Triple(*v & 0x0F, (*v >> 4) & 0x03, *v >> 6);
}

std::optional<Triple> color(const LedData& led, std::optional<Triple> value) {
  const auto got = led.bytes().with_field(4, 3, [&](std::uint8_t* at) {
    if (value) std::tie(at[0], at[1], at[2]) = *value;
    return Triple(at[0], at[1], at[2]);
  });
  if (value) return value;
  return got;
}

}  // namespace quvo::device::led_data
