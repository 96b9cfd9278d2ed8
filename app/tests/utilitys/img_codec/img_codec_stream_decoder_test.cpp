// Entries read out of a storage while its bytes arrive.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "img_codec_support.h"
#include "utilitys/img_codec/image_assets_codec.h"
#include "utilitys/img_codec/image_data_stream_decoder.h"
#include "utilitys/streams/future_await.h"

namespace quvo::app {
namespace {

using namespace test;
using Bytes = ImageBytes;

// Every entry the decoder gives until it gives none.
Future<std::vector<DecodedEntry>> decodeAll(std::shared_ptr<ImageDataStreamDecoder> decoder) {
  // The decoder comes in as a shared_ptr by value, so the coroutine's own copy keeps it alive
  // across suspended reads, whatever the caller does with its pointer.
  std::vector<DecodedEntry> entries;
  while (auto entry = co_await decoder->decode()) entries.push_back(std::move(*entry));
  co_return entries;
}

// Hands the decoder a piece and lets the reads it released go on.
void joinNow(MemoryStreamAsync& stream, std::span<const std::uint8_t> bytes) {
  // Checks on the decoder belong after processEvents(), because the reads that join() releases go
  // on from the event loop.
  stream.join(bytes);
  QCoreApplication::processEvents();
}

struct Fed {
  std::vector<DecodedEntry> entries;
  std::size_t position = 0;
};

// Feeds `storage` in chunks of `chunk` bytes (0: all at once), then ends the stream.
Fed feed(const Bytes& storage, std::size_t chunk, std::optional<std::uint64_t> capacity = std::nullopt) {
  auto stream = std::make_shared<MemoryStreamAsync>();
  auto decoder = std::make_shared<ImageDataStreamDecoder>(stream);
  // The limit has to be in place before decodeAll() starts, so that the first header is already
  // measured against it.
  if (capacity) decoder->setCapacity(*capacity);
  const auto all = decodeAll(decoder);
  // With chunk 0 the step is the whole storage. An empty storage then gives step 0, but the loop
  // below does not run for it, so it cannot spin.
  const std::size_t step = chunk == 0 ? storage.size() : chunk;
  // The loop also stops once the list has ended, so the bytes after a damaged entry may never be
  // fed.
  for (std::size_t at = 0; at < storage.size() && !all.isFinished(); at += step) {
    // The last piece is cut to what is left: 16 bytes in chunks of 3 end with a single byte at
    // offset 15.
    joinNow(*stream, std::span<const std::uint8_t>(storage).subspan(at, std::min(step, storage.size() - at)));
  }
  // Ending the stream fails a read that still waits for bytes. Without it decodeAll() would stay
  // suspended on a cut-off entry and there would be no result to take.
  stream->destroy();
  QCoreApplication::processEvents();
  EXPECT_TRUE(all.isFinished());
  return Fed{all.result(), stream->position()};
}

// One 16-bit pixel is 2 bytes, but the data part is 4 bytes long, which with the 12-byte header
// gives 16.
const RasterImage kStill = imageOf(1, 1, {run(0x1234, 1)});                        // type 2, 16 bytes
const RasterImage kFlat = imageOf(5, 3, {run(0xF800, 15)});                        // type 6, shared table
// Gives 150 neighbouring colours of 10 pixels each, 1500 pixels in all. Keep from at 65385 or
// below: from + 150 is computed as int, and a 16-bit c could never reach a larger bound.
Pixels manyColours(std::uint16_t from) {
  Pixels p;
  for (std::uint16_t c = from; c < from + 150; ++c) p = p + run(c, 10);
  return p;
}
// The frames share no colour: 0-149 and 150-299. Together they need 300 table places, more than
// the 254 a table may have, while the 150 of one frame fit.
const RasterImage kAnimation = imageOf(1500, 1, {manyColours(0), manyColours(150)}, {30, 40});  // per-frame tables
const RasterImage kRawAnimation = imageOf(1, 2, {{1, 2}, {3, 4}}, {5, 6});          // type 2, durations

TEST(ImgCodecStreamDecoder, ByteByByteGivesTheSameEntriesAsAllAtOnce) {
  // The zeros at the end read as a header of type 0, which ends the list after the fourth entry.
  const Bytes storage =
      entryOf(kStill) + entryOf(kAnimation) + entryOf(kFlat) + entryOf(kRawAnimation) + Bytes(64, 0);
  // These two checks guard the test's own input: if the encoder chose another form for the
  // animation, the per-frame table path would go untested without notice.
  ASSERT_EQ(entryOf(kAnimation)[0], kCompressed);
  ASSERT_EQ(entryOf(kAnimation)[2], 0);  // one table per frame, first one after a pad byte
  const Fed whole = feed(storage, 0);
  const Fed bytewise = feed(storage, 1);
  ASSERT_EQ(whole.entries.size(), 4u);
  ASSERT_EQ(bytewise.entries.size(), 4u);
  // Must stay in the order in which the entries were joined into storage.
  const std::vector<const RasterImage*> sources{&kStill, &kAnimation, &kFlat, &kRawAnimation};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(whole.entries[i].bytes, entryOf(*sources[i]));
    EXPECT_EQ(bytewise.entries[i].bytes, whole.entries[i].bytes);
    const auto& image = bytewise.entries[i].image;
    ASSERT_EQ(image.frames.size(), sources[i]->frames.size());
    for (std::size_t f = 0; f < image.frames.size(); ++f) {
      EXPECT_EQ(pixelsOf(image.frames[f].image), pixelsOf(sources[i]->frames[f].image));
      EXPECT_EQ(image.frames[f].durationMs, sources[i]->frames[f].durationMs);
    }
  }
}

// The four zeros that follow must not be counted into the entry, and they are too few to form
// another 12-byte header.
TEST(ImgCodecStreamDecoder, OneRawPixelTakesSixteenBytes) {
  const Fed fed = feed(entryOf(kStill) + Bytes{0, 0, 0, 0}, 0);
  ASSERT_EQ(fed.entries.size(), 1u);
  EXPECT_EQ(fed.entries[0].bytes.size(), 16u);
  EXPECT_EQ(fed.entries[0].bytes, entryOf(kStill));
}


TEST(ImgCodecStreamDecoder, EndsTheListAtADamagedEntryAndKeepsTheOnesBefore) {
  struct Case {
    Bytes entry;
    std::string error;
    std::optional<std::uint64_t> capacity = std::nullopt;
  };
  const Bytes red{0x00, 0xF8};
  // Each entry breaks one rule. In the compressed ones a 2 x 1 picture needs 4 bytes of pixels,
  // and the codes give too few or too many. The capacity case leaves room for the still entry
  // (16), a header (12) and 4095 bytes, one less than the 4096 claimed.
  const std::vector<Case> cases = {
      {Bytes(16, 0), "image type is not supported, type: 0"},
      {entryHeader(1, 1, 0, 8, 8, 8) + Bytes(8), "image type is not supported, type: 1"},
      {entryHeader(2, 0, 0, 1, 1, 4) + Bytes(4), "image frame number is 0, type: 2"},
      {entryHeader(6, 1, 255, 1, 1, 4) + Bytes(4), "image color table count is greater than 254, type: 6"},
      {entryHeader(2, 1, 0, 0, 1, 4) + Bytes(4), "image width is 0, type: 2"},
      {entryHeader(2, 1, 0, 1, 0, 4) + Bytes(4), "image height is 0, type: 2"},
      {entryHeader(2, 1, 0, 1, 1, 0) + Bytes(4), "image data length is 0, type: 2"},
      {entryHeader(6, 1, 1, 2, 1, 8) + red + Bytes{0, 255, 0, 0, 0, 0},
       "Inflated data length is not equal to expected, expected 4, got 2"},
      {entryHeader(6, 1, 1, 2, 1, 8) + red + Bytes{255, 5, 0, 255, 0, 0},
       "Inflated data length is greater than expected, expected 4"},
      {entryHeader(6, 1, 1, 1, 1, 8) + red + Bytes{1, 255, 0, 0, 0, 0},
       "color index is out of the color table, index: 1, table size: 1"},
      {entryHeader(6, 2, 0, 1, 1, 520) + Bytes{0, 255} + Bytes(518), "Color table length should not greater than 254"},
      // Headers that promise more than their data or the storage can hold.
      {entryHeader(2, 1, 0, 40000, 40000, 4) + Bytes(4), "image size exceeds its data, type: 2"},
      {entryHeader(6, 1, 1, 40000, 40000, 4) + Bytes(4), "image size exceeds its data, type: 6"},
      {entryHeader(2, 1, 0, 1, 1, 4096) + Bytes(4), "image size exceeds its data, type: 2", 16 + 12 + 4095},
      // The stream ends in the middle of the entry.
      {entryHeader(2, 1, 0, 4, 4, 32) + Bytes(8), "MemoryStream is destroyed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Has to exist before feed() runs, since the error is printed during decoding. Its constructor
    // clears the shared list, so each case sees only its own lines.
    ConsoleCapture console;
    // The valid entry in front shows that an error ends the list without losing what was already
    // decoded.
    const Fed fed = feed(entryOf(kStill) + c.entry, 3, c.capacity);
    ASSERT_EQ(fed.entries.size(), 1u);
    EXPECT_EQ(fed.entries[0].bytes, entryOf(kStill));
    EXPECT_TRUE(console.contains(QString::fromStdString("decode error: " + c.error)))
        << console.lines().join("\n").toStdString();
  }
}

// Headers that claim a huge picture within a storage that claims room for it: nothing is allocated
// for the picture before its pixels arrive, and the memory follows the bytes that came.
TEST(ImgCodecStreamDecoder, AHugeHeaderCostsOnlyWhatItsBytesCarry) {
  struct Case {
    const char* name;
    Bytes header;
    std::uint64_t capacity;
    std::size_t runs;  // 3-byte codes of 255 pixels each that follow the one-colour table
    const char* error;
  };
  // One 65535 x 1000 frame needs 257000 codes of 3 bytes, 771000 in all, so it fits the claimed
  // 1000000 while 255 frames do not. In the 4 GiB storage 28 bytes are already taken, which leaves
  // room for 0xFFFFFF00 bytes of data but not for 0xFFFFFFF0.
  const std::vector<Case> cases = {
      {"65535 x 1000 in 1 MiB, header only", entryHeader(6, 1, 1, 65535, 1000, 1000000), 1u << 20, 0,
       "MemoryStream is destroyed"},
      {"65535 x 1000 in 1 MiB, some runs", entryHeader(6, 1, 1, 65535, 1000, 1000000), 1u << 20, 4096,
       "MemoryStream is destroyed"},
      {"65535 x 65535 in 4 GiB", entryHeader(6, 1, 1, 65535, 65535, 0xFFFFFF00u), 0xFFFFFFFFu, 4096,
       "MemoryStream is destroyed"},
      {"past a 4 GiB storage", entryHeader(6, 1, 1, 65535, 65535, 0xFFFFFFF0u), 0xFFFFFFFFu, 0,
       "image size exceeds its data, type: 6"},
      {"more frames than the data encodes", entryHeader(6, 255, 1, 65535, 1000, 1000000), 1u << 20, 0,
       "image size exceeds its data, type: 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture console;
    auto stream = std::make_shared<MemoryStreamAsync>();
    auto decoder = std::make_shared<ImageDataStreamDecoder>(stream);
    decoder->setCapacity(c.capacity);
    std::size_t peak = 0;
    const auto all = decodeAll(decoder);
    joinNow(*stream, entryOf(kStill));
    joinNow(*stream, c.header);
    joinNow(*stream, Bytes{0x00, 0xF8});
    for (std::size_t i = 0; i < c.runs; ++i) {
      joinNow(*stream, Bytes{255, 255, 0});
      peak = std::max(peak, decoder->rgba().capacity());
    }
    // Measured once more for the cases without runs, where the loop above takes no sample.
    peak = std::max(peak, decoder->rgba().capacity());
    stream->destroy();
    QCoreApplication::processEvents();
    ASSERT_TRUE(all.isFinished());
    EXPECT_EQ(all.result().size(), 1u);
    EXPECT_TRUE(console.contains(QString("decode error: ") + c.error)) << console.lines().join("\n").toStdString();
    EXPECT_LT(peak, std::size_t(16) << 20);
    // A run of 255 pixels takes 4 * 255 bytes as RGBA, and the factor 2 leaves room for a buffer
    // that grows by doubling. 4096 runs allow 8355840 bytes; no runs allow 0, so a header alone
    // may not reserve anything.
    EXPECT_LE(peak, 2 * 4 * 255 * c.runs);
  }
}

TEST(ImgCodecStreamDecoder, ShowsTheFrameWhileItArrives) {
  // Declared before the stream because the callback captures it by reference. It is still null
  // while the stream is being built, hence the check inside the callback.
  auto decoder = std::shared_ptr<ImageDataStreamDecoder>();
  std::vector<std::pair<std::size_t, Pixels>> seen;
  auto stream = std::make_shared<MemoryStreamAsync>([&] {
    if (decoder && !decoder->rgba().empty()) {
      // Subtracting start() turns the stream position into an offset within the current entry.
      seen.emplace_back(decoder->stream().position() - decoder->start(),
                        pixelsOf(ColorConverter::imageFromRGBA(decoder->rgba(), decoder->width(), decoder->height())));
    }
  });
  decoder = std::make_shared<ImageDataStreamDecoder>(stream);
  const auto all = decodeAll(decoder);
  const Bytes storage = entryOf(imageOf(2, 1, {{0xFFFF, 0xF800}})) + Bytes(4, 0);
  // Single bytes make the states between two pixels visible; a larger piece could skip the one
  // looked for below.
  for (std::uint8_t byte : storage) joinNow(*stream, Bytes{byte});
  stream->destroy();
  QCoreApplication::processEvents();
  ASSERT_TRUE(all.isFinished());
  // After the first pixel arrived, the second is still black.
  const auto firstShown = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.first == 16; });
  ASSERT_NE(firstShown, seen.end());
  EXPECT_EQ(firstShown->second, (Pixels{0xFFFF, 0}));
}

}  // namespace
}  // namespace quvo::app
