#pragma once

// Device texts: terminated byte strings in one of three encodings, named by an encoding byte that
// the records store beside the text. The byte values are device data:
//
//   2  GB18030    terminator one 0x00, searched as the first 0x00 byte
//   3  UTF-16LE   terminator one 0x0000 unit, searched in 2-byte steps from the text's start
//   4  UTF-8      terminator one 0x00, searched as the first 0x00 byte
//
// The character conversions are those of the WHATWG Encoding Standard (gb18030, UTF-16LE/BE,
// UTF-8, byte-order-mark sniffing, U+FFFD replacement). GB18030 mapping data comes from ICU.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/quvo_device/bytes/shared_bytes.h"
#include "quvo/wire.h"

namespace quvo::device {

inline constexpr std::uint8_t kEncodingGb18030 = 2;
inline constexpr std::uint8_t kEncodingUtf16Le = 3;
inline constexpr std::uint8_t kEncodingUtf8 = 4;

// The API enumeration of text encodings (Gb18030, Utf16Le, Utf8), sent as its variant index;
// its encoding byte is the index + 2. One definition, shared with the bridge's wire types.
using Encoding = wire::Encoding;
inline constexpr std::int32_t kEncodingVariants = wire::EnumInfo<Encoding>::count;

inline constexpr std::uint8_t encoding_byte(Encoding e) {
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(e) + 2);
}

// The variant of an index; throws FatalError
// "internal error: entered unreachable code: Invalid variant for Encoding: {index}" outside 0..2.
Encoding encoding_from_index(std::int32_t index);

// The text encoded under byte 2, 3 or 4, followed by its terminator. Never writes a byte-order
// mark. Any other byte answers an empty list.
ByteVec encode_string(std::uint8_t encoding, std::string_view text);

// A new view (offset 0, len = byte count) holding the encoded text with its terminator. Logs
// "from_str: " and the bytes ("[48, 69, 00]"): a password is never encoded through it (the lock
// and password texts are made from their own bytes).
RwBytes rw_bytes_from_str(Encoding encoding, std::string_view text);

// Encoding Standard codecs (exposed for the record code and for tests).
namespace text {

// Lossy decoders: malformed input becomes U+FFFD. Results are UTF-8.
std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);
std::string decode_utf16(std::span<const std::uint8_t> bytes, bool little_endian);
std::string decode_gb18030(std::span<const std::uint8_t> bytes);

// Strict UTF-8: absent for invalid input.
std::optional<std::string> decode_utf8_strict(std::span<const std::uint8_t> bytes);

// Encoders without terminator. Characters the gb18030 encoder cannot map are written as decimal
// character references ("&#58853;").
ByteVec encode_gb18030(std::string_view utf8);
ByteVec encode_utf16le(std::string_view utf8);

// The stored bytes of a text (terminator excluded) decoded as the encoding byte says, with
// byte-order-mark sniffing for 2 and 3. Absent for invalid UTF-8 under byte 4.
std::optional<std::string> decode_stored(std::uint8_t encoding, std::span<const std::uint8_t> stored);

}  // namespace text

}  // namespace quvo::device
