// The number rule of the id and address fields: decimal, or "0x" and hexadecimal digits.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace quvo::app {

// 0 for the empty text; "0x" and hexadecimal digits (0 when nothing follows); otherwise a decimal
// integer (with an optional sign). None when the text is not such a number.
std::optional<std::int64_t> tryParseDecOrHex(const QString& text);
// The same, only within 0 to 65535.
std::optional<int> tryParseDecOrHexU16(const QString& text);

// "0x" and 4 lower-case hexadecimal digits.
QString hexId(int id);

}  // namespace quvo::app
