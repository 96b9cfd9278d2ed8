#pragma once

// A colour table (command 0x12, one table per index): two header bytes, then 3-byte colours, as
// many as whole slots fit in the view behind byte 2 (`number_of_colors` plays no part).
//
//   offset 0  number_of_colors u8
//          1  reserve0 u8
//          2  colours: QuvoColorData slots of 3 bytes (r, g, b)
//
// `QuvoColorData` is a sub-record: made only by `ColorTable_data`, over the table's own buffer.

#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct QuvoColorData : record::Record<QuvoColorData> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "QuvoColorData";
  static constexpr std::string_view kPrefix = "QuvoColorData";

  using F = record::Fields<QuvoColorData>;
  static constexpr auto r = F::u8("r", 0);
  static constexpr auto g = F::u8("g", 1);
  static constexpr auto b = F::u8("b", 2);
};

struct ColorTable : record::Record<ColorTable> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "ColorTable";
  static constexpr std::string_view kPrefix = "ColorTable";

  using F = record::Fields<ColorTable>;
  static constexpr auto number_of_colors = F::u8("number_of_colors", 0);
  static constexpr auto reserve0 = F::u8("reserve0", 1);
  static constexpr auto data = F::view_list<QuvoColorData>("data", 2, 3, 3, record::ListEnd::ViewLen);
};

}  // namespace quvo::device
