/*
 * Checks how a payload is cut into framed reports and how each report's checksum is formed.
 * Reports start with an 8-byte header: report id, a fixed byte, the checksum (low byte first), a
 * 16-bit status-and-length word (low byte first), command and index. The payload follows,
 * zero-filled to a multiple of four. The helpers build payloads and unwrap successful encodings,
 * and the tests compare whole reports, field values and the error texts.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "api/quvo_device/report_codec/report_frame.h"

using namespace quvo::device;

namespace {

// The check is not fatal, but std::get throws when the encoder returned an error, so a caller
// never goes on with a missing list.
ReportList encode_ok(std::uint8_t rid, std::uint8_t c, std::uint8_t idx, const ReportPayload& p) {
  auto r = encode_reports(rid, kEchoHost, c, idx, p);
  EXPECT_TRUE(std::holds_alternative<ReportList>(r));
  return std::get<ReportList>(r);
}

// The byte counter wraps, so index 256 holds 0 again; payloads longer than 256 bytes repeat the
// pattern.
ByteVec iota_bytes(std::size_t n) {
  ByteVec v(n);
  std::iota(v.begin(), v.end(), std::uint8_t{0});
  return v;
}

}  // namespace

TEST(ReportFrame, WorkedExamples) {
  // An empty payload still makes one report. Its length field is 4, as it counts four header bytes
  // plus the payload, and the checksum is 0x21 + 0x1300 + 0x04 = 0x1325, stored as 25 13.
  EXPECT_EQ(encode_ok(0x21, 0, 0, ReportPayload::plain({})),
            (ReportList{{0x21, 0x13, 0x25, 0x13, 0x04, 0x00, 0x00, 0x00}}));
  EXPECT_EQ(encode_ok(0x21, 1, 0, ReportPayload::plain({0x41, 0x42, 0x43})),
            (ReportList{{0x21, 0x13, 0xAD, 0x55, 0x07, 0x00, 0x01, 0x00, 0x41, 0x42, 0x43, 0x00}}));

  // A 64-byte report has room for 56 payload bytes, so 57 leave one byte, 0x38, for a second
  // report, which is filled up to 12 bytes.
  auto two = encode_ok(0x21, 0x10, 5, ReportPayload::plain(iota_bytes(57)));
  ASSERT_EQ(two.size(), 2u);
  ASSERT_EQ(two[0].size(), 64u);
  EXPECT_EQ(ByteVec(two[0].begin(), two[0].begin() + 8),
            (ByteVec{0x21, 0x13, 0x61, 0x2F, 0x3C, 0x04, 0x10, 0x05}));
  EXPECT_EQ(ByteVec(two[0].begin() + 8, two[0].end()), ByteVec(iota_bytes(56)));
  EXPECT_EQ(two[1], (ByteVec{0x21, 0x13, 0x6E, 0x18, 0x05, 0x00, 0x10, 0x05, 0x38, 0, 0, 0}));
}

TEST(ReportFrame, SegmentationTable) {
  struct Case {
    std::uint8_t rid;
    std::size_t payload;
    std::optional<std::uint8_t> text_encoding;
    std::vector<std::size_t> sizes;     // report lengths
    std::vector<std::uint16_t> sta_len; // per report
  };
  // The low 10 bits of the word are the length and the upper 6 the status. 0x043C is 60 = 4 + 56
  // with status 1, which marks a report that another one follows. The text encoding appears only
  // in the last report: 0x0C30 is encoding 3 and 48 = 4 + 44. An exact multiple such as 112 = 2 *
  // 56 gets no empty third report.
  const Case cases[] = {
      {0x21, 0, {}, {8}, {0x0004}},
      {0x21, 56, {}, {64}, {0x003C}},
      {0x21, 57, {}, {64, 12}, {0x043C, 0x0005}},
      {0x22, 1016, {}, {1024}, {0x03FC}},
      {0x22, 1017, {}, {1024, 12}, {0x07FC, 0x0005}},
      {0x21, 100, 3, {64, 52}, {0x043C, 0x0C30}},
      {0x21, 0, 3, {8}, {0x0C04}},
      {0x21, 112, {}, {64, 64}, {0x043C, 0x003C}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rid " << int(c.rid) << " n " << c.payload);
    ReportPayload p = c.text_encoding ? ReportPayload::text(iota_bytes(c.payload), c.text_encoding)
                                      : ReportPayload::plain(iota_bytes(c.payload));
    auto list = encode_ok(c.rid, 0x33, 0x44, p);
    ASSERT_EQ(list.size(), c.sizes.size());
    ByteVec joined;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& r = list[i];
      EXPECT_EQ(r.size(), c.sizes[i]);
      EXPECT_EQ(r.size() % 4, 0u);
      EXPECT_EQ(r[0], c.rid);
      EXPECT_EQ(r[6], 0x33);
      EXPECT_EQ(r[7], 0x44);
      EXPECT_EQ(sta_len_of(r), c.sta_len[i]);
      const std::uint16_t crc = static_cast<std::uint16_t>(r[2] | (r[3] << 8));
      EXPECT_EQ(report_checksum(r), crc);
      // Taking the length from the header, less its four counted bytes, leaves the zero fill out
      // of the joined payload.
      joined.insert(joined.end(), r.begin() + 8, r.begin() + 8 + (len_of(r) - 4));
    }
    EXPECT_EQ(joined, iota_bytes(c.payload));
  }
}

TEST(ReportFrame, ChecksumIgnoresZeroExtensionAndCrcField) {
  auto r = encode_ok(0x21, 1, 0, ReportPayload::plain({0x41, 0x42, 0x43}))[0];
  const auto crc = report_checksum(r);
  r.resize(64, 0);
  EXPECT_EQ(report_checksum(r), crc);
  r[2] = 0xAA;
  r[3] = 0x55;
  EXPECT_EQ(report_checksum(r), crc);
  r[9] += 1;  // an odd offset counts 256 times
  EXPECT_EQ(report_checksum(r), static_cast<std::uint16_t>(crc + 0x0100));
  r[8] += 1;
  EXPECT_EQ(report_checksum(r), static_cast<std::uint16_t>(crc + 0x0101));
}

// The word-at-a-time sum against the byte rule, for every short length (both parities, the
// checksum field cut short) and long ones past the lane folding.
TEST(ReportFrame, ChecksumMatchesTheByteRule) {
  // An even offset adds its byte as it is, an odd one adds it times 256. The 32-bit sum may wrap
  // for the longest inputs without harm, because only its low 16 bits are kept.
  auto by_bytes = [](const ByteVec& r) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (i == 2 || i == 3) continue;
      sum += (i & 1) ? (std::uint32_t(r[i]) << 8) : r[i];
    }
    return static_cast<std::uint16_t>(sum);
  };
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  for (std::size_t n : {1023u, 1024u, 1025u, 131075u, 300001u}) lengths.push_back(n);
  // A fixed seed gives the same bytes in every run, so a failing length can be repeated.
  std::uint32_t seed = 12345;
  for (std::size_t n : lengths) {
    ByteVec r(n);
    for (auto& b : r) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(seed >> 16);
    }
    EXPECT_EQ(report_checksum(r), by_bytes(r)) << "length " << n;
    std::fill(r.begin(), r.end(), 0xFF);  // the largest lane sums
    EXPECT_EQ(report_checksum(r), by_bytes(r)) << "length " << n << " of 0xFF";
  }
}

TEST(ReportFrame, Errors) {
  auto bad_id = encode_reports(0x20, kEchoHost, 0, 0, ReportPayload::plain({1, 2}));
  ASSERT_TRUE(std::holds_alternative<ReportCodecError>(bad_id));
  EXPECT_EQ(std::get<ReportCodecError>(bad_id),
            (ReportCodecError{ReportCodecError::UnsupportedReportId, 32}));
  EXPECT_EQ(std::get<ReportCodecError>(bad_id).text(), "Unsupported report id: 32");

  auto no_enc = encode_reports(0x21, kEchoHost, 0x17, 0, ReportPayload::text({1, 2}, std::nullopt));
  ASSERT_TRUE(std::holds_alternative<ReportCodecError>(no_enc));
  EXPECT_EQ(std::get<ReportCodecError>(no_enc).text(), "Bad encoding byte in StringContent");

  // A text encoding byte keeps only its low 6 bits.
  auto wide = encode_ok(0x21, 0x17, 0, ReportPayload::text({}, 0x43));
  EXPECT_EQ(status_of(wide[0]), 0x03);

  // A byte view is framed from its window.
  auto view = RwBytes::from_vec({9, 8, 7, 6}).ref_at(1, 2);
  // The window starts at offset 1 and is 2 bytes long, so the payload is 8, 7 and the length field
  // 4 + 2 = 6.
  ASSERT_TRUE(view);
  auto from_view = encode_reports(0x21, kEchoHost, 2, 0, *view);
  ASSERT_TRUE(std::holds_alternative<ReportList>(from_view));
  EXPECT_EQ(std::get<ReportList>(from_view)[0][8], 8);
  EXPECT_EQ(std::get<ReportList>(from_view)[0][9], 7);
  EXPECT_EQ(len_of(std::get<ReportList>(from_view)[0]), 6);
}
