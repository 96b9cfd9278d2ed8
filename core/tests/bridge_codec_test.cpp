// The bridge's byte codec: argument reading, reply writing and the error values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/quvo_device/report_codec/report_frame.h"
#include "bridge/adapter.h"
#include "bridge/codec.h"
#include "fake_host.h"

namespace {

using namespace quvo::bridge;
namespace wire = quvo::wire;
using quvo::test::Args;
using quvo::test::Bytes;

// Reads one W from `bytes`, requiring exact consumption; the panic text on failure.
template <class W>
struct Read {
  std::optional<typename Codec<W>::value_type> value;
  std::string failure;
};

template <class W>
Read<W> read(const Bytes& bytes, std::int32_t spare = 0) {
  Read<W> out;
  try {
    const auto len = static_cast<std::int32_t>(bytes.size());
    ArgReader reader(quvo::test::library_vector(bytes, spare), len + spare, len);
    out.value = Codec<W>::read(reader);
    reader.finish();
  } catch (const Panic& e) {
    out.failure = e.what();
  }
  return out;
}

template <class W, class V>
Bytes write(const V& v) {
  ReplyWriter w;
  Codec<W>::write(w, v);
  return Bytes(w.data(), w.data() + w.size());
}

Bytes id_text(const std::string& text) { return Args().text(text).data(); }

const std::string kMax = "340282366920938463463374607431768211455";  // 2^128 - 1
const std::string kTooLarge = "340282366920938463463374607431768211456";

TEST(BridgeCodec, DeviceIdTexts) {
  struct Case {
    std::string text;
    std::optional<quvo::u128> value;
    std::string failure;  // part of the panic text
  };
  const quvo::u128 max = ~static_cast<quvo::u128>(0);
  quvo::u128 nines38 = 0;  // 10^38 - 1
  for (int i = 0; i < 38; ++i) nines38 = nines38 * 10 + 9;
  const std::vector<Case> cases = {
      {"10000000000000000000", static_cast<quvo::u128>(10000000000000000000ull), ""},  // 20 digits
      {"18446744073709551616", static_cast<quvo::u128>(1) << 64, ""},
      {std::string(38, '9'), nines38, ""},
      {"340282366920938463463374607431768211454", max - 1, ""},
      {kTooLarge + "x", std::nullopt, "too large"},  // told before the character after it
      {"12x", std::nullopt, "invalid digit"},
      {"0007", 7, ""},
      {"+0", 0, ""},
      {"+12", 12, ""},
      {kMax, max, ""},
      {"0000000000000000000000000000000000000000000042", 42, ""},  // leading zeros beyond 39 digits
      {"", std::nullopt, "empty"},
      {"+", std::nullopt, "invalid digit"},
      {"-", std::nullopt, "invalid digit"},
      {"-1", std::nullopt, "invalid digit"},
      {"1 2", std::nullopt, "invalid digit"},
      {"++1", std::nullopt, "invalid digit"},
      {kTooLarge, std::nullopt, "too large"},
      {kMax + "0", std::nullopt, "too large"},
      {"1\xC3\x28", std::nullopt, "invalid utf-8 sequence of 1 bytes from index 1"},  // a text's fault comes first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    const auto r = read<wire::DeviceId>(id_text(c.text));
    if (c.value) {
      ASSERT_TRUE(r.value) << r.failure;
      EXPECT_TRUE(*r.value == *c.value);
    } else {
      EXPECT_FALSE(r.value);
      EXPECT_EQ(r.failure.rfind(std::string(kDecodeFailurePrefix), 0), 0u) << r.failure;
      EXPECT_NE(r.failure.find(c.failure), std::string::npos) << r.failure;
    }
  }
  // The three failures are told apart.
  EXPECT_NE(read<wire::DeviceId>(id_text("")).failure, read<wire::DeviceId>(id_text("x")).failure);
  EXPECT_NE(read<wire::DeviceId>(id_text("x")).failure, read<wire::DeviceId>(id_text(kTooLarge)).failure);
}

TEST(BridgeCodec, DeviceIdWriter) {
  EXPECT_EQ(write<wire::DeviceId>(quvo::u128{0}), (Bytes{1, 0, 0, 0, '0'}));
  EXPECT_EQ(write<wire::DeviceId>(~static_cast<quvo::u128>(0)), id_text(kMax));
  EXPECT_EQ(write<wire::DeviceId>(quvo::u128{1000}), id_text("1000"));
}

TEST(BridgeCodec, FlagsCountsAndOptionals) {
  EXPECT_TRUE(*read<wire::Bool>({2}).value);
  EXPECT_TRUE(*read<wire::Bool>({0xFF}).value);
  EXPECT_FALSE(*read<wire::Bool>({0}).value);
  EXPECT_EQ(write<wire::Bool>(true), Bytes{1});
  // An optional flag of 0x80 reads as present.
  EXPECT_EQ(**read<wire::Opt<wire::U8>>({0x80, 9}).value, 9);
  EXPECT_FALSE(*read<wire::Opt<wire::U8>>({0}).value);
  // Counts of zero or less are empty and consume only the count: the next value follows.
  const auto pair = read<wire::Tuple<wire::Bytes, wire::U8>>(Args().i32(-1).u8(5));
  ASSERT_TRUE(pair.value) << pair.failure;
  EXPECT_TRUE(std::get<0>(*pair.value).empty());
  EXPECT_EQ(std::get<1>(*pair.value), 5);
  EXPECT_EQ(*read<wire::Text>(Args().i32(0)).value, "");
}

TEST(BridgeCodec, ListsAreReadElementByElement) {
  // A count of 1,000,000 with three elements fails at the fourth, with the unexpected-end text.
  const auto r = read<wire::List<wire::U32>>(Args().i32(1'000'000).u32(1).u32(2).u32(3));
  EXPECT_FALSE(r.value);
  EXPECT_EQ(r.failure, std::string(kDecodeFailurePrefix) + "failed to fill whole buffer");
  const auto ok = read<wire::List<wire::U16>>(Args().i32(2).u16(7).u16(8));
  EXPECT_EQ(*ok.value, (std::vector<std::uint16_t>{7, 8}));
  // A list of numbers one byte short of its count.
  const auto cut = read<wire::List<wire::U16>>(Args().i32(2).u16(7).u8(8));
  EXPECT_FALSE(cut.value);
  EXPECT_EQ(cut.failure, std::string(kDecodeFailurePrefix) + "failed to fill whole buffer");
  // A repeated map key keeps the last value.
  const auto map = read<wire::Map<wire::U8, wire::Bool>>(Args().i32(2).u8(5).u8(1).u8(5).u8(0));
  ASSERT_TRUE(map.value) << map.failure;
  EXPECT_EQ(map.value->size(), 1u);
  EXPECT_FALSE(map.value->at(5));
}

TEST(BridgeCodec, EnumerationIndexes) {
  struct Case {
    std::string name;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"InputEventType 6", read<wire::Enum<wire::InputEventType>>(Args().i32(6)).failure},
      {"InputEventType -1", read<wire::Enum<wire::InputEventType>>(Args().i32(-1)).failure},
      {"ScreenLayer 3", read<wire::Enum<wire::ScreenLayer>>(Args().i32(3)).failure},
      {"Encoding 3", read<wire::Enum<wire::Encoding>>(Args().i32(3)).failure},
  };
  for (const Case& c : cases) {
    const std::string type = c.name.substr(0, c.name.find(' '));
    const std::string index = c.name.substr(c.name.find(' ') + 1);
    EXPECT_EQ(c.failure, "internal error: entered unreachable code: Invalid variant for " + type + ": " + index);
  }
  EXPECT_EQ(*read<wire::Enum<wire::ScreenLayer>>(Args().i32(2)).value, wire::ScreenLayer::sleep);
}

