/*
 * Builds the quoted, escaped form of error texts for log lines. The text is decoded to code
 * points, and each is written as a short escape, as itself, or as a hexadecimal escape. Both
 * HidError types end up in the same routine, so their log forms agree.
 */
#include "api/hid/hid_error.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "api/base/values.h"
#include "api/utility/utf8.h"

namespace quvo::hid {
namespace {

bool printable(char32_t c) {
  // The blank belongs to the space separators refused below, so it has to be let through first.
  if (c == U' ') return true;
  const auto category = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
  switch (category) {
    case U_UNASSIGNED:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      break;
  }
  return !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  utf8::decode(text, [&](char32_t c) {
    switch (c) {
      case U'\\': out += "\\\\"; return;
      case U'"': out += "\\\""; return;
      case U'\t': out += "\\t"; return;
      case U'\r': out += "\\r"; return;
      case U'\n': out += "\\n"; return;
      case U'\0': out += "\\0"; return;
      default: break;
    }
    if (printable(c)) {
      utf8::append(out, c);
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
      out += escaped;
    }
  });
  out.push_back('"');
  return out;
}

std::string HidError::debug() const { return "HidError { details: " + debug_quoted(details) + " }"; }

}  // namespace quvo::hid

namespace quvo {

std::string HidError::debug_text() const { return hid::HidError(details).debug(); }

}  // namespace quvo
