/*
 * Converts between UTF-8 strings and the zero-terminated GB18030, UTF-16LE or UTF-8 bytes kept in
 * a shared buffer. Writing encodes the string with its terminator first and then copies it in
 * under the buffer lock; reading copies the bytes up to the terminator under the lock and decodes
 * them after its release. GB18030 sequences are split by hand, and ICU maps single characters
 * through a converter owned by each thread. Malformed input becomes replacement characters, except
 * that text declared as UTF-8 is refused whole, and characters without a GB18030 form are written
 * as numeric references.
 */
#include "api/quvo_device/bytes/text_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "api/log.h"
#include "api/utility/utf8.h"

namespace quvo::device {

namespace {

using utf8::kReplacement;

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  utf8::decode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
              [&](char32_t c) { out.push_back(c); });
  return out;
}

// ICU converters are not thread-safe; each thread keeps its own.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr open_gb18030() {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr conv(ucnv_open("gb18030", &status));
  if (U_FAILURE(status) || !conv) throw FatalError("gb18030 converter unavailable");
  status = U_ZERO_ERROR;
  // The stop callbacks make ICU report an error where its default would substitute a character;
  // the callers depend on that failure to emit a replacement or a numeric reference.
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return conv;
}

// The pointer belongs to the calling thread and must not be handed to another. The reset drops any
// state that a failed conversion left behind.
UConverter* thread_gb18030() {
  thread_local ConverterPtr conv = open_gb18030();
  ucnv_reset(conv.get());
  return conv.get();
}

// One complete byte sequence decoded by ICU into a single code point, or 0 when ICU refuses it.
char32_t icu_decode_one(const char* seq, int n) {
  UConverter* conv = thread_gb18030();
  UChar out[4];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t got = ucnv_toUChars(conv, out, 4, seq, n, &status);
  if (U_FAILURE(status) || got <= 0) return 0;
  // Only a result of exactly one code point counts: one non-surrogate unit, or a proper surrogate
  // pair.
  if (got == 1 && !U16_IS_SURROGATE(out[0])) return out[0];
  if (got == 2 && U16_IS_LEAD(out[0]) && U16_IS_TRAIL(out[1])) return U16_GET_SUPPLEMENTARY(out[0], out[1]);
  return 0;
}

// The two-byte half of the gb18030 index: pointer (lead - 0x81) * 190 + trail offset.
constexpr int kTwoBytePointers = 126 * 190;

// Built once, on first use, by asking ICU for each pointer, and kept until the process ends. An
// entry of 0 means the pair has no mapping.
const std::array<char16_t, kTwoBytePointers>& two_byte_index() {
  static const std::array<char16_t, kTwoBytePointers>* index = [] {
    auto* table = new std::array<char16_t, kTwoBytePointers>{};
    for (int pointer = 0; pointer < kTwoBytePointers; ++pointer) {
      const int lead = pointer / 190 + 0x81;
      const int trail = pointer % 190;
      // Trail bytes skip 0x7F: trail 62 gives 0x7E with offset 0x40, and trail 63 gives 0x80 with
      // offset 0x41. decode_gb18030 applies the same split in reverse.
      const int offset = trail < 0x3F ? 0x40 : 0x41;
      const char seq[2] = {static_cast<char>(lead), static_cast<char>(trail + offset)};
      const char32_t cp = icu_decode_one(seq, 2);
      (*table)[pointer] = cp <= 0xFFFF ? static_cast<char16_t>(cp) : 0;
    }
    return table;
  }();
  return *index;
}

// The code point of a four-byte pointer, or 0 when there is none.
char32_t four_byte_code_point(std::uint32_t pointer, const std::uint8_t seq[4]) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  // From here the mapping is linear: 189000 (bytes 90 30 81 30) is U+10000 and 1237575 is
  // U+10FFFF, so no table or ICU call is needed.
  if (pointer >= 189000) return 0x10000 + (pointer - 189000);
  return icu_decode_one(reinterpret_cast<const char*>(seq), 4);
}

// Writes the decimal character reference in ASCII, for example U+E5E5 as "&#58853;".
void append_ncr(ByteVec& out, char32_t cp) {
  const std::string ref = "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
  out.insert(out.end(), ref.begin(), ref.end());
}

// Emits code points one by one, holding a lead surrogate back until the next unit shows whether it
// is paired. D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
template <class Emit>
void utf16_decode(std::span<const std::uint8_t> in, bool le, Emit&& emit) {
  std::optional<char16_t> lead_surrogate;
  const std::size_t units = in.size() / 2;
  for (std::size_t u = 0; u < units; ++u) {
    const std::uint8_t a = in[2 * u], b = in[2 * u + 1];
    const char16_t cu = le ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
    if (lead_surrogate) {
      const char16_t lead = *lead_surrogate;
      lead_surrogate.reset();
      if (cu >= 0xDC00 && cu <= 0xDFFF) {
        emit(0x10000 + ((char32_t(lead) - 0xD800) << 10) + (char32_t(cu) - 0xDC00));
        continue;
      }
      emit(kReplacement);  // the unit is processed again below
    }
    if (cu >= 0xD800 && cu <= 0xDBFF) {
      lead_surrogate = cu;
    } else if (cu >= 0xDC00 && cu <= 0xDFFF) {
      emit(kReplacement);
    } else {
      emit(char32_t(cu));
    }
  }
  // A dangling lead surrogate and an odd last byte together still yield a single replacement.
  if (lead_surrogate || in.size() % 2 != 0) emit(kReplacement);
}

