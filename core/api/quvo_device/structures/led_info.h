#pragma once

// The LED layout (command 0x11, one LED per index) and its LED functions.
//
// `LEDInfo`: a 16-byte header, then one 8-byte `LedData` slot per function layer, as many as
// whole slots fit in the view behind byte 16.
//
//   offset 0  valid u8        4  led_site_x u16    10  led_height u16
//          1  led_class u8    6  led_site_y u16    12  fillet_angle u16
//          2  reserve0 u16    8  led_width u16     14  reserve1 u16
//         16  led_fn: LedData slots of 8 bytes
//
// `LedData` (a sub-record: made only by `LedInfo_led_fn`, over the LED's own buffer):
//
//   offset 0  led_color_speed: led_mode bits 0-3, color_mode bits 4-5, speed bits 6-7
//          1  event   2 lighting_time   3 dark_time
//          4  r   5 g   6 b   (together `color`)
//          7  color_table_number
//
// The three bit fields answer the value given to them and fail the call when byte 0 lies past
// the buffer's end. The packed triple and the colour triple answer a given triple as given; a
// write that cannot store all its bytes stores none of them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct LedData;

namespace led_data {
using Triple = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;
inline constexpr const char* kPackedMissing = "led_color_speed not found in LedData";

// (mode, colour mode, speed) of byte 0; a write packs the three values cut to their widths.
std::optional<Triple> led_color_speed(const LedData& led, std::optional<Triple> value);
// (r, g, b) of bytes 4 to 6.
std::optional<Triple> color(const LedData& led, std::optional<Triple> value);
}  // namespace led_data

struct LedData : record::Record<LedData> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "LedData";
  static constexpr std::string_view kPrefix = "LedData";

  using F = record::Fields<LedData>;
  static constexpr auto led_color_speed = F::method<&led_data::led_color_speed>("led_color_speed");
  static constexpr auto led_mode = F::bits<std::uint8_t, std::uint8_t>("led_mode", 0, 0, 4, led_data::kPackedMissing);
  static constexpr auto color_mode =
      F::bits<std::uint8_t, std::uint8_t>("color_mode", 0, 4, 2, led_data::kPackedMissing);
  static constexpr auto speed = F::bits<std::uint8_t, std::uint8_t>("speed", 0, 6, 2, led_data::kPackedMissing);
  static constexpr auto event = F::u8("event", 1);
  static constexpr auto lighting_time = F::u8("lighting_time", 2);
  static constexpr auto dark_time = F::u8("dark_time", 3);
  static constexpr auto r = F::u8("r", 4);
  static constexpr auto g = F::u8("g", 5);
  static constexpr auto b = F::u8("b", 6);
  static constexpr auto color_table_number = F::u8("color_table_number", 7);
  static constexpr auto color = F::method<&led_data::color>("color");
};

struct LEDInfo : record::Record<LEDInfo> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "LEDInfo";
  static constexpr std::string_view kPrefix = "LedInfo";

  using F = record::Fields<LEDInfo>;
  static constexpr auto valid = F::u8("valid", 0);
  static constexpr auto led_class = F::u8("led_class", 1);
  static constexpr auto reserve0 = F::u16("reserve0", 2);
  static constexpr auto led_site_x = F::u16("led_site_x", 4);
  static constexpr auto led_site_y = F::u16("led_site_y", 6);
  static constexpr auto led_width = F::u16("led_width", 8);
  static constexpr auto led_height = F::u16("led_height", 10);
  static constexpr auto fillet_angle = F::u16("fillet_angle", 12);
  static constexpr auto reserve1 = F::u16("reserve1", 14);
  // The slot count follows from the view's len; a slot past the buffer's end ends the list.
  static constexpr auto led_fn = F::view_list<LedData>("led_fn", 16, 8, 8, record::ListEnd::ViewLen);
};

}  // namespace quvo::device