TEST(BridgeCodec, TextsAreStrictUtf8) {
  const std::vector<Bytes> bad = {
      {0xC0, 0x80},              // overlong
      {0xED, 0xA0, 0x80},        // surrogate
      {0xF4, 0x90, 0x80, 0x80},  // above U+10FFFF
      {0xE4, 0xB8},              // truncated
      {0x80},                    // stray continuation
  };
  for (const Bytes& b : bad) {
    const auto r = read<wire::Text>(Args().bytes(b));
    EXPECT_FALSE(r.value);
    EXPECT_NE(r.failure.find("utf-8"), std::string::npos) << r.failure;
  }
  EXPECT_EQ(*read<wire::Text>(Args().text("数据")).value, "数据");
}

TEST(BridgeCodec, FinishChecksTheDataLength) {
  // Bytes left over.
  {
    const auto len = 2;
    ArgReader reader(quvo::test::library_vector({1, 2}), len, len);
    (void)reader.scalar<std::uint8_t>();
    try {
      reader.finish();
      FAIL() << "finish accepted a byte left over";
    } catch (const Panic& e) {
      EXPECT_NE(std::string(e.what()).find("data length 2"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("read position 1"), std::string::npos) << e.what();
    }
  }
  // Reads are bounded by the vector, not the data length: a value past the data length reads the
  // zero fill and fails only at finish.
  {
    ArgReader reader(quvo::test::library_vector({}, 4), 4, 0);
    EXPECT_EQ(reader.scalar<std::uint32_t>(), 0u);
    EXPECT_THROW(reader.finish(), Panic);
  }
  // A longer vector with the arguments filling exactly the data length decodes normally.
  EXPECT_EQ(*read<wire::U16>(Args().u16(0x1234), 6).value, 0x1234);
}

TEST(BridgeCodec, ErrorValues) {
  using quvo::device::ReportCodecError;
  auto error_bytes = [](auto write_fn) {
    ReplyWriter w;
    write_fn(w);
    return Bytes(w.data(), w.data() + w.size());
  };
  EXPECT_EQ(error_bytes([](ReplyWriter& w) {
              ErrorCodec<wire::ReportCodecError>::write(w, ReportCodecError{ReportCodecError::UnsupportedReportId, 0x30});
            }),
            (Bytes{6, 0, 0, 0, 0x30}));
  EXPECT_EQ(error_bytes([](ReplyWriter& w) {
              ErrorCodec<wire::ReportCodecError>::write(w, ReportCodecError{ReportCodecError::CrcError, 0});
            }),
            (Bytes{3, 0, 0, 0}));
  EXPECT_EQ(error_bytes([](ReplyWriter& w) {
              ErrorCodec<wire::ReportCodecError>::write(w, ReportCodecError{ReportCodecError::BadReportLength, 70});
            }),
            (Bytes{2, 0, 0, 0, 70, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(error_bytes([](ReplyWriter& w) { ErrorCodec<wire::HidError>::write(w, quvo::HidError{"gone"}); }),
            Args().text("gone").data());
  EXPECT_EQ(error_bytes([](ReplyWriter& w) {
              ErrorCodec<wire::UtilityError>::write(w, quvo::UtilityError{quvo::UtilityError::Kind::Unavailable, "", 0});
            }),
            (Bytes{2, 0, 0, 0}));
  EXPECT_EQ(error_bytes([](ReplyWriter& w) {
              ErrorCodec<wire::UtilityError>::write(
                  w, quvo::UtilityError{quvo::UtilityError::Kind::ValueOutOfRange, "", 12});
            }),
            Args().i32(4).text("12").data());
}

TEST(BridgeCodec, CompositeResults) {
  // Lists of optional tuples, written as they will be read.
  std::vector<std::optional<std::tuple<std::uint8_t, std::uint8_t>>> v = {std::nullopt, std::make_tuple(1, 2)};
  EXPECT_EQ((write<wire::List<wire::Opt<wire::Tuple<wire::U8, wire::U8>>>>(v)), (Bytes{2, 0, 0, 0, 0, 1, 1, 2}));
  // Lists of numbers: i32 count, then each number's little-endian bytes.
  EXPECT_EQ(write<wire::List<wire::U16>>(std::vector<std::uint16_t>{0x1234, 0xFFFF}), (Bytes{2, 0, 0, 0, 0x34, 0x12, 0xFF, 0xFF}));
  EXPECT_EQ(write<wire::List<wire::I32>>(std::vector<std::int32_t>{-2}), (Bytes{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(write<wire::List<wire::U16>>(std::vector<std::uint16_t>{}), (Bytes{0, 0, 0, 0}));
  // Texts and byte lists: i32 count, then the bytes.
  EXPECT_EQ(write<wire::Text>(std::string("ab")), (Bytes{2, 0, 0, 0, 'a', 'b'}));
  EXPECT_EQ(write<wire::Bytes>(std::vector<std::uint8_t>{}), (Bytes{0, 0, 0, 0}));
}

}  // namespace
