/*
 * Encodes code points as UTF-8, checks bytes strictly and converts wide text. The check lies in
 * error_description, which stops at the first bad sequence; safe_string_from_utf8 reads its empty
 * answer as valid and copies the bytes only then. from_wide filters out surrogates and values
 * above 0x10FFFF itself, because append checks nothing.
 */
#include "api/utility/utf8.h"

namespace quvo::utf8 {

namespace {
bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }
}  // namespace

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Example: 0x20AC splits into 0x2, 0x02 and 0x2C and is written as E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string error_description(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // Captures i by reference, so the message names the start of the sequence being examined.
  auto invalid = [&](std::size_t len) {
    return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " + std::to_string(i);
  };
  auto incomplete = [&] { return "incomplete utf-8 byte sequence from index " + std::to_string(i); };
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    // C0 and C1 could begin only overlong forms, and F5 and above would exceed 0x10FFFF; like
    // stray continuation bytes, they keep width 0.
    if (b >= 0xC2 && b <= 0xDF) width = 2;
    else if (b >= 0xE0 && b <= 0xEF) width = 3;
    else if (b >= 0xF0 && b <= 0xF4) width = 4;
    if (width == 0) return invalid(1);
    if (i + 1 >= n) return incomplete();
    const std::uint8_t second = bytes[i + 1];
    bool second_ok = false;
    if (width == 2) {
      second_ok = is_continuation(second);
    } else if (width == 3) {
      // The narrowed ranges shut out overlong forms (E0, F0), surrogates (ED) and values above
      // 0x10FFFF (F4).
      if (b == 0xE0) second_ok = second >= 0xA0 && second <= 0xBF;
      else if (b == 0xED) second_ok = second >= 0x80 && second <= 0x9F;
      else second_ok = is_continuation(second);
    } else {
      if (b == 0xF0) second_ok = second >= 0x90 && second <= 0xBF;
      else if (b == 0xF4) second_ok = second >= 0x80 && second <= 0x8F;
      else second_ok = is_continuation(second);
    }
    if (!second_ok) return invalid(1);
    for (std::size_t k = 2; k < width; ++k) {
      if (i + k >= n) return incomplete();
      // The length counts the bytes that still fitted: E2 82 41 fails at k = 2 and is reported as
      // 2 bytes.
      if (!is_continuation(bytes[i + k])) return invalid(k);
    }
    i += width;
  }
  return {};
}

std::optional<std::string> from_wide(const wchar_t* text) {
  if (text == nullptr) return std::nullopt;
  std::string out;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    // A negative wchar_t becomes a large unsigned number here and is refused by the range test.
    const auto c = static_cast<std::uint32_t>(*p);
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
    append(out, c);
  }
  return out;
}

}  // namespace quvo::utf8

namespace quvo {

bool safe_string_from_utf8(std::span<const std::uint8_t> bytes, std::string& out, std::string& error) {
  std::string description = utf8::error_description(bytes);
  if (!description.empty()) {
    error = "UTF-8转换失败: " + description;
    return false;
  }
  out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace quvo
