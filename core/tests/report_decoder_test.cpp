#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "api/quvo_device/report_codec/report_decoder.h"
#include "api/quvo_device/report_codec/report_frame.h"
#include "captured_log.h"

using namespace quvo;
using namespace quvo::device;
using namespace std::chrono_literals;

namespace {

// Device-side framing: the reports of one reply, zero-extended to the HID report length.
ReportList reply(std::uint8_t rid, std::uint8_t c, std::uint8_t idx, std::uint8_t status,
                 const ByteVec& payload, std::uint8_t echo = kEchoHost) {
  auto list = std::get<ReportList>(encode_reports(rid, echo, c, idx, ReportPayload::text(payload, status)));
  for (auto& r : list) {
    r.resize(rid == kReportIdLong ? 1024 : 64, 0);
  }
  return list;
}

ByteVec bytes(std::size_t n, std::uint8_t base) {
  ByteVec v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(base + i);
  return v;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct DecoderFixture : ::testing::Test {
  test::CapturedLog log;
  std::vector<ByteVec> broadcasts;
  // Shared, as attached devices have theirs: a packet it holds back is handed over by a task.
  std::shared_ptr<ReportDecoder> decoder = std::make_shared<ReportDecoder>(7, [this](DeviceId uuid, const RwBytes& b) {
    EXPECT_EQ(uuid, DeviceId{7});
    broadcasts.push_back(b.into_vec());
  });

  void TearDown() override { rt::reset_timing(); }

  void feed(ReportList reports) {
    for (auto& r : reports) EXPECT_FALSE(decoder->join(r).has_value());
  }
  // The outcome of a waiter that is already complete (or never will be).
  static WaiterReceiver::Result take(WaiterReceiver& rx, std::chrono::milliseconds limit = 2000ms) {
    return rt::block_on(rx.wait(limit));
  }
};

}  // namespace

TEST_F(DecoderFixture, RepliesGoToTheOldestOpenWaiterOfTheirKey) {
  const WaiterKey key{0x21, 0x10, 0x05};
  auto first = decoder->register_waiter(key);
  auto second = decoder->register_waiter(key);
  auto third = decoder->register_waiter(key);
  auto other = decoder->register_waiter({0x22, 0x10, 0x05});  // another report id: another key

  feed(reply(0x21, 0x10, 0x05, 0, {1}));
  second.close();  // gave up: the next reply skips it
  feed(reply(0x21, 0x10, 0x05, 2, {2}));

  auto r1 = take(first);
  ASSERT_EQ(r1.outcome, WaiterReceiver::Outcome::Value);
  EXPECT_EQ(r1.packet->payload, ByteVec{1});
  auto r3 = take(third);
  ASSERT_EQ(r3.outcome, WaiterReceiver::Outcome::Value);
  EXPECT_EQ(r3.packet->payload, ByteVec{2});
  EXPECT_EQ(r3.packet->status(), 2);
  EXPECT_EQ(take(other, 1ms).outcome, WaiterReceiver::Outcome::Timeout);

  // The queue is empty now (its only waiter left closed): the reply is not delivered.
  feed(reply(0x21, 0x10, 0x05, 0, {3}));
  feed(reply(0x21, 0x11, 0x00, 0, {4}));  // a key that never had a waiter
  auto lines = log.lines();
  EXPECT_TRUE(contains(lines, "No waiter found"));
  EXPECT_TRUE(contains(lines, "No waiter list found for: 11"));
}

TEST_F(DecoderFixture, InterleavedSegmentsOfTwoKeysJoinSeparately) {
  auto a = decoder->register_waiter({0x21, 0x10, 0x01});
  auto b = decoder->register_waiter({0x21, 0x10, 0x02});
  auto ra = reply(0x21, 0x10, 0x01, 0, bytes(100, 0));  // two segments each
  auto rb = reply(0x21, 0x10, 0x02, 3, bytes(150, 100));
  ASSERT_EQ(ra.size(), 2u);
  ASSERT_EQ(rb.size(), 3u);
  feed({ra[0], rb[0], rb[1], ra[1], rb[2]});

  auto pa = take(a);
  auto pb = take(b);
  ASSERT_EQ(pa.outcome, WaiterReceiver::Outcome::Value);
  ASSERT_EQ(pb.outcome, WaiterReceiver::Outcome::Value);
  EXPECT_EQ(pa.packet->payload, bytes(100, 0));
  EXPECT_EQ(pb.packet->payload, bytes(150, 100));
  // The header is the last segment's, as received (checksum field kept).
  EXPECT_TRUE(std::equal(pb.packet->header.begin(), pb.packet->header.end(), rb[2].begin()));
  EXPECT_EQ(decoder->pending_keys(), 0u);
  EXPECT_TRUE(contains(log.lines(), "UTF16LE string: 10 02"));
}

TEST_F(DecoderFixture, PacketThatLostASegmentIsDroppedWhole) {
  auto rx = decoder->register_waiter({0x21, 0x10, 0x05});
  auto r = reply(0x21, 0x10, 0x05, 0, bytes(150, 0));
  ASSERT_EQ(r.size(), 3u);
  r[1][20] ^= 0xFF;  // the middle segment is broken on the way
  EXPECT_FALSE(decoder->join(r[0]).has_value());
  auto error = decoder->join(r[1]);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->variant, ReportCodecError::CrcError);
  EXPECT_FALSE(decoder->join(r[2]).has_value());