bool starts_with(std::span<const std::uint8_t> s, std::initializer_list<std::uint8_t> prefix) {
  if (s.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), s.begin());
}

}  // namespace

Encoding encoding_from_index(std::int32_t index) {
  // Checked before the cast, so an index without an enumerator never becomes an Encoding.
  if (index < 0 || index >= kEncodingVariants) {
    throw FatalError("internal error: entered unreachable code: Invalid variant for Encoding: " +
                     std::to_string(index));
  }
  return static_cast<Encoding>(index);
}

namespace text {

std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  utf8::decode(bytes, [&](char32_t c) { utf8::append(out, c); });
  return out;
}

std::optional<std::string> decode_utf8_strict(std::span<const std::uint8_t> bytes) {
  // The decoder runs only for its verdict; the code points are dropped and the original bytes are
  // copied unchanged.
  bool clean = utf8::decode(bytes, [](char32_t) {});
  if (!clean) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string decode_utf16(std::span<const std::uint8_t> bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  utf16_decode(bytes, little_endian, [&](char32_t c) { utf8::append(out, c); });
  return out;
}

// A state machine over the pending bytes first, second and third, where 0 means not set; a later
// one is set only while the earlier ones are. On an error the state is cleared before bytes are
// read again, so the next pass starts a fresh character and the loop keeps advancing.
std::string decode_gb18030(std::span<const std::uint8_t> in) {
  std::string out;
  out.reserve(in.size() * 2);
  std::uint8_t first = 0, second = 0, third = 0;
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t b = in[i];
    if (third != 0) {
      if (b < 0x30 || b > 0x39) {
        // second, third and this byte are processed again.
        i -= 2;
        // For 81 30 81 41 this emits one replacement, then reads 30 as the digit 0 and 81 41 as a
        // two-byte character.
        first = second = third = 0;
        utf8::append(out, kReplacement);
        continue;
      }
      // Mixed-radix number of the sequence, with 10, 126 and 10 values for the second, third and
      // fourth bytes: 81 30 81 30 is 0, and 81 30 81 31 is 1.
      const std::uint32_t pointer =
          ((std::uint32_t(first - 0x81) * 10 + (second - 0x30)) * 126 + (third - 0x81)) * 10 + (b - 0x30);
      const std::uint8_t seq[4] = {first, second, third, b};
      first = second = third = 0;
      ++i;
      const char32_t cp = four_byte_code_point(pointer, seq);
      utf8::append(out, cp ? cp : kReplacement);
      continue;
    }
    if (second != 0) {
      if (b >= 0x81 && b <= 0xFE) {
        third = b;
        ++i;
        continue;
      }
      // second and this byte are processed again.
      i -= 1;
      first = second = 0;
      utf8::append(out, kReplacement);
      continue;
    }
    if (first != 0) {
      if (b >= 0x30 && b <= 0x39) {
        second = b;
        ++i;
        continue;
      }
      const std::uint8_t lead = first;
      first = 0;
      char32_t cp = 0;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE)) {
        const int offset = b < 0x7F ? 0x40 : 0x41;
        cp = two_byte_index()[(lead - 0x81) * 190 + (b - offset)];
      }
      if (cp != 0) {
        utf8::append(out, cp);
        ++i;
        continue;
      }
      // So 81 20 gives a replacement and then a space, while 81 FF gives one replacement for both
      // bytes.
      if (b >= 0x80) ++i;  // an ASCII byte is processed again
      utf8::append(out, kReplacement);
      continue;
    }
    ++i;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b == 0x80) {
      // A lone 0x80 is read as the euro sign.
      utf8::append(out, 0x20AC);
    } else if (b <= 0xFE) {
      first = b;
    } else {
      utf8::append(out, kReplacement);
    }
  }
  // Input that ends inside a sequence gives one replacement, however many bytes were pending.
  if (first != 0 || second != 0 || third != 0) utf8::append(out, kReplacement);
  return out;
}

