/*
 * Converts between UTF-16 text and GBK bytes with two ICU converters per thread, opened on first
 * use and closed when the thread ends. appendGbk uses the one with ICU's default substitution,
 * decodeGbkPair the one that stops at invalid input.
 */
#include "utilitys/scripts/gbk_codec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <stdexcept>

namespace quvo::app::scripts {

namespace {

struct Closer {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, Closer>;

// With strict set, malformed bytes raise an error instead of turning into a replacement character.
// Throws if ICU cannot supply the converter.
Converter openGbk(bool strict) {
  UErrorCode error = U_ZERO_ERROR;
  Converter converter(ucnv_open("GBK", &error));
  if (U_FAILURE(error) || !converter) throw std::runtime_error("The GBK converter is not available");
  if (strict) {
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    if (U_FAILURE(error)) throw std::runtime_error("The GBK converter refused its stop callback");
  }
  return converter;
}

// A UConverter keeps conversion state and must not be shared between threads, hence thread_local.
UConverter* encoder() {
  thread_local Converter converter = openGbk(false);
  return converter.get();
}

UConverter* strictDecoder() {
  thread_local Converter converter = openGbk(true);
  return converter.get();
}

}  // namespace

void appendGbk(std::vector<std::int64_t>& out, QStringView text) {
  if (text.isEmpty()) return;
  std::vector<char> buffer(static_cast<std::size_t>(text.size()) * 4 + 8);
  UErrorCode error = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(encoder(), buffer.data(), static_cast<int32_t>(buffer.size()),
                                    reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()),
                                    &error);
  // On failure out is left as it was, since bytes are appended only after the whole conversion.
  if (U_FAILURE(error)) return;
  // The cast keeps bytes in 0 to 255: 0xD6 becomes 214, not -42 where char is signed.
  for (int32_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(buffer[static_cast<std::size_t>(i)]));
}

std::optional<QString> decodeGbkPair(std::uint8_t lead, std::uint8_t trail) {
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  UChar result[4];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(strictDecoder(), result, 4, pair, 2, &error);
  if (U_FAILURE(error) || n <= 0) return std::nullopt;
  return QString(reinterpret_cast<const QChar*>(result), n);
}

}  // namespace quvo::app::scripts
