#include "api/quvo_device/structures/string_content.h"

#include <algorithm>
#include <limits>

#include "api/log.h"
#include "api/quvo_device/bytes/text_encoding.h"

namespace quvo::device::string_content {

namespace {

// The byte length of the UTF-8 character that starts with `lead`. The texts measured here are
// valid UTF-8 (bridge texts are checked, stored texts come out of a decoder).
std::size_t utf8_char_len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

// Calls fn(character as UTF-8) for each character of `text`, in order.
template <class F>
void for_each_char(std::string_view text, F&& fn) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = utf8_char_len(static_cast<unsigned char>(text[i]));
    if (n > text.size() - i) n = text.size() - i;
    fn(text.substr(i, n));
    i += n;
  }
}

// Byte length of one character in an encoding; 0 when the encoding has no per-character length.
std::uint64_t char_len(std::uint8_t encoding, std::string_view ch) {
  switch (encoding) {
    case kEncodingGb18030: return text::encode_gb18030(ch).size();
    case kEncodingUtf16Le: return ch.size() == 4 ? 4 : 2;
    default: return 0;
  }
}

std::uint64_t terminator_len(std::uint8_t encoding) { return encoding == kEncodingUtf16Le ? 2 : 1; }

}  // namespace

StringContent create(RwBytes device_form) {
  const std::optional<std::uint8_t> encoding = device_form.read_u8(0);
  if (!encoding) throw FatalError(kEncodingMissing);
  if (device_form.len() == 0) throw FatalError(kBytesMissing);
  std::optional<RwBytes> area = device_form.ref_at(1, device_form.len() - 1);
  if (!area) throw FatalError(kBytesMissing);
  return StringContent(std::move(*area), *encoding);
}

ByteVec get_str_len(std::uint8_t encoding, std::string_view text) {
  ByteVec out;
  if (encoding != kEncodingGb18030 && encoding != kEncodingUtf16Le) return out;
  for_each_char(text, [&](std::string_view ch) { out.push_back(static_cast<std::uint8_t>(char_len(encoding, ch))); });
  return out;
}

std::optional<std::uint8_t> get_encoding_byte(const StringContent& s) { return s.encoding_byte(); }

void set_encoding_byte(const StringContent& s, std::optional<std::uint8_t> encoding) {
  s.set_encoding_byte(encoding);
}

std::uint64_t bytes_len(const StringContent& s) { return s.bytes().len(); }

std::uint16_t len(const StringContent& s) {
  const std::optional<std::string> text = str(s, std::nullopt);
  if (!text) return 0;
  std::uint64_t total = 0;
  for (std::uint8_t n : get_str_len(*s.encoding_byte(), *text)) total += n;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint16_t>::max()));
}

std::optional<std::string> str(const StringContent& s, std::optional<std::string> text) {
  const std::optional<std::uint8_t> encoding = s.encoding_byte();
  if (!encoding) return std::nullopt;
  return s.bytes().str(*encoding, 0, std::move(text));
}

std::optional<std::uint8_t> encoding(const StringContent& s, std::optional<std::uint8_t> value) {
  if (!value) return s.encoding_byte();
  const std::uint8_t target = *value;
  // Nothing to carry over: no encoding, or no readable text in it. The record stays as it is.
  if (!s.encoding_byte()) return value;
  const std::optional<std::string> text = str(s, std::nullopt);
  if (!text) return value;
  if (target != kEncodingGb18030 && target != kEncodingUtf16Le && target != kEncodingUtf8) {
    // No text can be written in it: the bytes stay as they are, under the new encoding byte.
    s.set_encoding_byte(target);
    return value;
  }

  // Keep the leading characters that fit the text area together with the terminator. UTF-8 is
  // measured by its own bytes, so a re-encoding to it keeps the text.
  const std::uint64_t room = s.bytes().len();
  const std::uint64_t terminator = terminator_len(target);
  std::uint64_t total = 0;
  std::size_t kept = 0;
  bool full = false;
  for_each_char(*text, [&](std::string_view ch) {
    if (full) return;
    const std::uint64_t n = target == kEncodingUtf8 ? ch.size() : char_len(target, ch);
    if (total + n + terminator > room) {
      full = true;
      return;
    }
    total += n;
    kept += ch.size();
  });

  // A text that does not fit before the buffer's end is not written; the record then keeps the
  // encoding its bytes are in. The answer is the given encoding either way.
  if (s.bytes().str(target, 0, text->substr(0, kept))) s.set_encoding_byte(target);
  return value;
}

}  // namespace quvo::device::string_content
