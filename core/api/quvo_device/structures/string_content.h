#pragma once

// A device text: an item of the text (0x17), password (0x16) and script-name (0x19) lists, and
// the password of the lock commands.
//
// Device form: one encoding byte, then the text area holding the encoded text and its
// terminator. The record keeps the encoding byte in the object (`encoding_byte`, absent = no
// encoding) and views only the text area; changing the encoding byte never writes the buffer.
//
//   encoding byte  2 GB18030, 3 UTF-16LE, 4 UTF-8 (see bytes/text_encoding.h)
//
// A text is read from the area's start up to its terminator or the end of the shared buffer and
// written with its terminator; a text that does not fit before the buffer's end is not written.
// Re-encoding (`encoding` with a value) rewrites the text in the new encoding, cut to the
// characters that fit the area together with their terminator, and takes the new encoding byte
// only when that write succeeded; an encoding byte without a text encoding is taken as it is.
// The answer is the given encoding byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"

namespace quvo::device {

struct StringContent;

namespace string_content {
inline constexpr const char* kEncodingMissing = "encoding not found in StringContent";
inline constexpr const char* kBytesMissing = "bytes not found in StringContent";

// From the device form: byte 0 is the encoding byte, the rest of the view the text area (a view
// of the same buffer). Fails with kEncodingMissing when the view starts at or past its buffer's
// end, with kBytesMissing when the view is empty or passes its buffer's end.
StringContent create(RwBytes device_form);

// The byte length of each character of `text` in encoding 2 (GB18030) or 3 (UTF-16LE); the empty
// list for any other encoding byte.
ByteVec get_str_len(std::uint8_t encoding, std::string_view text);

std::optional<std::uint8_t> get_encoding_byte(const StringContent& s);
void set_encoding_byte(const StringContent& s, std::optional<std::uint8_t> encoding);
// The text area's length (the view's len).
std::uint64_t bytes_len(const StringContent& s);
// The stored text's length in bytes in the record's encoding, terminator excluded; 0 when there
// is no readable text or the encoding has no per-character lengths.
std::uint16_t len(const StringContent& s);
// The text in the record's encoding; a write answers the given text, absent when it does not fit.
std::optional<std::string> str(const StringContent& s, std::optional<std::string> text);
// Without a value: the encoding byte. With one: re-encodes the stored text (see the top of this
// file) and answers the value. A value without a text encoding becomes the encoding byte and
// leaves the bytes; a text that cannot be written keeps the record as it was.
std::optional<std::uint8_t> encoding(const StringContent& s, std::optional<std::uint8_t> value);
}  // namespace string_content

struct StringContent : record::Record<StringContent> {
  static constexpr std::string_view kTypeName = "StringContent";
  static constexpr std::string_view kPrefix = "StringContent";
  static constexpr std::uint8_t kDefaultEncoding = 3;  // `_new` and `_empty`: UTF-16LE

  StringContent() : StringContent(RwBytes()) {}
  explicit StringContent(RwBytes text_area, std::optional<std::uint8_t> encoding = kDefaultEncoding) noexcept
      : Record(std::move(text_area)), encoding_byte_(encoding) {}

  std::optional<std::uint8_t> encoding_byte() const noexcept { return encoding_byte_; }
  // The encoding byte is object state beside the view; like the view it is changed only under
  // the object's write lock, through the accessors below.
  void set_encoding_byte(std::optional<std::uint8_t> e) const noexcept { encoding_byte_ = e; }

  using F = record::Fields<StringContent>;
  static constexpr auto auto_accessor_get_encoding_byte =
      F::method<&string_content::get_encoding_byte>("auto_accessor_get_encoding_byte", record::Lock::Read);
  static constexpr auto auto_accessor_set_encoding_byte =
      F::method<&string_content::set_encoding_byte>("auto_accessor_set_encoding_byte");
  static constexpr auto bytes_len = F::method<&string_content::bytes_len>("bytes_len", record::Lock::Read);
  static constexpr auto len = F::method<&string_content::len>("len");
  static constexpr auto str = F::method<&string_content::str>("str");
  static constexpr auto encoding = F::method<&string_content::encoding>("encoding");

 private:
  mutable std::optional<std::uint8_t> encoding_byte_;
};

}  // namespace quvo::device
