#pragma once

// A plain run of payload bytes (hall values, LED status, ...). Its one field `data` starts at the
// view's offset and runs to the end of the shared buffer; only `into_vec` honours the view's len.

#include <string_view>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct ByteArray : record::Record<ByteArray> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "ByteArray";
  static constexpr std::string_view kPrefix = "ByteArray";

  using F = record::Fields<ByteArray>;
  static constexpr auto data = F::bytes("data", 0);
};

}  // namespace quvo::device
