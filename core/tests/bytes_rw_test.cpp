/*
 * Exercises views that share one locked byte buffer: scalar and list access, sub-views, copying
 * out, cloning, debug text and access from two threads. The tests build a buffer with from_vec and
 * mostly reach it through further views from view_on, so a write through one view can be checked
 * through another. Scalar and list access add a position to the view's offset and are bounded by
 * the end of the buffer, while into_vec copies exactly the view's own window. Access out of range
 * answers an absent value, except that into_vec throws FatalError.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>

#include "api/quvo_device/bytes/shared_bytes.h"
#include "captured_log.h"

namespace quvo::device {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Values count up from first and wrap from 255 to 0; iota_bytes(3, 12) gives 12, 13, 14.
ByteVec iota_bytes(std::size_t n, std::uint8_t first = 0) {
  ByteVec v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// The offset counts from the start of the shared buffer, because the offset and len of the view
// passed in are ignored. Nothing is checked here, and tests rely on that to build views that start
// or end past the buffer.
RwBytes view_on(const RwBytes& whole, std::uint64_t offset, std::uint64_t len) {
  return RwBytes(whole.shared(), offset, len);
}

ByteVec whole_buffer(const RwBytes& b) { return view_on(b, 0, b.buffer_len()).into_vec(); }

enum class Width { U8, U16, I16, U32 };

// Reads (or writes, when `value` is given) through the accessor of one width and answers the
// result widened, so one table covers all four.
std::optional<std::int64_t> access(const RwBytes& b, Width w, std::uint64_t k,
                                   std::optional<std::int64_t> value = std::nullopt) {
  // Generic because the accessors answer different integer types. Widening to 64 signed bits keeps
  // an I16 of -2 negative and a U32 of 0xA1B2C3D4 positive.
  auto widen = [](auto o) -> std::optional<std::int64_t> {
    if (!o) return std::nullopt;
    return static_cast<std::int64_t>(*o);
  };
  switch (w) {
    case Width::U8:
      return widen(value ? b.u8(k, static_cast<std::uint8_t>(*value)) : b.read_u8(k));
    case Width::U16:
      return widen(value ? b.u16(k, static_cast<std::uint16_t>(*value)) : b.read_u16(k));
    case Width::I16:
      return widen(value ? b.i16(k, static_cast<std::int16_t>(*value)) : b.read_i16(k));
    case Width::U32:
      return widen(value ? b.u32(k, static_cast<std::uint32_t>(*value)) : b.read_u32(k));
  }
  return std::nullopt;
}

// Each sample has its top bit set, so a wrong sign extension shows up: 0xA5 taken as signed would
// come back as -91.
std::int64_t sample(Width w) {
  switch (w) {
    case Width::U8: return 0xA5;
    case Width::U16: return 0xA1B2;
    case Width::I16: return -2;
    case Width::U32: return 0xA1B2C3D4;
  }
  return 0;
}

// k counts from view_offset, and an absent expected value means that both the read and the write
// must be refused.
struct ScalarCase {
  Width width;
  std::uint64_t view_offset;
  std::uint64_t k;
  std::optional<std::int64_t> expected;  // over a 8-byte buffer 0x10, 0x11, ... 0x17
};

TEST(RwBytesScalar, ReadsAgainstTheBufferEndNotTheView) {
  // In the overflow rows a wrapped 64-bit sum would land on a valid position: kMax + 1 and 2 +
  // (kMax - 1) both wrap to 0.
  const ScalarCase cases[] = {
      {Width::U8, 0, 7, 0x17},
      {Width::U8, 0, 8, std::nullopt},
      {Width::U16, 0, 6, 0x1716},
      {Width::U16, 0, 7, std::nullopt},
      {Width::I16, 0, 0, 0x1110},
      {Width::I16, 0, 7, std::nullopt},
      {Width::U32, 0, 4, 0x17161514},
      {Width::U32, 0, 5, std::nullopt},
      // A view at offset 4: positions shift, and the view's own len (1) is never consulted.
      {Width::U32, 4, 0, 0x17161514},
      {Width::U16, 4, 3, std::nullopt},
      {Width::U8, 4, 3, 0x17},
      // Positions whose sum does not fit in 64 bits are past the end.
      {Width::U8, kMax, 1, std::nullopt},
      {Width::U32, 2, kMax - 1, std::nullopt},
      {Width::U8, kMax, 0, std::nullopt},
  };
  const RwBytes whole = RwBytes::from_vec(iota_bytes(8, 0x10));
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << int(c.width) << " offset " << c.view_offset << " k " << c.k);
    const RwBytes v = view_on(whole, c.view_offset, 1);
    // The read comes before the write because expected describes the untouched pattern.
    EXPECT_EQ(access(v, c.width, c.k), c.expected);
    // A write at the same place: present exactly when the read is, little-endian, answered by
    // reading back; refused writes leave the buffer as it was.
    const ByteVec before = whole_buffer(whole);
    const std::int64_t value = sample(c.width);
    const std::optional<std::int64_t> written = access(v, c.width, c.k, value);
    if (c.expected) {
      EXPECT_EQ(written, value);
      EXPECT_EQ(access(v, c.width, c.k), value);
    } else {
      EXPECT_EQ(written, std::nullopt);
      EXPECT_EQ(whole_buffer(whole), before);
    }
    // The cases share one buffer. Without this, the first case's 0xA5 at position 7 would make the
    // U16 read at 6 answer 0xA516 instead of 0x1716.
    view_on(whole, 0, 8).vec(0, std::nullopt, iota_bytes(8, 0x10));  // restore
  }
}

TEST(RwBytesScalar, StoresLittleEndian) {
  const RwBytes b = RwBytes::from_vec(ByteVec(8, 0));
  EXPECT_EQ(b.u16(1, 0x1234), 0x1234);
  EXPECT_EQ(b.u32(3, 0xA1B2C3D4u), 0xA1B2C3D4u);
  // -2 is stored as FE FF, and the FF replaces the 0x34 that the first write left at position 1;
  // its 0x12 at position 2 stays.
  EXPECT_EQ(b.i16(0, std::int16_t{-2}), -2);
  EXPECT_EQ(whole_buffer(b), (ByteVec{0xFE, 0xFF, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0x00}));
}

TEST(RwBytesScalar, EmptyBufferAnswersAbsentButAnEmptyList) {
  const RwBytes b = RwBytes::from_vec({});
  EXPECT_EQ(b.u8(0), std::nullopt);
  EXPECT_EQ(b.u8(0, 1), std::nullopt);
  EXPECT_EQ(b.u16(0), std::nullopt);
  EXPECT_EQ(b.u32(0), std::nullopt);
  // Position 0 is already the end of an empty buffer, which is fine for a list of no bytes, while
  // a scalar needs at least one.
  EXPECT_EQ(b.vec(0), ByteVec{});
  EXPECT_EQ(b.vec(1), std::nullopt);
  EXPECT_EQ(b.len(), 0u);
}

TEST(RwBytesVec, ReadRunsToTheBufferEnd) {
  const RwBytes whole = RwBytes::from_vec(iota_bytes(16));
  const RwBytes v = view_on(whole, 10, 2);
  EXPECT_EQ(v.vec(0), iota_bytes(6, 10));
  EXPECT_EQ(v.vec(6), ByteVec{});
  EXPECT_EQ(v.vec(7), std::nullopt);
  EXPECT_EQ(v.vec(2, 3), iota_bytes(3, 12));
  // 10 + 2 + 5 is 17, one past the end; the request is refused rather than cut to the four bytes
  // left.
  EXPECT_EQ(v.vec(2, 5), std::nullopt);
  // Even a count of zero is refused here. In 64 bits 10 + kMax would wrap to 9, inside the buffer.
  EXPECT_EQ(v.vec(kMax, 0), std::nullopt);
  EXPECT_EQ(view_on(whole, kMax, 0).vec(1), std::nullopt);
}

TEST(RwBytesVec, WriteCopiesCountBytesAndAnswersTheGivenList) {
  const RwBytes b = RwBytes::from_vec(ByteVec(8, 0));
  const ByteVec five{1, 2, 3, 4, 5};
  // The count limits what is stored, not what is answered: three bytes go in, all five come back.
  EXPECT_EQ(b.vec(1, 3, five), five);
  EXPECT_EQ(whole_buffer(b), (ByteVec{0, 1, 2, 3, 0, 0, 0, 0}));
  EXPECT_EQ(b.vec(0, 6, five), std::nullopt);  // count beyond the list
  EXPECT_EQ(b.vec(4, std::nullopt, five), std::nullopt);  // passes the end
  EXPECT_EQ(b.vec(kMax, std::nullopt, five), std::nullopt);
  EXPECT_EQ(whole_buffer(b), (ByteVec{0, 1, 2, 3, 0, 0, 0, 0}));
  EXPECT_EQ(b.vec(3, std::nullopt, five), five);  // ends exactly at the end
  EXPECT_EQ(whole_buffer(b), (ByteVec{0, 1, 2, 1, 2, 3, 4, 5}));
}

TEST(RwBytesRefAt, MakesSharedViewsOrLogsOutOfBounds) {
  test::CapturedLog log;
  const RwBytes whole = RwBytes::from_vec(ByteVec(8, 0));
  const RwBytes v = view_on(whole, 2, 1);
  std::optional<RwBytes> sub = v.ref_at(1, 5);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->offset(), 3u);
  EXPECT_EQ(sub->len(), 5u);
  EXPECT_EQ(sub->shared(), whole.shared());
  // 2 + 1 + 5 just fits in 8 although the view's len is 1; one byte more does not.
  EXPECT_EQ(v.ref_at(1, 6), std::nullopt);
  EXPECT_EQ(view_on(whole, kMax, 0).ref_at(2, 1), std::nullopt);
  // Only the two refusals log, in call order. The second start is kMax + 2, printed in full, so
  // the sum must be formed in more than 64 bits.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Index out of bounds for bytes: 3 + 6 > 8",
                                                   "Index out of bounds for bytes: 18446744073709551617 + 1 > 8"}));

  // A write through the sub-view shows through every view of the buffer.
  sub->u8(0, 0xAA);
  EXPECT_EQ(whole.read_u8(3), 0xAA);
  EXPECT_EQ(v.read_u8(1), 0xAA);
}

TEST(RwBytesIntoVec, CopiesTheWindowOrFails) {
  const RwBytes whole = RwBytes::from_vec(iota_bytes(16));
  EXPECT_EQ(view_on(whole, 12, 4).into_vec(), iota_bytes(4, 12));
  EXPECT_EQ(view_on(whole, 16, 0).into_vec(), ByteVec{});
  auto fails_with = [](const RwBytes& v, const std::string& text) {
    try {
      v.into_vec();
      ADD_FAILURE() << "no failure for " << v.debug_string();
    } catch (const FatalError& e) {
      EXPECT_EQ(e.what(), text);
    }
  };
  fails_with(view_on(whole, 12, 5), "Index out of bounds for bytes: 12 + 5 > 16");
  fails_with(view_on(whole, 4, 20), "Index out of bounds for bytes: 4 + 20 > 16");
  // 8 + kMax would wrap to 7 and pass a 64-bit check against 16.
  fails_with(view_on(whole, 8, kMax), "Index out of bounds for bytes: 8 + 18446744073709551615 > 16");
  // The view's len is answered even when its window passes the end.
  EXPECT_EQ(view_on(whole, 4, 20).len(), 20u);
}

TEST(RwBytesDeepClone, CopiesTheWholeBufferAndKeepsTheOffset) {
  const RwBytes whole = RwBytes::from_vec(iota_bytes(8));
  const RwBytes sub = view_on(whole, 6, 1);
  const RwBytes copy = sub.deep_clone();
  EXPECT_NE(copy.shared(), whole.shared());
  EXPECT_EQ(copy.offset(), 6u);
  EXPECT_EQ(copy.len(), 1u);
  EXPECT_EQ(copy.buffer_len(), 8u);
  EXPECT_EQ(copy.read_u16(0), 0x0706);  // same positions as the source
  // Each side writes a byte that the other side then reads, positions 6 and 7, so sharing in
  // either direction would show.
  sub.u8(0, 0xEE);
  copy.u8(1, 0xDD);
  EXPECT_EQ(copy.read_u8(0), 6);
  EXPECT_EQ(whole.read_u8(7), 7);
}

TEST(RwBytesDebug, ShowsTheLockStateNotTheBytes) {
  const RwBytes v = view_on(RwBytes::from_vec(ByteVec(16, 0xAB)), 4, 2);
  EXPECT_EQ(v.debug_string(), "RwBytes { bytes: Mutex { is_locked: false, has_waiters: false }, offset: 4, len: 2 }");
  // The callback runs with the lock held on this same thread, so debug_string has to report the
  // state without waiting for the lock.
  v.shared()->with([&](std::span<std::uint8_t>) {
    EXPECT_EQ(v.debug_string(), "RwBytes { bytes: Mutex { is_locked: true, has_waiters: false }, offset: 4, len: 2 }");
    return 0;
  });
}

// One accessor call is atomic against accesses through other views of the buffer: a reader
// never sees half of a 32-bit write.
TEST(RwBytesConcurrency, ScalarAccessIsAtomicAcrossViews) {
  const RwBytes whole = RwBytes::from_vec(ByteVec(8, 0));
  const RwBytes writer_view = view_on(whole, 2, 4);
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> writes{0};
  std::thread writer([&] {
    for (std::uint32_t i = 0; !stop.load(); ++i) {
      // All zeros and all ones alternate, so a mix of two writes gives a third value the reader
      // can recognise.
      writer_view.u32(0, (i & 1) ? 0xFFFFFFFFu : 0u);
      writes.store(i + 1);
    }
  });
  bool torn = false;
  // Runs until both reads and writes reach 20000, so reads that finish before the writer gets
  // going cannot pass the test alone.
  for (int reads = 0; !torn && (reads < 20000 || writes.load() < 20000); ++reads) {
    const std::uint32_t seen = *whole.read_u32(2);
    torn = seen != 0 && seen != 0xFFFFFFFFu;
  }
  // The writer loops until it sees this flag, so join would never return without it.
  stop = true;
  writer.join();
  EXPECT_FALSE(torn);
}

}  // namespace
}  // namespace quvo::device
