/*
 * Converts an ambient light's LED map between packed bits and 128 booleans, working on a sub-view
 * that starts at the map.
 */
#include "api/quvo_device/structures/ambient_led.h"

namespace quvo::device::ambient_led {

std::optional<std::vector<bool>> led_map(const AmbientLED& led, std::optional<std::vector<bool>> flags) {
  const std::optional<RwBytes> map = led.bytes().ref_at(kMapOffset, kMapBytes);
  if (!map) return std::nullopt;
  if (flags) {
    // The packing loop indexes flags up to 8 * 15 + 7 = 127 without a check, so the size must
    // match first. Flag 10 lands in byte 1, bit 2.
    if (flags->size() != kMapFlags) return std::nullopt;
    (void)map->with_field(0, kMapBytes, [&](std::uint8_t* at) {
      for (std::size_t i = 0; i < kMapBytes; ++i) {
        std::uint8_t byte = 0;
        for (unsigned j = 0; j < 8; ++j) byte = static_cast<std::uint8_t>(byte | ((*flags)[8 * i + j] ? 1u << j : 0u));
        at[i] = byte;
      }
      return true;
    });
    return flags;
  }
  return map->with_field(0, kMapBytes, [](std::uint8_t* at) {
    std::vector<bool> out(kMapFlags);
    for (std::size_t i = 0; i < kMapFlags; ++i) out[i] = (at[i / 8] >> (i % 8)) & 1;
    return out;
  });
}

}  // namespace quvo::device::ambient_led
