/*
 * Exercises a byte stream whose reads return futures, finishing once enough bytes have been
 * joined. A read claims its range by moving the position when it is called, so several can wait at
 * once, each for its own bytes. Joining only releases them: they complete in a later event loop
 * turn, which is why most tests join through the helper that also processes events. Destroying the
 * stream fails the reads that lack bytes. The coroutine tests run the same rules through co_await,
 * with input arriving whole, byte by byte or cut short.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "utilitys/streams/future_await.h"
#include "utilitys/streams/memory_stream_async.h"

namespace quvo::app {
namespace {

using Bytes = MemoryStreamAsync::Bytes;

// Reads released by a join go on from the event loop.
void ensureEventLoop() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "memory_stream_async_test";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

void settle() { QCoreApplication::processEvents(); }

// Joins `bytes` and lets the released reads go on.
void join(MemoryStreamAsync& stream, const Bytes& bytes) {
  stream.join(bytes);
  settle();
}

TEST(MemoryStreamAsync, ReadsWaitForTheirBytesAndCompleteInOrder) {
  ensureEventLoop();
  int waits = 0;
  // The callback runs once for each read that finds its bytes missing, so the counter tells
  // waiting reads from immediate ones.
  MemoryStreamAsync stream([&] { ++waits; });
  join(stream, {0x01});
  const auto a = stream.u8();
  ASSERT_TRUE(a.isFinished());  // already there: no wait
  EXPECT_EQ(a.result(), 1);
  EXPECT_EQ(waits, 0);

  const auto b = stream.u16();
  const auto c = stream.u32();
  const auto d = stream.bytes(2);
  EXPECT_EQ(waits, 3);
  // The position already counts the three waiting reads, although only one byte has arrived.
  EXPECT_EQ(stream.position(), 1u + 2 + 4 + 2);

  join(stream, {0x34});
  EXPECT_FALSE(b.isFinished());
  // The first byte completes b, as 0x34 then 0x12 reads 0x1234 in little-endian order. The other
  // three are one short of what c needs, so c goes on waiting.
  stream.join(Bytes{0x12, 0x78, 0x56, 0x34});
  EXPECT_FALSE(b.isFinished()) << "a released read goes on after join has returned";
  settle();
  ASSERT_TRUE(b.isFinished());
  EXPECT_EQ(b.result(), 0x1234);
  EXPECT_FALSE(c.isFinished());
  join(stream, {0x12, 0xAA, 0xBB, 0xCC});
  EXPECT_EQ(c.result(), 0x12345678u);
  EXPECT_EQ(d.result(), (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(stream.buffer().size(), 10u);  // every byte joined, from the first
}

TEST(MemoryStreamAsync, FourBytesWithTwoThereWaitOnceUntilTheRestArrives) {
  ensureEventLoop();
  int waits = 0;
  // Two of the four bytes are there from the start. The join of 0x03 still falls short, but the
  // same read does not report a second wait.
  MemoryStreamAsync stream(Bytes{0x01, 0x02}, [&] { ++waits; });
  const auto value = stream.u32();
  EXPECT_EQ(waits, 1);
  join(stream, {0x03});
  EXPECT_FALSE(value.isFinished());
  join(stream, {0x04, 0x05});
  ASSERT_TRUE(value.isFinished());
  EXPECT_EQ(value.result(), 0x04030201u);
  EXPECT_EQ(waits, 1);
}

TEST(MemoryStreamAsync, SkipMovesAtOnceAndTheNextReadWaitsForTheSkippedBytes) {
  ensureEventLoop();
  int waits = 0;
  MemoryStreamAsync stream([&] { ++waits; });
  join(stream, {0x10});
  // The next read is now bound to index 3. The joined 0x20 and 0x30 only fill the skipped indexes
  // 1 and 2, and 0x40 is the first byte it can take.
  stream.skip(3);
  EXPECT_EQ(stream.position(), 3u);
  EXPECT_EQ(waits, 0) << "a skip neither waits";
  EXPECT_EQ(stream.buffer().size(), 1u) << "nor fills";
  const auto next = stream.u8();
  EXPECT_EQ(waits, 1);
  join(stream, {0x20, 0x30});
  EXPECT_FALSE(next.isFinished());
  join(stream, {0x40});
  ASSERT_TRUE(next.isFinished());
  EXPECT_EQ(next.result(), 0x40);
}

TEST(MemoryStreamAsync, DestroyFailsWaitingAndLaterReadsAndIgnoresJoins) {
  ensureEventLoop();
  MemoryStreamAsync stream;
  join(stream, {1, 2, 3});
  const auto shortRead = stream.bytes(5);
  stream.destroy();
  // No events are processed in between: destroy fails the waiting read directly.
  ASSERT_TRUE(shortRead.hasError());
  EXPECT_THROW(shortRead.result(), MemoryStreamDestroyedError);
  // The five-byte read had already moved the position past the three bytes held, so this read has
  // nothing to take either.
  const auto later = stream.u8();
  ASSERT_TRUE(later.hasError());
  try {
    later.result();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "MemoryStream is destroyed");
  }
  join(stream, {4});
  EXPECT_EQ(stream.buffer().size(), 3u);
}

// A coroutine that reads what a producer joins byte by byte, interleaved with the joins.
Future<std::vector<int>> readRecords(std::shared_ptr<MemoryStreamAsync> stream) {
  // The shared pointer is a by-value parameter, so the suspended coroutine keeps the stream alive.
  // Each record is a kind byte and its value: 0 ends, 1 is followed by two bytes, anything else by
  // four.
  std::vector<int> values;
  for (;;) {
    const int kind = co_await stream->u8();
    if (kind == 0) break;
    if (kind == 1) {
      values.push_back(co_await stream->u16());
    } else {
      values.push_back(int(co_await stream->u32()));
    }
  }
  co_return values;
}

TEST(MemoryStreamAsync, CoroutineReadsInterleaveWithJoins) {
  ensureEventLoop();
  // Splits into 1 with 0x1234, 2 with 0x80000001, 1 with 0xFFFF, and the closing 0.
  const Bytes input{1, 0x34, 0x12, 2, 0x01, 0, 0, 0x80, 1, 0xFF, 0xFF, 0};
  for (const bool oneByOne : {false, true}) {
    auto stream = std::make_shared<MemoryStreamAsync>();
    const auto values = readRecords(stream);
    if (oneByOne) {
      for (std::uint8_t byte : input) {
        // Holds even before the last byte, because the closing 0 is what ends the reader.
        EXPECT_FALSE(values.isFinished());
        join(*stream, Bytes{byte});
      }
    } else {
      join(*stream, input);
    }
    ASSERT_TRUE(values.isFinished());
    EXPECT_EQ(values.result(), (std::vector<int>{0x1234, int(0x80000001), 0xFFFF}));
  }

  // Ended in the same turn as its last piece: the reader, released by that piece, still reads
  // every byte that arrived.
  {
    auto whole = std::make_shared<MemoryStreamAsync>();
    const auto all = readRecords(whole);
    whole->join(input);
    whole->destroy();
    settle();
    ASSERT_TRUE(all.isFinished());
    EXPECT_EQ(all.result(), (std::vector<int>{0x1234, int(0x80000001), 0xFFFF}));
  }

  // Ended early: the coroutine's future fails with the stream's error.
  auto stream = std::make_shared<MemoryStreamAsync>();
  const auto values = readRecords(stream);
  // The kind byte 1 is still delivered, but the two-byte value has only 0x34, so that read fails
  // and its error passes through co_await into the coroutine's future.
  stream->join(Bytes{1, 0x34});
  stream->destroy();
  settle();
  ASSERT_TRUE(values.hasError());
  EXPECT_THROW(values.result(), MemoryStreamDestroyedError);
}

}  // namespace
}  // namespace quvo::app