  // The waiter stays open for a clean resend.
  feed(reply(0x21, 0x10, 0x05, 0, {9}));
  auto got = take(rx);
  ASSERT_EQ(got.outcome, WaiterReceiver::Outcome::Value);
  EXPECT_EQ(got.packet->payload, ByteVec{9});

  auto lines = log.lines();
  auto crc_line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("CRC error, broken packet: [21, 13, 00, 00, ", 0) == 0;
  });
  EXPECT_NE(crc_line, lines.end());
  EXPECT_TRUE(contains(lines, "Dropped packet with a lost segment: (21, 10, 05)"));
}

// A quiet gap between two segments of a key. While the request the packet is for still waits,
// the packet takes the later segment however late it comes (a slow device). When nobody waited
// for it, or its request stopped waiting, the packet lost its rest: it is dropped whole, and the
// segment is taken for what it is, a packet of its own (held, and handed over once nothing of its
// key followed it).
TEST_F(DecoderFixture, AQuietGapBetweenTwoSegments) {
  rt::timing().segment_gap = 20ms;
  rt::timing().segment_follow = 20ms;
  enum class Before { Waits, StoppedWaiting, Nobody };
  struct Case {
    const char* name;
    Before before;
    bool joined;
  };
  ByteVec whole = bytes(56, 0);  // the first segment's payload, then the late one's
  whole.push_back(9);
  std::uint8_t index = 0;
  for (const Case& c : {Case{"its request still waits", Before::Waits, true},
                        Case{"its request stopped waiting", Before::StoppedWaiting, false},
                        Case{"nobody waited for it", Before::Nobody, false}}) {
    SCOPED_TRACE(c.name);
    log.clear();
    const WaiterKey key{0x21, 0x10, ++index};
    std::optional<WaiterReceiver> earlier;
    if (c.before != Before::Nobody) earlier.emplace(decoder->register_waiter(key));
    feed({reply(0x21, 0x10, index, 0, bytes(100, 0))[0]});
    if (c.before == Before::StoppedWaiting) earlier->close();
    WaiterReceiver& rx = c.before == Before::Waits ? *earlier : earlier.emplace(decoder->register_waiter(key));
    std::this_thread::sleep_for(50ms);  // a gap longer than the limits, however loaded the machine
    feed(reply(0x21, 0x10, index, 0, {9}));
    auto got = take(rx);
    ASSERT_EQ(got.outcome, WaiterReceiver::Outcome::Value);
    EXPECT_EQ(got.packet->payload, c.joined ? whole : ByteVec{9});
    EXPECT_EQ(decoder->pending_keys(), 0u);
    EXPECT_EQ(contains(log.lines(), "Dropped unfinished packet: " + key.text()), !c.joined);
  }
}

