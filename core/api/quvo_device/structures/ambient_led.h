#pragma once

// One ambient light (command 0x2A), 36 bytes.
//
//   offset 0  brightness   1 speed   2 led_count   3 reserve   4 mode
//          5  r   6 g   7 b     (colour, together `color`)
//          8  sub_mode
//          9  r1  10 g1  11 b1  (together `color1`)
//         12  res1
//         13  r2  14 g2  15 b2  (together `color2`)
//         16  res2 u32 LE
//         20  led_map: 16 bytes of flags, LED 8i + j is bit j of byte 20 + i
//
// A colour crosses the bridge as 0x00RRGGBB; a write stores its three bytes (all of them or,
// when they do not all fit, none) and answers the given value. The LED map reads 128 flags and
// writes exactly 128 (anything else answers absent); a map past the buffer's end answers absent
// with the out-of-bounds line.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct AmbientLED;

namespace ambient_led {
inline constexpr std::uint64_t kMapOffset = 20;
inline constexpr std::uint64_t kMapBytes = 16;
inline constexpr std::size_t kMapFlags = 128;

// The colour at bytes base .. base + 2.
template <std::uint64_t Base>
std::optional<std::uint32_t> rgb(const AmbientLED& led, std::optional<std::uint32_t> value);
std::optional<std::vector<bool>> led_map(const AmbientLED& led, std::optional<std::vector<bool>> flags);
}  // namespace ambient_led

struct AmbientLED : record::Record<AmbientLED> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "AmbientLED";
  static constexpr std::string_view kPrefix = "AmbientLed";

  using F = record::Fields<AmbientLED>;
  static constexpr auto brightness = F::u8("brightness", 0);
  static constexpr auto speed = F::u8("speed", 1);
  static constexpr auto led_count = F::u8("led_count", 2);
  static constexpr auto reserve = F::u8("reserve", 3);
  static constexpr auto mode = F::u8("mode", 4);
  static constexpr auto r = F::u8("r", 5);
  static constexpr auto g = F::u8("g", 6);
  static constexpr auto b = F::u8("b", 7);
  static constexpr auto sub_mode = F::u8("sub_mode", 8);
  static constexpr auto r1 = F::u8("r1", 9);
  static constexpr auto g1 = F::u8("g1", 10);
  static constexpr auto b1 = F::u8("b1", 11);
  static constexpr auto res1 = F::u8("res1", 12);
  static constexpr auto r2 = F::u8("r2", 13);
  static constexpr auto g2 = F::u8("g2", 14);
  static constexpr auto b2 = F::u8("b2", 15);
  static constexpr auto res2 = F::u32("res2", 16);
  static constexpr auto color = F::method<&ambient_led::rgb<5>>("color");
  static constexpr auto color1 = F::method<&ambient_led::rgb<9>>("color1");
  static constexpr auto color2 = F::method<&ambient_led::rgb<13>>("color2");
  static constexpr auto led_map = F::method<&ambient_led::led_map>("led_map");
};

template <std::uint64_t Base>
std::optional<std::uint32_t> ambient_led::rgb(const AmbientLED& led, std::optional<std::uint32_t> value) {
  const auto got = led.bytes().with_field(Base, 3, [&](std::uint8_t* at) {
    if (value) {
      at[0] = static_cast<std::uint8_t>(*value >> 16);
      at[1] = static_cast<std::uint8_t>(*value >> 8);
      at[2] = static_cast<std::uint8_t>(*value);
    }
    return (std::uint32_t{at[0]} << 16) | (std::uint32_t{at[1]} << 8) | at[2];
  });
  if (value) return value;
  return got;
}

}  // namespace quvo::device
