/*
 * Checks a stream that reads and writes integers and byte runs directly in a list owned by the
 * caller. Reads and writes share one position, which advances by the bytes handled. The flag given
 * at construction decides what happens past the end: a growable stream extends the list on a
 * write, a fixed one throws and leaves data and position as they were.
 */
#include <gtest/gtest.h>

#include "utilitys/streams/memory_stream.h"

namespace quvo::app {
namespace {

using Bytes = MemoryStream::Bytes;

TEST(MemoryStream, WritesGrowTheCallersListAndReadBack) {
  struct Case {
    bool littleEndian;
    Bytes expected;
  };
  for (const Case& c : {Case{true, {0x34, 0x12}}, Case{false, {0x12, 0x34}}}) {
    Bytes data;
    MemoryStream stream(data, true);
    EXPECT_EQ(stream.u16(0x1234, c.littleEndian), 0x1234);
    EXPECT_EQ(data, c.expected);
    EXPECT_EQ(stream.position(), 2u);
  }

  Bytes five{1, 2, 3, 4, 5};
  MemoryStream words(five, true);
  words.setPosition(3);
  // Starting at index 3, the four bytes overwrite 4 and 5 and add two more, low byte first.
  words.words({0xBBAA, 0xDDCC});
  EXPECT_EQ(five, (Bytes{1, 2, 3, 0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_EQ(words.position(), 7u);
}

TEST(MemoryStream, ReadsInBothByteOrdersAndSigned) {
  Bytes data{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0x80, 0xFE, 0xFF, 0xFF, 0xFF};
  MemoryStream stream(data, false);
  EXPECT_EQ(stream.u32(false), 0x01020304u);
  stream.setPosition(0);
  EXPECT_EQ(stream.u32(true), 0x04030201u);
  EXPECT_EQ(stream.i16(), -1);
  EXPECT_EQ(stream.i8(), -128);
  // FE FF FF FF is -2 only when read low byte first, which is the default order.
  EXPECT_EQ(stream.i32(), -2);
  EXPECT_TRUE(stream.eof());
}

TEST(MemoryStream, FixedDataRefusesAccessPastItsEndAndKeepsItsState) {
  Bytes data{7, 8, 9};
  MemoryStream stream(data, false);
  stream.u8();
  Bytes copy = stream.bytes(2);
  copy[0] = 0;
  EXPECT_EQ(data, (Bytes{7, 8, 9}));  // the copy is independent of the stream's data
  EXPECT_TRUE(stream.eof());

  stream.setPosition(3);
  // The unary plus turns each lambda into a plain function pointer, giving the list a single
  // element type.
  for (auto access : {+[](MemoryStream& s) { s.u16(); }, +[](MemoryStream& s) { s.u8(1); },
                      +[](MemoryStream& s) { s.bytes(5); }, +[](MemoryStream& s) { s.words({1}); }}) {
    try {
      access(stream);
      ADD_FAILURE() << "expected a failure";
    } catch (const MemoryStreamError& e) {
      EXPECT_STREQ(e.what(), "Out of range and not growable");
    }
    EXPECT_EQ(stream.position(), 3u);
    EXPECT_EQ(data, (Bytes{7, 8, 9}));
  }
  // A length whose end would pass the largest position is refused, not wrapped.
  EXPECT_THROW(stream.bytes(static_cast<std::size_t>(-1)), MemoryStreamError);
}

}  // namespace
}  // namespace quvo::app