TEST_F(DecoderFixture, BroadcastsAndScreenBufferPacketsNeverCompleteAWaiter) {
  auto bc_waiter = decoder->register_waiter({0x21, 0xFF, 0x00});
  auto sb_waiter = decoder->register_waiter({0x21, 0x25, 0x00});
  auto rx = decoder->register_waiter({0x21, 0x02, 0x00});

  ByteVec bc = reply(0x21, 0xFF, 0, 0, {0x02, 0x01}, 0)[0];
  bc[2] = 0xDE;  // a broadcast's checksum is not compared
  ByteVec short_sb = reply(0x21, 0x25, 0, 0, {0x00, 0x00})[0];
  ByteVec sb = reply(0x21, 0x25, 0, 0, ByteVec{0, 0, 0, 0, 7, 7, 7})[0];
  decoder->resize_screen_buffer(3);

  feed({bc, reply(0x21, 0x02, 0, 0, {5})[0], short_sb, sb, bc});

  EXPECT_EQ(broadcasts, (std::vector<ByteVec>{{0x02, 0x01}, {0x02, 0x01}}));
  EXPECT_EQ(decoder->screen_buffer(), (ByteVec{7, 7, 7}));
  EXPECT_EQ(take(rx).packet->payload, ByteVec{5});
  EXPECT_EQ(take(bc_waiter, 1ms).outcome, WaiterReceiver::Outcome::Timeout);
  EXPECT_EQ(take(sb_waiter, 1ms).outcome, WaiterReceiver::Outcome::Timeout);
  EXPECT_TRUE(contains(log.lines(), "Failed to fill screen buffer: Bad Screen Buffer"));
}

TEST_F(DecoderFixture, ScreenBufferPlacement) {
  auto packet = [](std::uint32_t addr, std::size_t n) {
    ByteVec p{static_cast<std::uint8_t>(addr), static_cast<std::uint8_t>(addr >> 8), 0, 0};
    for (std::size_t i = 0; i < n; ++i) p.push_back(static_cast<std::uint8_t>(addr + i));
    return reply(kReportIdLong, 0x25, 0, 0, p);
  };
  decoder->resize_screen_buffer(0);
  decoder->resize_screen_buffer(1000);
  decoder->resize_screen_buffer(100);
  feed(packet(50, 100));  // reaches past the end: grows up to the length asked for, no further
  ASSERT_EQ(decoder->screen_buffer().size(), 100u);
  EXPECT_EQ(decoder->screen_buffer()[0], 0);
  EXPECT_EQ(decoder->screen_buffer()[99], 99);
  feed(packet(200, 4));  // starts past the end: dropped
  EXPECT_EQ(decoder->screen_buffer().size(), 100u);
  ByteVec out{1, 2, 3};
  decoder->get_screen_buffer(out);
  EXPECT_EQ(out, decoder->screen_buffer());
}

