// Rules of the configuration host that need no widgets.
#pragma once

#include <QString>

#include <optional>

namespace quvo::app {

// Below this width the host puts its side menu in a drawer (exactly this width is wide).
inline constexpr double kNarrowBelowWidth = 1000;
inline bool isNarrowWidth(double width) { return width < kNarrowBelowWidth; }

// The empty text is 0; "0x..." is hexadecimal (nothing after it: 0); anything else decimal. None
// when the text cannot be read or the value lies outside 0..0xFFFF.
std::optional<int> tryParseDecOrHexU16(const QString& text);

// "0x" and 4 lower-case hexadecimal digits.
QString hexId(int id);

}  // namespace quvo::app
