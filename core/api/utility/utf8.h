// UTF-8 in one place: decoding with U+FFFD for every maximal malformed subpart (the Encoding
// Standard's decoder), encoding of code points, the strict check with its standard failure text,
// and wide texts (UTF-32 wchar_t, as hidapi answers them) to UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quvo::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Appends the UTF-8 form of one code point (the caller passes scalar values).
void append(std::string& out, char32_t cp);

// Calls emit(cp) for every scalar value of `in`, with U+FFFD for every maximal malformed subpart;
// answers false when any replacement happened.
template <class Emit>
bool decode(std::span<const std::uint8_t> in, Emit&& emit) {
  bool clean = true;
  char32_t cp = 0;
  int needed = 0, seen = 0;
  std::uint8_t lower = 0x80, upper = 0xBF;
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t b = in[i];
    if (needed == 0) {
      ++i;
      if (b < 0x80) {
        emit(char32_t(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x07;
      } else {
        emit(kReplacement);
        clean = false;
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The byte is processed again as the start of the next sequence.
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      emit(kReplacement);
      clean = false;
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      emit(cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  if (needed != 0) {
    emit(kReplacement);
    clean = false;
  }
  return clean;
}

inline bool decode(std::string_view in, auto&& emit) {
  return decode(std::span(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()), emit);
}

// The standard description of the first bad sequence ("invalid utf-8 sequence of 1 bytes from
// index 3", "incomplete utf-8 byte sequence from index 5"), or empty when `bytes` is valid.
std::string error_description(std::span<const std::uint8_t> bytes);

// A wide text as UTF-8; nullopt for a null pointer or a text that holds no valid scalar values.
std::optional<std::string> from_wide(const wchar_t* text);

}  // namespace quvo::utf8

namespace quvo {

// Strict UTF-8 check. Answers true with the text in `out`, or false with the failure text
// ("UTF-8转换失败: ...") in `error`.
bool safe_string_from_utf8(std::span<const std::uint8_t> bytes, std::string& out, std::string& error);

}  // namespace quvo