TEST_F(DecoderFixture, MalformedReportsTable) {
  struct Case {
    const char* name;
    ByteVec report;
    std::optional<ReportCodecError> error;
    std::string line;  // "" : no line at all
  };
  ByteVec long_len = reply(0x21, 0x02, 0, 0, {1, 2})[0];
  long_len.resize(12);
  long_len[4] = 60;  // says 56 payload bytes
  long_len[2] = long_len[3] = 0;
  const auto crc = report_checksum(long_len);
  long_len[2] = static_cast<std::uint8_t>(crc);
  long_len[3] = static_cast<std::uint8_t>(crc >> 8);
  ByteVec tiny_len = reply(0x21, 0x02, 0, 0, {}, 0)[0];
  tiny_len[4] = 2;
  ByteVec bad_echo = reply(0x21, 0x02, 0, 0, {1})[0];
  bad_echo[1] = 0x05;

  const Case cases[] = {
      {"7 bytes", ByteVec(7, 0x21), ReportCodecError{ReportCodecError::BadReportHeaderLength, 7},
       "Bad Report Header Length 7"},
      {"report id 2", ByteVec{0x02, 0x13, 0, 0, 4, 0, 0, 0}, std::nullopt, ""},
      {"echo 5", bad_echo, std::nullopt, ""},
      {"len past the end", long_len, std::nullopt, "Bad Report Length 12"},
      {"len below 4", tiny_len, ReportCodecError{ReportCodecError::BadReportLength, 2},
       "Bad Report Length 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    ByteVec r = c.report;
    EXPECT_EQ(decoder->join(r), c.error);
    auto lines = log.lines();
    if (c.line.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_TRUE(contains(lines, c.line));
    }
  }
}

TEST_F(DecoderFixture, StatusLinesAndSecretPayloads) {
  struct Case {
    std::uint8_t cmd, status;
    std::string line;
  };
  const Case cases[] = {
      {0x17, 0x03, "UTF16LE string: 17 00"},  {0x10, 0x10, "Index does not exist: 10 00"},
      {0x10, 0x12, "Data length too short: 10 00"}, {0x10, 0x13, "Data mismatch: 10 00"},
      {0x10, 0x14, "Alignment error: 10 00"}, {0x10, 0x3D, "Data length too long: 10 00"},
      {0x10, 0x3E, "Index cannot be written: 10 00"}, {0x10, 0x3F, "Cmd does not exist: 10 00"},
      {0x10, 0x20, "Unknown status: 10 20"},
  };
  for (const auto& c : cases) {
    log.clear();
    feed(reply(0x21, c.cmd, 0, c.status, {}));
    EXPECT_TRUE(contains(log.lines(), c.line)) << c.line;
  }

  log.clear();
  feed(reply(0x21, 0x1A, 0x00, 0x11, {0x10, 0x00, 0x00, 0x00}));
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("Data length too long: 1A 00 max len [21, 13, 00, 00, 08, 44, 1A, 00, 10, 00", 0),
            0u);

  // Passwords, lock and unlock: their payload bytes never reach the log, whatever happens.
  for (std::uint8_t c : {std::uint8_t{0x05}, std::uint8_t{0x06}, std::uint8_t{0x16}}) {
    log.clear();
    const ByteVec secret{0xC5, 0xC5, 0xC5, 0xC5};
    auto good = reply(0x21, c, 0, 0x11, secret);
    auto broken = good;
    broken[0][9] ^= 1;
    feed(good);
    decoder->join(broken[0]);
    feed(reply(0x21, c, 1, 0x3C, secret));
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("C5, C5"), std::string::npos) << line;
  }
  // The checksum is a sum over the secret: masked as the payload is.
  EXPECT_EQ(report_text(reply(0x21, 0x16, 0, 0, ByteVec{0xC5})[0]), "[21, 13, **, **, 05, 00, 16, 00] (56 bytes)");
}

TEST_F(DecoderFixture, PendingPacketsAreCapped) {
  auto rx = decoder->register_waiter({0x22, 0x10, 0x00});
  ByteVec seg = reply(0x22, 0x10, 0, 0, bytes(2000, 0))[0];  // status 1, 1016 bytes
  const std::size_t needed = kMaxPendingPayload / 1016 + 2;
  for (std::size_t i = 0; i < needed; ++i) {
    ByteVec copy = seg;
    decoder->join(copy);
  }
  feed(reply(0x22, 0x10, 0, 0, {1}));
  EXPECT_EQ(take(rx, 1ms).outcome, WaiterReceiver::Outcome::Timeout);
  EXPECT_TRUE(contains(log.lines(), "Packet too large, dropped: (22, 10, 00)"));
}
