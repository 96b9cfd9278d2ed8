/*
 * Reads and writes the effect's colours in place: each function stores a given value and hands it
 * back, or decodes the stored bytes when none is given.
 */
#include "api/quvo_device/structures/led_effect.h"

namespace quvo::device::led_effect {

std::optional<std::uint32_t> color(const LedEffect& effect, std::optional<std::uint32_t> value) {
  if (value) {
    (void)effect.bytes().with_field(0, 3, [&](std::uint8_t* at) {
      // The value's top byte is dropped: 0xAA112233 is stored as 11 22 33.
      at[0] = static_cast<std::uint8_t>(*value >> 16);
      at[1] = static_cast<std::uint8_t>(*value >> 8);
      at[2] = static_cast<std::uint8_t>(*value);
      return true;
    });
    return value;
  }
  return effect.bytes().with_field(0, 4, [](std::uint8_t* at) {
    return 0xFF000000u | (std::uint32_t{at[0]} << 16) | (std::uint32_t{at[1]} << 8) | at[2];
  });
}

std::optional<std::uint32_t> colour_word_at(const LedEffect& effect, std::uint64_t k,
                                            std::optional<std::uint32_t> value) {
  if (value) {
    (void)effect.bytes().u32(k, swap_red_blue(*value));
    return value;
  }
  const std::optional<std::uint32_t> stored = effect.bytes().read_u32(k);
  if (!stored) return std::nullopt;
  return swap_red_blue(*stored);
}

std::optional<std::uint32_t> profile_color(const LedEffect& effect, std::uint8_t index,
                                           std::optional<std::uint32_t> value) {
  if (index >= kProfileCount) return std::nullopt;
  // Index 3 gives offset 20, the last word before offset 24.
  return colour_word_at(effect, 8 + 4 * std::uint64_t{index}, value);
}

}  // namespace quvo::device::led_effect
