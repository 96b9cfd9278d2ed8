/*
 * Checks how record fields, declared as constant rows inside a struct, read and write bytes
 * through a record that wraps an RwBytes view. A row is called like a function: with the record
 * alone it reads, and with a value added it writes and answers. Records and the views taken from
 * them share one buffer, so the tests write through a row and then look at the raw bytes. Plain
 * scalar rows go through one table, the other kinds use the small Sample record, and the last
 * tests cover cloning, replacing and printing a record's view.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "api/quvo_device/record/fields.h"
#include "api/quvo_device/record/record.h"
#include "api/quvo_device/structures/broadcast.h"
#include "api/quvo_device/structures/byte_array.h"
#include "api/quvo_device/structures/hid_report_header.h"
#include "captured_log.h"

namespace quvo::device {
namespace {

using record::Answer;
using record::ListEnd;

// Widens the view to offset 0 and the full buffer length, so a comparison also catches bytes
// changed outside the window of b.
ByteVec whole_buffer(const RwBytes& b) { return RwBytes(b.shared(), 0, b.buffer_len()).into_vec(); }

// ---- Every plain scalar row of the transport records, walked by one table ----------------------

struct ScalarRowCase {
  std::string name;
  std::uint64_t offset;
  std::uint64_t width;
  // Calls the row on a record over `view` with the value (narrowed to the field's type).
  std::function<std::optional<std::uint64_t>(const RwBytes& view, std::optional<std::uint64_t>)> call;
};

// Row is a template argument, so the lambda needs no capture. The wrapper hides the row's own
// value type behind one std::uint64_t signature, which lets rows of different widths sit in one
// array.
template <const auto& Row>
ScalarRowCase scalar_row() {
  using R = std::remove_cvref_t<decltype(Row)>;
  using T = typename R::Result::value_type;
  using Owner = typename R::Owner;
  return {std::string(Owner::kPrefix) + "_" + std::string(Row.name), Row.offset, sizeof(T),
          [](const RwBytes& view, std::optional<std::uint64_t> v) -> std::optional<std::uint64_t> {
            std::optional<T> value;
            // The cast keeps only the low sizeof(T) bytes, so a caller has to mask its expected
            // value to the same width.
            if (v) value = static_cast<T>(*v);
            std::optional<T> got = Row(Owner(view), value);
            if (!got) return std::nullopt;
            return static_cast<std::uint64_t>(*got);
          }};
}

TEST(RecordRows, EveryScalarRowFollowsTheFieldRule) {
  const ScalarRowCase rows[] = {
      scalar_row<HidReportHeader::report_id>(), scalar_row<HidReportHeader::echo>(),
      scalar_row<HidReportHeader::crc>(),       scalar_row<HidReportHeader::cmd>(),
      scalar_row<HidReportHeader::index>(),     scalar_row<BroadCastData::type_>(),
  };
  for (const ScalarRowCase& row : rows) {
    SCOPED_TRACE(row.name);
    const std::uint64_t end = row.offset + row.width;
    // Cuts the pattern to the row's width: one byte gives 0xD4, two give 0xC3D4. The shift count
    // must stay below 64, so the formula holds for rows narrower than eight bytes.
    const std::uint64_t value = 0xA1B2C3D4u & ((std::uint64_t{1} << (8 * row.width)) - 1);

    // Write and read back, little-endian, nothing else touched.
    const RwBytes fits = RwBytes::from_vec(ByteVec(end + 1, 0xEE));
    EXPECT_EQ(row.call(fits, value), value);
    EXPECT_EQ(row.call(fits, std::nullopt), value);
    ByteVec expected(end + 1, 0xEE);
    for (std::uint64_t i = 0; i < row.width; ++i) expected[row.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    EXPECT_EQ(whole_buffer(fits), expected);

    // One byte short of the buffer's end: absent, and a given value changes nothing.
    const RwBytes short_buffer = RwBytes::from_vec(ByteVec(end - 1, 0xEE));
    EXPECT_EQ(row.call(short_buffer, std::nullopt), std::nullopt);
    EXPECT_EQ(row.call(short_buffer, value), std::nullopt);
    EXPECT_EQ(whole_buffer(short_buffer), ByteVec(end - 1, 0xEE));

    // A view shorter than the layout still reaches the bytes inside the buffer.
    const RwBytes whole = RwBytes::from_vec(ByteVec(end, 0));
    EXPECT_EQ(row.call(RwBytes(whole.shared(), 0, 1), value), value);
    EXPECT_EQ(row.call(whole, std::nullopt), value);

    // A view at an offset shifts every position.
    const RwBytes shifted = RwBytes::from_vec(ByteVec(end + 3, 0));
    // Even a view of length 0 works, because the position is the view's offset plus the row's: a
    // row at offset 2 lands on byte 5.
    EXPECT_EQ(row.call(RwBytes(shifted.shared(), 3, 0), value), value);
    EXPECT_EQ(shifted.read_u8(3 + row.offset), static_cast<std::uint8_t>(value));
  }
}

// ---- The other kinds, over a small record declared here as a table ---------------------------

struct Pair : record::Record<Pair> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "Pair";
  static constexpr std::string_view kPrefix = "Pair";
  using F = record::Fields<Pair>;
  // A Pair spans three bytes: a at 0, then b unaligned at 1 and 2.
  static constexpr auto a = F::u8("a", 0);
  static constexpr auto b = F::u16("b", 1);
};

// Up to 100 the byte is the level itself; above that each step counts double, so 101 reads as 102
// and 255 as 410.
std::uint16_t decode_level(std::uint8_t b) { return b <= 100 ? b : static_cast<std::uint16_t>(2 * b - 100); }
// The division drops an odd remainder above 100, so 102 and 103 both become 101. The highest level
// that fits the byte is 411, stored as 255.
std::uint8_t encode_level(std::uint16_t v) { return static_cast<std::uint8_t>(v <= 100 ? v : (v - 100) / 2 + 100); }

struct Sample;
// Declared ahead because the sum row takes this function's address inside Sample, while its body
// needs Sample to be complete.
std::optional<std::uint8_t> sum_of_first_two(const Sample& s);

// The rows overlap, so a write through one shows in others: given and head both start at byte 2,
// slot and pairs at 4, and tail covers bytes 8 to 11 while name begins at 10.
struct Sample : record::Record<Sample> {
  using Record::Record;
  static constexpr std::string_view kTypeName = "Sample";
  static constexpr std::string_view kPrefix = "Sample";
  using F = record::Fields<Sample>;
  // The numbers are the byte offset, the lowest bit and the bit count. The text turns a missing
  // byte into a FatalError, where speed, declared without one, answers an empty optional.
  static constexpr auto mode = F::bits<std::uint8_t, std::uint8_t>("mode", 0, 0, 4, "flags not found in Sample");
  static constexpr auto speed = F::bits<std::uint8_t, std::uint8_t>("speed", 0, 6, 2);
  static constexpr auto level = F::scaled<std::uint8_t, std::uint16_t>("level", 1, &decode_level, &encode_level);
  static constexpr auto given = F::u16("given", 2, Answer::Given);
  static constexpr auto head = F::view<Pair>("head", 2, 3);
  // Index i lies at 4 + 3 * i for i below 2, so the slots take bytes 4 and 5, then 7 and 8.
  static constexpr auto slot = F::indexed<std::uint16_t, std::uint8_t>("slot", 4, 3, 2);
  static constexpr auto pairs = F::indexed_view<Pair, std::uint32_t>("pairs", 4, 3, 3, 2);
  static constexpr auto pair_list = F::view_list<Pair>("pair_list", 4, 3, 3, ListEnd::ViewLen);
  static constexpr auto tail = F::bytes("tail", 8, 4);
  static constexpr auto name = F::text("name", 10, 3);
  static constexpr auto sum = F::method<&sum_of_first_two>("sum", record::Lock::Read);
};

std::optional<std::uint8_t> sum_of_first_two(const Sample& s) {
  auto a = s.bytes().u8(0), b = s.bytes().u8(1);
  if (!a || !b) return std::nullopt;
  // The sum wraps at 256: 200 and 100 give 44.
  return static_cast<std::uint8_t>(*a + *b);
}

Sample sample(std::size_t n, std::uint8_t fill = 0) { return Sample(RwBytes::from_vec(ByteVec(n, fill))); }

TEST(RecordKinds, RowsGiveTheAccessorItsSignature) {
  // These checks run at compile time. An indexed row gets its index before the optional value, and
  // a list row takes the record alone because it cannot be set.
  static_assert(std::is_same_v<decltype(record::accessor<HidReportHeader::crc>),
                               std::optional<std::uint16_t> (*const)(const HidReportHeader&, std::optional<std::uint16_t>)>);
  static_assert(std::is_same_v<decltype(record::accessor<Sample::pairs>),
                               std::optional<Pair> (*const)(const Sample&, std::uint32_t, std::optional<Pair>)>);
  static_assert(std::is_same_v<decltype(record::accessor<Sample::pair_list>), std::vector<Pair> (*const)(const Sample&)>);
  static_assert(std::is_same_v<decltype(record::accessor<BroadCastData::data>),
                               std::optional<ByteVec> (*const)(const BroadCastData&, std::optional<ByteVec>)>);
  static_assert(Sample::sum.lock == record::Lock::Read && Sample::tail.lock == record::Lock::Write);
  const Sample s = sample(16);
  EXPECT_EQ(record::accessor<Sample::slot>(s, 1, 0x0102), 0x0102);
  EXPECT_EQ(s.bytes().read_u16(7), 0x0102);
}

TEST(RecordKinds, BitFieldsReplaceOnlyTheirBitsAndAnswerTheGivenValue) {
  const Sample s = sample(4);
  // 0xA7 is 1010 0111 in binary: the low four bits give mode 7 and the top two give speed 2.
  s.bytes().u8(0, 0xA7);
  EXPECT_EQ(Sample::mode(s), 7);
  EXPECT_EQ(Sample::speed(s), 2);
  // 20 is 0x14, so 4 is stored and the upper half of the byte stays 0xA.
  EXPECT_EQ(Sample::mode(s, 20), 20);  // given value answered, low 4 bits stored
  EXPECT_EQ(s.bytes().read_u8(0), 0xA4);
  // Only two bits of 7 fit, so 3 is stored and 0xA4 becomes 0xE4.
  EXPECT_EQ(Sample::speed(s, 7), 7);
  EXPECT_EQ(s.bytes().read_u8(0), 0xE4);

  const Sample empty = record::Common<Sample>::empty();
  EXPECT_EQ(Sample::speed(empty, 1), std::nullopt);  // no failure text: absent
  try {
    Sample::mode(empty, 1);
    // Reached only when mode returns normally; without it a missing exception would let the test
    // pass.
    ADD_FAILURE() << "no failure";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "flags not found in Sample");
  }
}

TEST(RecordKinds, ScaledAndGivenAnswersAreNotReadBack) {
  const Sample s = sample(4);
  // 103 is stored as 101, which decodes to 102, so the answer 103 can only be the given value.
  EXPECT_EQ(Sample::level(s, 103), 103);
  EXPECT_EQ(s.bytes().read_u8(1), 101);
  EXPECT_EQ(Sample::level(s), 102);
  EXPECT_EQ(Sample::given(s, 0x1234), 0x1234);
  EXPECT_EQ(Sample::given(s), 0x1234);
  const Sample three = sample(3);
  EXPECT_EQ(Sample::given(three, 1), std::nullopt);  // past the end: absent all the same
  EXPECT_EQ(Sample::level(sample(1), 5), std::nullopt);
}

TEST(RecordKinds, IndexedRowsStopAtTheirCountAndTheBuffer) {
  // Nine bytes is the smallest buffer that holds slot 1 completely.
  const Sample s = sample(9);
  EXPECT_EQ(Sample::slot(s, 0, 0xBEEF), 0xBEEF);
  EXPECT_EQ(s.bytes().read_u16(4), 0xBEEF);
  EXPECT_EQ(Sample::slot(s, 1), 0);           // bytes 7 and 8
  EXPECT_EQ(Sample::slot(s, 2, 1), std::nullopt);  // beyond the count
  EXPECT_EQ(Sample::slot(sample(8), 1, 1), std::nullopt);  // past the buffer
}

TEST(RecordKinds, ViewsShareTheParentBuffer) {
  // Must exist before the calls below, since their messages are compared at the end.
  test::CapturedLog log;
  const Sample s = sample(10);
  std::optional<Pair> head = Sample::head(s);
  ASSERT_TRUE(head);
  EXPECT_EQ(Pair::b(*head, 0x0A0B), 0x0A0B);
  EXPECT_EQ(s.bytes().read_u16(3), 0x0A0B);

  // The list ends where the next view would pass the parent view's own len (10 - 4 = 6 bytes).
  Sample short_view(RwBytes(s.bytes().shared(), 0, 9));
  // With len 9 the first view ends at 7 and the second would end at 10, so the list stops after
  // one, without a log line.
  EXPECT_EQ(Sample::pair_list(short_view).size(), 1u);
  // A len of 40 no longer limits the list: views start at 4 and 7, and the third, at 10, fails
  // against the buffer.
  Sample long_view(RwBytes(s.bytes().shared(), 0, 40));
  const std::vector<Pair> list = Sample::pair_list(long_view);  // then at the buffer's end, logged
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].bytes().offset(), 7u);
  EXPECT_EQ(Sample::head(sample(4)), std::nullopt);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Index out of bounds for bytes: 10 + 3 > 10",
                                                   "Index out of bounds for bytes: 2 + 3 > 4"}));
}

TEST(RecordKinds, IndexedViewCopiesAnOwnedReplacementIntoItsSlot) {
  const Sample s = sample(10);
  // One byte longer than a Pair; the fourth byte must not reach the parent.
  const Pair replacement(RwBytes::from_vec(ByteVec{1, 2, 3, 4}));
  std::optional<Pair> answered = Sample::pairs(s, 1, replacement);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->bytes().shared(), replacement.bytes().shared());  // the replacement itself
  EXPECT_EQ(whole_buffer(s.bytes()), (ByteVec{0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
  Pair::a(*answered, 9);  // does not reach the parent
  EXPECT_EQ(s.bytes().read_u8(7), 1);

  // Copying one slot of the same buffer into another.
  std::optional<Pair> slot1 = Sample::pairs(s, 1);
  ASSERT_TRUE(slot1);
  // Source and target lie in the same buffer here, so the copy must work when both sides are one
  // storage.
  Sample::pairs(s, 0, *slot1);
  EXPECT_EQ(s.bytes().vec(4, 3), (ByteVec{1, 2, 3}));

  // A shorter replacement writes nothing but is answered; an index past the count is absent.
  const Pair two(RwBytes::from_vec(ByteVec{7, 7}));
  EXPECT_TRUE(Sample::pairs(s, 1, two));
  EXPECT_EQ(Sample::pairs(s, 2, two), std::nullopt);
  EXPECT_EQ(s.bytes().vec(7, 3), (ByteVec{1, 2, 3}));

  // A replacement whose window passes its own buffer fails before anything is written.
  const Pair broken(RwBytes(RwBytes::from_vec(ByteVec{5, 5, 5}).shared(), 1, 3));
  EXPECT_THROW(Sample::pairs(s, 0, broken), FatalError);
  EXPECT_EQ(s.bytes().vec(4, 3), (ByteVec{1, 2, 3}));
}

TEST(RecordKinds, ByteListAndTextRows) {
  const Sample s = sample(16);
  EXPECT_EQ(Sample::tail(s, ByteVec{1, 2, 3}), std::nullopt);  // shorter than the fixed count
  const ByteVec six{1, 2, 3, 4, 5, 6};
  // The answer is the whole given list, so it can be longer than what a later read returns.
  EXPECT_EQ(Sample::tail(s, six), six);  // only the first four are stored
  EXPECT_EQ(s.bytes().vec(8, 6), (ByteVec{1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(Sample::name(s, "Hi"), "Hi");
  // Each character takes two bytes, low byte first. The text also replaces the 3 and 4 that tail
  // left at bytes 10 and 11.
  EXPECT_EQ(s.bytes().vec(10, 6), (ByteVec{'H', 0, 'i', 0, 0, 0}));
  EXPECT_EQ(Sample::name(s), "Hi");
  EXPECT_EQ(Sample::name(s, "long"), std::nullopt);  // 10 bytes do not fit
}

TEST(RecordCommon, TheSixCommonFunctions) {
  using C = record::Common<Sample>;
  const RwBytes view = RwBytes::from_vec(ByteVec{1, 2, 3, 4, 5, 6});
  Sample s = C::new_(RwBytes(view.shared(), 1, 3));  // no copy, no length check
  EXPECT_EQ(s.bytes().shared(), view.shared());
  EXPECT_EQ(C::into_vec(s), (ByteVec{2, 3, 4}));
  // Offset 2 in a view starting at 1 is buffer byte 3, so bytes 4 and 5 read as 0x0504.
  EXPECT_EQ(Sample::given(s), 0x0504);  // past the view's len, inside the buffer
  // Slot 0 would need buffer bytes 5 and 6, and the buffer ends after byte 5.
  EXPECT_EQ(Sample::slot(s, 0), std::nullopt);

  const RwBytes got = C::get_bytes(s);
  got.u8(0, 0x22);
  EXPECT_EQ(view.read_u8(1), 0x22);

  // The clone has its own buffer but keeps offset 1, so its later write cannot reach view.
  const Sample copy = C::deep_clone(s);
  EXPECT_NE(copy.bytes().shared(), view.shared());
  EXPECT_EQ(copy.bytes().offset(), 1u);
  EXPECT_EQ(C::into_vec(copy), C::into_vec(s));
  copy.bytes().u8(0, 0x33);
  EXPECT_EQ(view.read_u8(1), 0x22);

  std::optional<Pair> head = Sample::head(s);
  ASSERT_TRUE(head);
  C::set_bytes(s, RwBytes::from_vec(ByteVec{9}));  // earlier children keep the old buffer
  EXPECT_EQ(head->bytes().shared(), view.shared());
  EXPECT_EQ(C::into_vec(s), ByteVec{9});

  const Sample e = C::empty();
  EXPECT_EQ(C::into_vec(e), ByteVec{});
  EXPECT_EQ(C::into_vec(C::deep_clone(e)), ByteVec{});
  EXPECT_EQ(Sample::tail(e), std::nullopt);
  EXPECT_EQ(Sample::name(e), std::nullopt);
  EXPECT_EQ(Sample::pair_list(e).size(), 0u);

  try {
    // Building the record with an impossible window succeeds; the failure comes when its bytes are
    // taken.
    C::into_vec(Sample(RwBytes(view.shared(), 4, 20)));
    ADD_FAILURE() << "no failure";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Index out of bounds for bytes: 4 + 20 > 6");
  }
}

TEST(RecordCommon, DebugTextNamesTheTypeAndItsView) {
  const HidReportHeader h(RwBytes::from_vec(ByteVec(8, 0)));
  // The match is exact, so spacing and field order count. The text shows the window and the lock
  // state, not the bytes.
  EXPECT_EQ(h.debug_string(),
            "HidReportHeader { bytes: RwBytes { bytes: Mutex { is_locked: false, has_waiters: false }, offset: 0, len: 8 } }");
}

}  // namespace
}  // namespace quvo::device
