#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/bytes/text_encoding.h"
#include "captured_log.h"

namespace quvo::device {
namespace {

ByteVec whole_buffer(const RwBytes& b) { return RwBytes(b.shared(), 0, b.buffer_len()).into_vec(); }

std::string hex(const ByteVec& v) {
  std::string s;
  char buf[4];
  for (std::uint8_t b : v) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

struct EncodeCase {
  std::uint8_t encoding;
  std::string text;
  ByteVec bytes;
};

TEST(EncodeString, EncodesWithTerminatorAndNoByteOrderMark) {
  const EncodeCase cases[] = {
      {4, "AB", {0x41, 0x42, 0x00}},
      {4, "\xC3\xA9", {0xC3, 0xA9, 0x00}},
      {3, "A", {0x41, 0x00, 0x00, 0x00}},
      {3, "\xF0\x9F\x98\x80", {0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}},  // U+1F600 as a surrogate pair
      {2, "\xE4\xB8\xAD\xE6\x96\x87", {0xD6, 0xD0, 0xCE, 0xC4, 0x00}},  // U+4E2D U+6587
      {2, "\xE2\x82\xAC", {0xA2, 0xE3, 0x00}},                          // U+20AC
      {2, "\xE1\xB8\xBF", {0xA8, 0xBC, 0x00}},                          // U+1E3F
      {2, "\xEE\x9F\x87", {0x81, 0x35, 0xF4, 0x37, 0x00}},              // U+E7C7
      {2, "\xC2\x80", {0x81, 0x30, 0x81, 0x30, 0x00}},                  // U+0080
      {2, "\xF0\x90\x80\x80", {0x90, 0x30, 0x81, 0x30, 0x00}},          // U+10000
      // U+E5E5 has no gb18030 sequence: written as a decimal character reference.
      {2, "a\xEE\x97\xA5", {'a', '&', '#', '5', '8', '8', '5', '3', ';', 0x00}},
      // A text holding U+0000 is encoded with it.
      {4, std::string("a\0b", 3), {0x61, 0x00, 0x62, 0x00}},
      {1, "A", {}},
      {5, "A", {}},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "encoding " << int(c.encoding) << " text " << c.text);
    EXPECT_EQ(hex(encode_string(c.encoding, c.text)), hex(c.bytes));
  }
}

struct DecodeCase {
  ByteVec bytes;
  std::string text;
};

TEST(Gb18030Decode, FollowsTheEncodingStandard) {
  const DecodeCase cases[] = {
      {{0x80}, "\xE2\x82\xAC"},  // a lone 0x80 is U+20AC
      {{0xD6, 0xD0, 0xCE, 0xC4}, "\xE4\xB8\xAD\xE6\x96\x87"},
      {{0xA3, 0xA0}, "\xEE\x97\xA5"},  // decodes to U+E5E5 although it is never encoded so
      {{0xA2, 0xE3}, "\xE2\x82\xAC"},
      {{0x81, 0x35, 0xF4, 0x37}, "\xEE\x9F\x87"},
      {{0x84, 0x31, 0xA4, 0x39}, "\xEF\xBF\xBF"},  // the last four-byte BMP pointer
      {{0x84, 0x31, 0xA5, 0x30}, "\xEF\xBF\xBD"},  // the first pointer without a code point
      {{0xE3, 0x32, 0x9A, 0x35}, "\xF4\x8F\xBF\xBF"},
      {{0xE3, 0x32, 0x9A, 0x36}, "\xEF\xBF\xBD"},
      {{0xFF, 0x41}, "\xEF\xBF\xBD" "A"},
      {{0x81, 0x20}, "\xEF\xBF\xBD "},  // an ASCII byte after a lead is processed again
      {{0x81, 0x30, 0x20}, "\xEF\xBF\xBD" "0 "},
      {{0x81, 0x30, 0x81, 0x20}, "\xEF\xBF\xBD" "0\xEF\xBF\xBD "},
      {{0x41, 0x81}, "A\xEF\xBF\xBD"},  // truncated at the end
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(hex(c.bytes));
    EXPECT_EQ(text::decode_gb18030(c.bytes), c.text);
  }
}

TEST(Utf16Decode, ReplacesLoneSurrogatesAndOddBytes) {
  EXPECT_EQ(text::decode_utf16(ByteVec{0x00, 0xD8, 0x41, 0x00}, true), "\xEF\xBF\xBD" "A");
  EXPECT_EQ(text::decode_utf16(ByteVec{0x00, 0xDC, 0x41, 0x00}, true), "\xEF\xBF\xBD" "A");
  EXPECT_EQ(text::decode_utf16(ByteVec{0x3D, 0xD8, 0x00, 0xDE}, true), "\xF0\x9F\x98\x80");
  EXPECT_EQ(text::decode_utf16(ByteVec{0x00, 0x41, 0x00}, false), "A\xEF\xBF\xBD");
}

// RwBytes::str over a buffer: writes, reads, bounds and byte-order marks.
struct StrReadCase {
  std::uint8_t encoding;
  ByteVec buffer;
  std::uint64_t view_offset;
  std::uint64_t k;
  std::optional<std::string> expected;
};

TEST(RwBytesStr, ReadsTerminatedTexts) {
  const StrReadCase cases[] = {
      {4, {0x00, 0x41}, 0, 0, std::nullopt},  // empty stored text reads absent
      {4, {0x41, 0x42, 0x00, 0x43}, 0, 0, "AB"},
      {4, {0x10, 0x41, 0x42}, 1, 0, "AB"},  // no terminator: to the buffer's end, not the view's
      {2, {0x41, 0x42}, 0, 1, "B"},
      {4, {0x41}, 0, 1, std::nullopt},  // at the buffer end
      {4, {0xC3, 0x28, 0x00}, 0, 0, std::nullopt},  // invalid UTF-8
      {4, {0xEF, 0xBB, 0xBF, 0x41}, 0, 0, "\xEF\xBB\xBF" "A"},  // the mark stays under byte 4
      {3, {0x41, 0x00}, 0, 1, std::nullopt},  // at the buffer's last byte
      {3, {0x41, 0x00, 0x42, 0x00, 0x43}, 0, 0, "AB"},  // odd byte at the end is not text
      {3, {0x41, 0x00, 0x00, 0x42, 0x00, 0x00}, 0, 0, "A\xE4\x88\x80"},  // 2-byte steps from p
      {3, {0x00, 0x00, 0x41, 0x00}, 0, 0, std::nullopt},
      {3, {0xFE, 0xFF, 0x00, 0x41}, 0, 0, "A"},  // big-endian mark
      {3, {0xEF, 0xBB, 0xBF, 0x41, 0x00}, 0, 0, "A"},  // UTF-8 mark; the odd last byte is no text
      {3, {0xEF, 0xBB, 0xBF, 0xFF, 0x00, 0x00}, 0, 0, "\xEF\xBF\xBD"},  // UTF-8 mark, rest lossy
      {2, {0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 0x00}, 0, 0, "\xC3\xA9"},
      // A UTF-16 mark under byte 2: the text still ends at the first 0x00, leaving one odd byte.
      {2, {0xFF, 0xFE, 0x41, 0x00, 0x00}, 0, 0, "\xEF\xBF\xBD"},
      {2, {0xFF, 0xFE, 0x41, 0x42, 0x00}, 0, 0, "\xE4\x89\x81"},
      {2, {0xD6, 0xD0, 0xCE, 0xC4, 0x00}, 0, 0, "\xE4\xB8\xAD\xE6\x96\x87"},
      {1, {0x41, 0x00}, 0, 0, std::nullopt},
      {5, {0x41, 0x00}, 0, 0, std::nullopt},
      {4, {0x41, 0x00}, std::numeric_limits<std::uint64_t>::max(), 2, std::nullopt},
  };
  for (const StrReadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "encoding " << int(c.encoding) << " bytes " << hex(c.buffer) << " k " << c.k);
    const RwBytes whole = RwBytes::from_vec(c.buffer);
    EXPECT_EQ(RwBytes(whole.shared(), c.view_offset, 1).str(c.encoding, c.k), c.expected);
  }
}

TEST(RwBytesStr, WritesWholeTextsOrNothing) {
  const RwBytes b = RwBytes::from_vec(ByteVec(5, 0xEE));
  EXPECT_EQ(b.str(4, 2, "AB"), "AB");  // exactly three bytes left
  EXPECT_EQ(whole_buffer(b), (ByteVec{0xEE, 0xEE, 0x41, 0x42, 0x00}));
  EXPECT_EQ(b.str(4, 3, "AB"), std::nullopt);  // two bytes left
  EXPECT_EQ(b.str(3, 0, "AB"), std::nullopt);  // needs six
  EXPECT_EQ(b.str(1, 0, "A"), std::nullopt);
  EXPECT_EQ(b.str(5, 0, "A"), std::nullopt);
  EXPECT_EQ(whole_buffer(b), (ByteVec{0xEE, 0xEE, 0x41, 0x42, 0x00}));
}

TEST(RwBytesStr, AsciiRoundTripsUnderEveryEncoding) {
  for (std::uint8_t encoding : {2, 3, 4}) {
    SCOPED_TRACE(int(encoding));
    const RwBytes b = RwBytes::from_vec(ByteVec(16, 0xEE));
    EXPECT_EQ(b.str(encoding, 1, "Quvo 1"), "Quvo 1");
    EXPECT_EQ(b.str(encoding, 1), "Quvo 1");
    EXPECT_EQ(b.str(encoding, 1, ""), "");  // writes only its terminator
    EXPECT_EQ(b.str(encoding, 1), std::nullopt);
  }
}

TEST(RwBytesFromStr, EncodesWithTerminatorAndLogsTheBytes) {
  test::CapturedLog log;
  const RwBytes b = rw_bytes_from_str(Encoding::Utf16Le, "A");
  EXPECT_EQ(b.offset(), 0u);
  EXPECT_EQ(b.len(), 4u);
  EXPECT_EQ(b.into_vec(), (ByteVec{0x41, 0x00, 0x00, 0x00}));
  EXPECT_EQ(rw_bytes_from_str(Encoding::Gb18030, "\xE2\x82\xAC").into_vec(), (ByteVec{0xA2, 0xE3, 0x00}));
  EXPECT_EQ(rw_bytes_from_str(Encoding::Utf8, "Hi").into_vec(), (ByteVec{'H', 'i', 0x00}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"from_str: [41, 00, 00, 00]", "from_str: [A2, E3, 00]",
                                                   "from_str: [48, 69, 00]"}));
}

TEST(EncodingVariant, IndexBecomesTheEncodingByteOrFails) {
  EXPECT_EQ(encoding_byte(encoding_from_index(0)), 2);
  EXPECT_EQ(encoding_byte(encoding_from_index(1)), 3);
  EXPECT_EQ(encoding_byte(encoding_from_index(2)), 4);
  for (std::int32_t bad : {3, -1, std::numeric_limits<std::int32_t>::min()}) {
    try {
      encoding_from_index(bad);
      ADD_FAILURE() << bad;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.what(), "internal error: entered unreachable code: Invalid variant for Encoding: " + std::to_string(bad));
    }
  }
}

}  // namespace
}  // namespace quvo::device
