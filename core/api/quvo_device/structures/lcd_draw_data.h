#pragma once

// One draw entry of a screen layer (commands 0x21 boot-up, 0x22 main, 0x23 sleep).
//
//   offset 0  type_ u8      4  info: 4 bytes, the `LCDInfo` view    12  color u16 (5-6-5)
//          1  key_num u8    8  site_x i16                           14  bg_color u16 (5-6-5)
//          2  key_event u8 10  site_y i16                           16  reserve u32
//          3  fn_mask u8                                            20  str: text to the end
//
// `str` is UTF-8 when `type_` is 4 and UTF-16LE when it is 5; for any other type it is absent.
//
// The info area is read through four overlaid views that all start at its first byte:
//
//   info byte   LCDFill (4)    LCDFont (3)   LCDPic (1)   LCDWidget (2)
//   0           width lo       size          num          num
//   1           width hi       mixed_mode    -            mixed_mode
//   2           height lo      dig           -            -
//   3           height hi      -             -            -
//
// `LCDInfo` and the four views are sub-records over the draw entry's own buffer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct LCDFill : record::Record<LCDFill> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "LCDFill";
  static constexpr std::string_view kPrefix = "LcdFill";

  using F = record::Fields<LCDFill>;
  static constexpr auto width = F::u16("width", 0);
  static constexpr auto height = F::u16("height", 2);
};

struct LCDFont : record::Record<LCDFont> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "LCDFont";
  static constexpr std::string_view kPrefix = "LcdFont";

  using F = record::Fields<LCDFont>;
  static constexpr auto size = F::u8("size", 0);
  static constexpr auto mixed_mode = F::u8("mixed_mode", 1);
  static constexpr auto dig = F::u8("dig", 2);
};

struct LCDPic : record::Record<LCDPic> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "LCDPic";
  static constexpr std::string_view kPrefix = "LcdPic";

  using F = record::Fields<LCDPic>;
  static constexpr auto num = F::u8("num", 0);
};

struct LCDWidget : record::Record<LCDWidget> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "LCDWidget";
  static constexpr std::string_view kPrefix = "LcdWidget";

  using F = record::Fields<LCDWidget>;
  static constexpr auto num = F::u8("num", 0);
  static constexpr auto mixed_mode = F::u8("mixed_mode", 1);
};

struct LCDInfo : record::Record<LCDInfo> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "LCDInfo";
  static constexpr std::string_view kPrefix = "LcdInfo";

  using F = record::Fields<LCDInfo>;
  static constexpr auto lcd_fill = F::view<LCDFill>("lcd_fill", 0, 4);
  static constexpr auto lcd_font = F::view<LCDFont>("lcd_font", 0, 3);
  static constexpr auto lcd_pic = F::view<LCDPic>("lcd_pic", 0, 1);
  static constexpr auto lcd_widget = F::view<LCDWidget>("lcd_widget", 0, 2);
};

struct LcdDrawData;

namespace lcd_draw_data {
inline constexpr std::uint64_t kTextOffset = 20;
// The text at offset 20 in the encoding that `type_` selects.
std::optional<std::string> str(const LcdDrawData& entry, std::optional<std::string> text);
}  // namespace lcd_draw_data

struct LcdDrawData : record::Record<LcdDrawData> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "LcdDrawData";
  static constexpr std::string_view kPrefix = "LcdDrawData";

  using F = record::Fields<LcdDrawData>;
  static constexpr auto type_ = F::u8("type_", 0);
  static constexpr auto key_num = F::u8("key_num", 1);
  static constexpr auto key_event = F::u8("key_event", 2);
  static constexpr auto fn_mask = F::u8("fn_mask", 3);
  static constexpr auto info = F::view<LCDInfo>("info", 4, 4);
  static constexpr auto site_x = F::i16("site_x", 8);
  static constexpr auto site_y = F::i16("site_y", 10);
  static constexpr auto color = F::u16("color", 12);
  static constexpr auto bg_color = F::u16("bg_color", 14);
  static constexpr auto reserve = F::u32("reserve", 16);
  static constexpr auto str = F::method<&lcd_draw_data::str>("str");
};

}  // namespace quvo::device
