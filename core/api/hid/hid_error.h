// The error value of the whole HID layer, and the quoted debug form of texts used in log lines.
#pragma once

#include <string>
#include <string_view>

namespace quvo::hid {

struct HidError {
  std::string details;

  HidError() = default;
  explicit HidError(std::string text) : details(std::move(text)) {}

  // HidError { details: "<details, quoted>" }
  std::string debug() const;

  friend bool operator==(const HidError&, const HidError&) = default;
};

// The text in double quotes with the standard escapes: \\ and \" for backslash and double quote;
// \t, \r, \n, \0; every other character that is not printable (controls, format characters,
// separators other than the blank, unassigned and private-use code points, combining marks) as
// \u{hex} with lower-case digits. Bytes that are not valid UTF-8 read as U+FFFD.
std::string debug_quoted(std::string_view text);

}  // namespace quvo::hid
