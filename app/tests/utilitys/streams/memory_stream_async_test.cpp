#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "utilitys/streams/future_await.h"
#include "utilitys/streams/memory_stream_async.h"

namespace quvo::app {
namespace {

using Bytes = MemoryStreamAsync::Bytes;

void join(MemoryStreamAsync& stream, const Bytes& bytes) { stream.join(bytes); }

TEST(MemoryStreamAsync, ReadsWaitForTheirBytesAndCompleteInOrder) {
  int waits = 0;
  MemoryStreamAsync stream([&] { ++waits; });
  join(stream, {0x01});
  const auto a = stream.u8();
  ASSERT_TRUE(a.isFinished());  // already there: no wait
  EXPECT_EQ(a.result(), 1);
  EXPECT_EQ(waits, 0);

  const auto b = stream.u16();
  const auto c = stream.u32();
  const auto d = stream.bytes(2);
  const auto e = stream.skip(1);
  EXPECT_EQ(waits, 4);
  EXPECT_EQ(stream.position(), 1u + 2 + 4 + 2 + 1);

  join(stream, {0x34});
  EXPECT_FALSE(b.isFinished());
  join(stream, {0x12, 0x78, 0x56, 0x34});
  ASSERT_TRUE(b.isFinished());
  EXPECT_EQ(b.result(), 0x1234);
  EXPECT_FALSE(c.isFinished());
  join(stream, {0x12, 0xAA, 0xBB, 0xCC});
  EXPECT_EQ(c.result(), 0x12345678u);
  EXPECT_EQ(d.result(), (Bytes{0xAA, 0xBB}));
  EXPECT_TRUE(e.isFinished());
  EXPECT_EQ(stream.buffer().size(), 10u);  // every byte joined, from the first
}

TEST(MemoryStreamAsync, DestroyFailsWaitingAndLaterReadsAndIgnoresJoins) {
  MemoryStreamAsync stream;
  join(stream, {1, 2, 3});
  const auto shortRead = stream.bytes(5);
  stream.destroy();
  ASSERT_TRUE(shortRead.hasError());
  EXPECT_THROW(shortRead.result(), MemoryStreamDestroyedError);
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
  const Bytes input{1, 0x34, 0x12, 2, 0x01, 0, 0, 0x80, 1, 0xFF, 0xFF, 0};
  for (const bool oneByOne : {false, true}) {
    auto stream = std::make_shared<MemoryStreamAsync>();
    const auto values = readRecords(stream);
    if (oneByOne) {
      for (std::uint8_t byte : input) {
        EXPECT_FALSE(values.isFinished());
        stream->join(Bytes{byte});
      }
    } else {
      stream->join(input);
    }
    ASSERT_TRUE(values.isFinished());
    EXPECT_EQ(values.result(), (std::vector<int>{0x1234, int(0x80000001), 0xFFFF}));
  }

  // Ended early: the coroutine's future fails with the stream's error.
  auto stream = std::make_shared<MemoryStreamAsync>();
  const auto values = readRecords(stream);
  stream->join(Bytes{1, 0x34});
  stream->destroy();
  ASSERT_TRUE(values.hasError());
  EXPECT_THROW(values.result(), MemoryStreamDestroyedError);
}

}  // namespace
}  // namespace quvo::app