// Works one code point at a time, so that a character ICU refuses becomes a numeric reference
// without disturbing its neighbours. ASCII bypasses ICU, and the converter is fetched only when
// the first other character needs it.
ByteVec encode_gb18030(std::string_view text) {
  ByteVec out;
  out.reserve(text.size() * 2);
  UConverter* conv = nullptr;
  for (char32_t cp : code_points(text)) {
    if (cp < 0x80) {
      out.push_back(static_cast<std::uint8_t>(cp));
      continue;
    }
    if (cp == 0xE5E5) {  // has no gb18030 byte sequence of its own
      append_ncr(out, cp);
      continue;
    }
    if (!conv) conv = thread_gb18030();
    UChar units[2];
    int32_t n = 0;
    if (cp <= 0xFFFF) {
      units[n++] = static_cast<UChar>(cp);
    } else {
      units[n++] = U16_LEAD(cp);
      units[n++] = U16_TRAIL(cp);
    }
    // A GB18030 character takes at most four bytes, so this has room to spare.
    char bytes[8];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(conv);
    const int32_t got = ucnv_fromUChars(conv, bytes, sizeof bytes, units, n, &status);
    if (U_FAILURE(status) || got <= 0) {
      append_ncr(out, cp);
      continue;
    }
    out.insert(out.end(), bytes, bytes + got);
  }
  return out;
}

ByteVec encode_utf16le(std::string_view text) {
  ByteVec out;
  out.reserve(text.size() * 2);
  auto unit = [&](char16_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  for (char32_t cp : code_points(text)) {
    if (cp <= 0xFFFF) {
      unit(static_cast<char16_t>(cp));
    } else {
      // U+1F600 splits into D83D and DE00, stored as 3D D8 00 DE.
      unit(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      unit(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

// For GB18030 and UTF-16LE a byte order mark overrides the declared encoding and is removed. UTF-8
// is handled before that, so a mark there stays in the text.
std::optional<std::string> decode_stored(std::uint8_t encoding, std::span<const std::uint8_t> stored) {
  if (encoding == kEncodingUtf8) return decode_utf8_strict(stored);
  if (encoding != kEncodingGb18030 && encoding != kEncodingUtf16Le) return std::nullopt;
  if (starts_with(stored, {0xEF, 0xBB, 0xBF})) return decode_utf8_lossy(stored.subspan(3));
  if (starts_with(stored, {0xFF, 0xFE})) return decode_utf16(stored.subspan(2), true);
  if (starts_with(stored, {0xFE, 0xFF})) return decode_utf16(stored.subspan(2), false);
  if (encoding == kEncodingGb18030) return decode_gb18030(stored);
  return decode_utf16(stored, true);
}

}  // namespace text

// The terminator is as wide as one code unit: two zero bytes for UTF-16LE, one for the others. An
// unknown encoding gives an empty list without a terminator.
ByteVec encode_string(std::uint8_t encoding, std::string_view value) {
  ByteVec out;
  switch (encoding) {
    case kEncodingGb18030:
      out = text::encode_gb18030(value);
      out.push_back(0);
      break;
    case kEncodingUtf16Le:
      out = text::encode_utf16le(value);
      out.push_back(0);
      out.push_back(0);
      break;
    case kEncodingUtf8:
      out.assign(value.begin(), value.end());
      out.push_back(0);
      break;
    default:
      break;
  }
  return out;
}

RwBytes rw_bytes_from_str(Encoding encoding, std::string_view value) {
  ByteVec bytes = encode_string(encoding_byte(encoding), value);
  // Must come before the move below, which empties bytes.
  log_message("from_str: " + hex_list(bytes));
  return RwBytes::from_vec(std::move(bytes));
}

std::optional<std::string> RwBytes::str(std::uint8_t encoding, std::uint64_t k,
                                        std::optional<std::string> value) const {
  if (encoding != kEncodingGb18030 && encoding != kEncodingUtf16Le && encoding != kEncodingUtf8) {
    return std::nullopt;
  }
  std::uint64_t p;
  if (!checked_add(offset_, k, &p)) return std::nullopt;
  if (value) {
    const ByteVec encoded = encode_string(encoding, *value);
    const bool written = bytes_->with([&](std::span<std::uint8_t> buf) {
      // The terminator is part of the size, so text that would fit only without it is refused and
      // nothing is written.
      if (!range_inside(p, encoded.size(), buf.size())) return false;
      std::memcpy(buf.data() + p, encoded.data(), encoded.size());
      return true;
    });
    if (!written) return std::nullopt;
    return value;
  }
  std::optional<ByteVec> stored = bytes_->with([&](std::span<std::uint8_t> buf) -> std::optional<ByteVec> {
    const std::uint64_t size = buf.size();
    std::uint64_t e = p;
    // Steps in whole units from p, so the zero bytes inside 41 00 00 4E are not taken for a
    // terminator. Without a terminator the text runs to the end of the buffer, less an odd last
    // byte.
    if (encoding == kEncodingUtf16Le) {
      if (p >= size || size - p < 2) return std::nullopt;
      while (size - e >= 2 && !(buf[e] == 0 && buf[e + 1] == 0)) e += 2;
    } else {
      if (p >= size) return std::nullopt;
      while (e < size && buf[e] != 0) ++e;
    }
    // A terminator right at p reads as absent, not as an empty string, so writing "" and reading
    // it back gives no value.
    if (e == p) return std::nullopt;
    return ByteVec(buf.begin() + static_cast<std::ptrdiff_t>(p), buf.begin() + static_cast<std::ptrdiff_t>(e));
  });
  if (!stored) return std::nullopt;
  return text::decode_stored(encoding, *stored);
}

}  // namespace quvo::device
