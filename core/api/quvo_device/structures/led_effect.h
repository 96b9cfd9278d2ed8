#pragma once

// The global lighting effect (command 0x26, index 0), 48 bytes.
//
//   offset 0  r   1 g   2 b   (the effect colour, together `color`)
//          3  sw  4 mode  5 sub_mode  6 speed  7 brightness
//          8  profile_color[0..3]   colour words at 8, 12, 16, 20
//         24  numlock_color   28 capslock_color   32 scrolllock_color
//         36  socd_color      40 fn_diff_color    44 tap_color
//
// A colour word is stored as red, green, blue, fourth byte and crosses the bridge as 0xXXRRGGBB:
// the stored little-endian word with its bytes 0 and 2 exchanged. Colour-word writes answer the
// given value. `color` reads bytes 0 to 3 (absent when `sw` is past the end) as 0xFFRRGGBB and
// writes the three colour bytes only, all of them or, when they do not all fit, none.

#include <cstdint>
#include <optional>
#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct LedEffect;

namespace led_effect {
// Stored word <-> bridge value: bytes 0 and 2 exchanged (its own inverse).
constexpr std::uint32_t swap_red_blue(std::uint32_t v) {
  return (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
}
inline constexpr std::uint8_t kProfileCount = 4;

// The colour word at view offset k: a write stores the swapped value (when all four bytes fit)
// and answers the given value; a read answers the stored word swapped back.
std::optional<std::uint32_t> colour_word_at(const LedEffect& effect, std::uint64_t k,
                                            std::optional<std::uint32_t> value);
template <std::uint64_t K>
std::optional<std::uint32_t> colour_word(const LedEffect& effect, std::optional<std::uint32_t> value) {
  return colour_word_at(effect, K, value);
}

std::optional<std::uint32_t> color(const LedEffect& effect, std::optional<std::uint32_t> value);
// The colour word of profile `index`; absent, touching nothing, for an index above 3.
std::optional<std::uint32_t> profile_color(const LedEffect& effect, std::uint8_t index,
                                           std::optional<std::uint32_t> value);
}  // namespace led_effect

struct LedEffect : record::Record<LedEffect> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "LedEffect";
  static constexpr std::string_view kPrefix = "LedEffect";

  using F = record::Fields<LedEffect>;
  static constexpr auto r = F::u8("r", 0);
  static constexpr auto g = F::u8("g", 1);
  static constexpr auto b = F::u8("b", 2);
  static constexpr auto sw = F::u8("sw", 3);
  static constexpr auto mode = F::u8("mode", 4);
  static constexpr auto sub_mode = F::u8("sub_mode", 5);
  static constexpr auto speed = F::u8("speed", 6);
  static constexpr auto brightness = F::u8("brightness", 7);
  static constexpr auto color = F::method<&led_effect::color>("color");
  static constexpr auto profile_color = F::method<&led_effect::profile_color>("profile_color");
  static constexpr auto numlock_color = F::method<&led_effect::colour_word<24>>("numlock_color");
  static constexpr auto capslock_color = F::method<&led_effect::colour_word<28>>("capslock_color");
  static constexpr auto scrolllock_color = F::method<&led_effect::colour_word<32>>("scrolllock_color");
  static constexpr auto socd_color = F::method<&led_effect::colour_word<36>>("socd_color");
  static constexpr auto fn_diff_color = F::method<&led_effect::colour_word<40>>("fn_diff_color");
  static constexpr auto tap_color = F::method<&led_effect::colour_word<44>>("tap_color");
};

}  // namespace quvo::device
