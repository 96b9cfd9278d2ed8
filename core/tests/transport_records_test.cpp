/*
 * Exercises record types that are views over a shared byte buffer: report headers, broadcasts and
 * their items, and plain byte arrays. The accessors are static functions that take the record, and
 * passing them a value writes it through to the buffer. Checks within a test therefore build on
 * the bytes left by earlier writes, and their order matters. Results are judged by the answers, by
 * the raw buffer read back, by the text of a thrown FatalError and by the captured log lines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/quvo_device/record/record.h"
#include "api/quvo_device/structures/broadcast.h"
#include "api/quvo_device/structures/byte_array.h"
#include "api/quvo_device/structures/hid_report_header.h"
#include "captured_log.h"

namespace quvo::device {
namespace {

using Lines = std::vector<std::string>;

// Builds a second view from offset 0 over the full buffer length, so a test also sees bytes
// outside the record's own window.
ByteVec whole_buffer(const RwBytes& b) { return RwBytes(b.shared(), 0, b.buffer_len()).into_vec(); }

// Turns a FatalError into its text so it can be compared. Other exception types pass through, and
// a call that throws nothing gives a marker that shows up plainly in the mismatch.
template <class F>
std::string failure_of(F&& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(no failure)";
}

// ---- HidReportHeader -------------------------------------------------------------------------

TEST(HidReportHeader, ReadsTheFieldsOfAReportHeader) {
  using H = HidReportHeader;
  const H h(RwBytes::from_vec(ByteVec{0x21, 0x13, 0x25, 0x13, 0x04, 0x00, 0x00, 0x00}));
  EXPECT_EQ(H::report_id(h), 0x21);
  EXPECT_EQ(H::echo(h), 0x13);
  // Little-endian: bytes 0x25, 0x13 read as 0x1325.
  EXPECT_EQ(H::crc(h), 0x1325);
  EXPECT_EQ(H::len(h), 4);
  EXPECT_EQ(H::status(h), 0);
  EXPECT_EQ(H::cmd(h), 0);
  EXPECT_EQ(H::index(h), 0);
}

TEST(HidReportHeader, LenAndStatusShareStaLenAndAnswerTheGivenValue) {
  using H = HidReportHeader;
  const H h(RwBytes::from_vec(ByteVec{0x21, 0x13, 0x25, 0x13, 0x04, 0x00, 0x00, 0x00}));
  auto sta_len = [&] { return h.bytes().read_u16(4); };
  EXPECT_EQ(H::status(h, 1), 1);
  // Status sits above the 10 length bits: (1 << 10) | 4 = 0x0404, so writing one field must keep
  // the other.
  EXPECT_EQ(sta_len(), 0x0404);
  EXPECT_EQ(H::len(h), 4);
  EXPECT_EQ(H::len(h, 60), 60);
  EXPECT_EQ(sta_len(), 0x043C);
  // The answer is the value given, not the value stored: 0x500 & 0x3FF leaves 0x100, and status 1
  // contributes the 0x400 in the next check.
  EXPECT_EQ(H::len(h, 0x500), 0x500);  // only the low 10 bits are stored
  EXPECT_EQ(sta_len(), 0x0500);
  EXPECT_EQ(H::len(h), 0x100);
  EXPECT_EQ(H::status(h, 0x45), 0x45);  // only the low 6 bits are stored
  EXPECT_EQ(H::status(h), 5);
  // 0x45 & 0x3F = 5, and (5 << 10) | 0x100 = 0x1500.
  EXPECT_EQ(sta_len(), 0x1500);
}

TEST(HidReportHeader, ShortBuffers) {
  using H = HidReportHeader;
  // Six bytes just cover sta_len, 0x0805, which splits into len 5 and status 2. The fields behind
  // it answer nullopt, even for a write.
  const H six(RwBytes::from_vec(ByteVec{1, 2, 3, 4, 5, 0x08}));
  EXPECT_EQ(H::report_id(six), 1);
  EXPECT_EQ(H::crc(six), 0x0403);
  EXPECT_EQ(H::len(six), 5);
  EXPECT_EQ(H::status(six), 2);
  EXPECT_EQ(H::cmd(six), std::nullopt);
  EXPECT_EQ(H::index(six, 1), std::nullopt);

  // Five bytes cut sta_len in half. Unlike cmd and index, len and status then throw instead of
  // answering nullopt.
  for (const H& h : {H(RwBytes::from_vec(ByteVec(5, 0))), record::Common<H>::empty()}) {
    EXPECT_EQ(H::cmd(h), std::nullopt);
    EXPECT_EQ(H::index(h), std::nullopt);
    EXPECT_EQ(failure_of([&] { H::len(h); }), "sta_len not found in HidReportHeader");
    EXPECT_EQ(failure_of([&] { H::status(h, 1); }), "sta_len not found in HidReportHeader");
  }
  EXPECT_EQ(whole_buffer(record::Common<H>::empty().bytes()), ByteVec{});
}

// ---- BroadCast -------------------------------------------------------------------------------

struct SplitCase {
  const char* what;
  ByteVec buffer;
  // Independent of the buffer's size, so a view can end before or beyond the real bytes.
  std::uint64_t view_len;                                 // the broadcast view's len
  std::vector<std::pair<std::uint8_t, std::uint64_t>> items;  // (type, view len) per item
  Lines log;
};

// The length byte counts itself and the data but not the type byte, so the item takes data_len + 2
// bytes. A data_len above 254 would wrap the length byte.
ByteVec long_item(std::uint8_t type, std::size_t data_len, std::uint8_t fill) {
  ByteVec v{type, static_cast<std::uint8_t>(data_len + 1)};
  v.insert(v.end(), data_len, fill);
  return v;
}

ByteVec concat(ByteVec a, const ByteVec& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BroadCast, SplitsARunOfItems) {
  const ByteVec max_item = long_item(0xE2, 254, 0x5A);  // length byte 0xFF: 256 bytes
  // Types below 0xE0 have a size set by the type, while those from 0xE0 up take their length byte
  // plus one. An item must start inside the view but may end past it, as long as the buffer holds
  // it: with a view of 3, the item at 2 still gets both its bytes. A lone final zero is refused as
  // out of bounds before it can count as a stop.
  const SplitCase cases[] = {
      {"stop item", {0x02, 0x01, 0x10, 0x05, 0x00, 0x00}, 6, {{0x02, 2}, {0x10, 2}}, {"BroadCast::data: end"}},
      {"to the end", {0xC0, 1, 2, 3, 4, 0x80, 9, 9}, 8, {{0xC0, 5}, {0x80, 3}}, {}},
      {"stop first", {0x00, 0x00}, 2, {}, {"BroadCast::data: end"}},
      {"empty", {}, 0, {}, {}},
      {"0xE1 ends the run", {0xE1, 0x03, 0xAA, 0xBB, 0x02, 0x01}, 6, {{0xE1, 4}}, {}},
      {"item past the buffer", {0x10}, 1, {}, {"Index out of bounds for bytes: 0 + 2 > 1", "BroadCast::data: ref bytes is None"}},
      {"final stop byte", {0x02, 0x01, 0x00}, 3, {{0x02, 2}},
       {"Index out of bounds for bytes: 2 + 2 > 3", "BroadCast::data: ref bytes is None"}},
      {"length byte missing", {0xE0}, 1, {}, {"BroadCast::data: len is None"}},
      {"view past the buffer", {0x02, 0x01}, 4, {},
       {"Index out of bounds for bytes: 0 + 4 > 2", "BroadCast::data: ref bytes is None"}},
      {"item ending past the view", {0x02, 0x01, 0x03, 0x04}, 3, {{0x02, 2}, {0x03, 2}}, {}},
      {"length byte 0xFF advances", concat(max_item, {0x02, 0x01}), 258, {{0xE2, 256}, {0x02, 2}}, {}},
      {"length byte 0xFF, short", {0xE2, 0xFF, 0x01}, 3, {},
       {"Index out of bounds for bytes: 0 + 256 > 3", "BroadCast::data: ref bytes is None"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::CapturedLog log;
    // Rewraps the shared buffer so that the view's len comes from the case, not from the number of
    // bytes.
    const BroadCast b(RwBytes(RwBytes::from_vec(c.buffer).shared(), 0, c.view_len));
    const std::vector<BroadCastData> items = BroadCast::data(b);
    std::vector<std::pair<std::uint8_t, std::uint64_t>> got;
    for (const BroadCastData& item : items) {
      // Items must alias the broadcast's buffer, not hold copies.
      EXPECT_EQ(item.bytes().shared(), b.bytes().shared());
      // 0xEE is no type in the table, so an item without a type shows up as a mismatch.
      got.emplace_back(BroadCastData::type_(item).value_or(0xEE), item.bytes().len());
    }
    EXPECT_EQ(got, c.items);
    EXPECT_EQ(log.lines(), c.log);
  }
}

BroadCastData item_over(ByteVec bytes) {
  // The size has to be taken before the vector is moved from.
  const std::uint64_t n = bytes.size();
  return BroadCastData(RwBytes(RwBytes::from_vec(std::move(bytes)).shared(), 0, n));
}

TEST(BroadCastData, LengthAndData) {
  test::CapturedLog log;
  const BroadCastData ex = item_over({0xE1, 0x03, 0xAA, 0xBB});
  EXPECT_EQ(BroadCastData::len(ex), 4);
  EXPECT_EQ(BroadCastData::should_skip_first_byte(ex), true);
  EXPECT_EQ(BroadCastData::data(ex), (ByteVec{0xAA, 0xBB}));  // the value may be left out

  const BroadCastData max = item_over(long_item(0xE2, 254, 0x5A));
  // The answer is one byte wide, so 255 + 1 wraps to 0, yet data still finds all 254 bytes.
  EXPECT_EQ(BroadCastData::len(max), 0);
  EXPECT_EQ(BroadCastData::data(max, std::nullopt), ByteVec(254, 0x5A));
  EXPECT_EQ(BroadCastData::data(item_over({0xE2, 0xFF, 0x01}), std::nullopt), std::nullopt);  // too short

  // A length byte of 0 gives a size of 1, too small for the type and length bytes, so both reading
  // and writing are refused. A length byte of 1 is the smallest valid one and gives empty data.
  EXPECT_EQ(BroadCastData::data(item_over({0xE2, 0x00}), std::nullopt), std::nullopt);
  EXPECT_EQ(BroadCastData::data(item_over({0xE2, 0x00}), ByteVec{1}), std::nullopt);
  EXPECT_EQ(BroadCastData::data(item_over({0xE2, 0x01}), std::nullopt), ByteVec{});

  const BroadCastData two = item_over({0x80, 0x00, 0x00, 0x00});
  EXPECT_EQ(BroadCastData::len(two), 3);
  EXPECT_EQ(BroadCastData::should_skip_first_byte(two), false);
  // The item has room for two data bytes: a longer value is cut to fit but answered whole, and a
  // shorter one is refused without writing. The buffer check below shows both, with its fourth
  // byte untouched.
  EXPECT_EQ(BroadCastData::data(two, ByteVec{1, 2, 3}), (ByteVec{1, 2, 3}));
  EXPECT_EQ(BroadCastData::data(two, ByteVec{9}), std::nullopt);
  EXPECT_EQ(whole_buffer(two.bytes()), (ByteVec{0x80, 1, 2, 0x00}));
  EXPECT_EQ(log.lines(), Lines{});

  const BroadCastData empty = record::Common<BroadCastData>::empty();
  EXPECT_EQ(BroadCastData::len(empty), std::nullopt);
  EXPECT_EQ(BroadCastData::should_skip_first_byte(empty), std::nullopt);
  EXPECT_EQ(BroadCastData::data(empty, std::nullopt), std::nullopt);
  EXPECT_EQ(BroadCastData::len(item_over({0xE0})), std::nullopt);
  EXPECT_EQ(BroadCastData::data(item_over({0xE0}), std::nullopt), std::nullopt);
  // Both lines come from the data calls; len answers nullopt without logging.
  EXPECT_EQ(log.lines(), (Lines{"BroadCastData::data: len is None", "BroadCastData::data: len is None"}));
}

TEST(BroadCastData, TypeNames) {
  const std::pair<std::uint8_t, const char*> names[] = {
      {0x00, "BRD_STOP"},          {0x05, "BRD_TYPE_SYS_PROFILE"},       {0x18, "BRD_TYPE_KB_VALUE_JOYSTICK_HAT"},
      {0x81, "BRD_TYPE_MU_DATA"},  {0xC3, "BRD_TYPE_POINT"},             {0xE1, "BRD_TYPE_KEY_PRESS_LEN_UM"},
      {0x06, "Unknown"},           {0x19, "Unknown"},                    {0x7F, "Unknown"},
      {0xE2, "Unknown"},           {0xFE, "Unknown"},                    {0xFF, "Unknown"},
  };
  for (const auto& [type, name] : names) {
    // The cast makes a failure print the type as a number, not as a character.
    EXPECT_EQ(BroadCastData::type_str(item_over({type, 0})), name) << int(type);
  }
  // An unlisted type is named "Unknown", but an item with no type byte at all throws.
  EXPECT_EQ(failure_of([] { BroadCastData::type_str(record::Common<BroadCastData>::empty()); }),
            "Can not get type in BroadCastData::type_str");
}

// ---- ByteArray -------------------------------------------------------------------------------

TEST(ByteArray, DataRunsToTheBufferEndIntoVecToTheViewEnd) {
  const RwBytes whole = RwBytes::from_vec(ByteVec{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The view covers bytes 2 to 5 of ten, so data, which ignores the view's end, reaches eight
  // bytes and into_vec four.
  const ByteArray a = record::Common<ByteArray>::new_(RwBytes(whole.shared(), 2, 4));
  EXPECT_EQ(ByteArray::data(a), (ByteVec{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(record::Common<ByteArray>::into_vec(a), (ByteVec{2, 3, 4, 5}));
  const ByteVec eight(8, 0xAB), nine(9, 0xCD);
  // Nine bytes do not fit in the eight left, so nothing is written, not even a part.
  EXPECT_EQ(ByteArray::data(a, nine), std::nullopt);
  EXPECT_EQ(whole_buffer(whole), (ByteVec{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // This write also replaces bytes 6 to 9, which lie beyond the view.
  EXPECT_EQ(ByteArray::data(a, eight), eight);
  EXPECT_EQ(whole_buffer(whole), concat({0, 1}, eight));

  const ByteArray e = record::Common<ByteArray>::empty();
  // Reading an empty record gives an empty vector, not nullopt; only the write that does not fit
  // is refused.
  EXPECT_EQ(ByteArray::data(e), ByteVec{});
  EXPECT_EQ(record::Common<ByteArray>::into_vec(e), ByteVec{});
  EXPECT_EQ(ByteArray::data(e, ByteVec{1}), std::nullopt);
}

}  // namespace
}  // namespace quvo::device
