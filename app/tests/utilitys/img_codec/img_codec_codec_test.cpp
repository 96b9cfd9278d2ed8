// The display image codec on plain bytes: exact entries of the encoder, the encode/decode round
// trip, the decoder's failures and the 16-bit colour conversions.
#include <QBuffer>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "img_codec_support.h"
#include "utilitys/img_codec/image_assets_codec.h"

namespace quvo::app {
namespace {

using namespace test;
using Bytes = ImageBytes;

// Both are RGB565 values, with red in the top five bits and blue in the low five. Entries store
// the low byte first, so kRed appears in the tables below as 0x00, 0xF8 and kBlue as 0x1F, 0x00.
constexpr std::uint16_t kRed = 0xF800, kBlue = 0x001F;

// Compares whole entries, so the colour order, run splitting, end marker and padding are all fixed
// byte by byte. A change to any of them changes the stored format and fails here.
TEST(ImgCodecEncoder, GivesTheExactEntries) {
  struct Case {
    const char* name;
    RasterImage image;
    Bytes entry;
  };
  // A compressed body is the colour table followed by codes. A byte below 254 is a table index for
  // one pixel, and 255, n, i repeats colour i n times. 255, 0 ends a still picture, while 255, 2
  // and 255, 3 end an animation frame and carry a 16-bit duration, low byte first. Runs of 2 or 3
  // must therefore be written as index bytes, since their counts would read as end flags. 0xCC
  // pads the body to a multiple of 4: in the 303-pixel case 4 + 3 + 3 + 3 + 2 = 15 bytes become
  // 16.
  const std::vector<Case> cases = {
      {"2x2 of one colour: one shared table entry and one run",
       imageOf(2, 2, {run(kRed, 4)}),
       entryHeader(6, 1, 1, 2, 2, 8) + Bytes{0x00, 0xF8, 255, 4, 0, 255, 0, 0xCC}},
      {"1x1: the raw body is smaller", imageOf(1, 1, {run(0x1234, 1)}),
       entryHeader(2, 1, 0, 1, 1, 4) + Bytes{0x34, 0x12, 0xCC, 0xCC}},
      {"runs of 3 and 300: three index bytes, then chunks of 255 and 45",
       imageOf(303, 1, {run(kRed, 3) + run(kBlue, 300)}),
       entryHeader(6, 1, 2, 303, 1, 16) + Bytes{0x1F, 0x00, 0x00, 0xF8, 1, 1, 1, 255, 255, 0, 255, 45, 0, 255, 0, 0xCC}},
      {"run of 257: a chunk of 255, then two index bytes", imageOf(257, 1, {run(kBlue, 257)}),
       entryHeader(6, 1, 1, 257, 1, 12) + Bytes{0x1F, 0x00, 255, 255, 0, 0, 0, 255, 0, 0xCC, 0xCC, 0xCC}},
      {"an animation: equal counts ordered by colour, end flags 2 then 3, durations cut to 16 bits",
       imageOf(8, 1, {run(kRed, 8), run(kBlue, 8)}, {100, 0x10203}),
       entryHeader(6, 2, 2, 8, 1, 20) +
           Bytes{0x1F, 0x00, 0x00, 0xF8, 255, 8, 1, 255, 2, 100, 0, 255, 8, 0, 255, 3, 0x03, 0x02, 0xCC, 0xCC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = ImageAssetsCodec::encodeEntry(c.image);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->bytes(), c.entry);
  }
}

// Table indices end at 253 because 254 and 255 are code bytes, so at most 254 colours fit. The
// first picture fills the table and adds two colours; the second shows when compression is given
// up.
TEST(ImgCodecEncoder, KeepsTheMostFrequentColoursAndFallsBackToRawPixels) {
  // 254 colours of 8 pixels each and two single pixels: the singles are literals.
  Pixels pixels;
  for (std::uint16_t c = 0; c < 254; ++c) pixels = pixels + run(c, 8);
  pixels = pixels + run(254, 1) + run(255, 1);
  auto entry = ImageAssetsCodec::encodeEntry(imageOf(int(pixels.size()), 1, {pixels}));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->dataType, kCompressed);
  EXPECT_EQ(entry->colorTableCount, 254);
  // The table takes 254 * 2 = 508 bytes, each run 3, each of the two literals 3 and the end marker
  // 2, which gives 1278. That is no multiple of 4: body holds the codes without padding, which
  // only appears in bytes().
  ASSERT_EQ(entry->body.size(), 508u + 254 * 3 + 6 + 2);
  for (std::uint16_t c = 0; c < 254; ++c) EXPECT_EQ(entry->body[2 * c], c);  // equal counts: by colour value
  const Bytes tail(entry->body.end() - 8, entry->body.end());
  // A literal is 254 followed by the colour, low byte first. In the first triple the leading 254
  // is the code and the second 254 is the colour value itself.
  EXPECT_EQ(tail, (Bytes{254, 254, 0, 254, 255, 0, 255, 0}));

  // 256 colours once each: the compressed body is larger than the raw pixels.
  Pixels distinct;
  for (std::uint16_t c = 0; c < 256; ++c) distinct.push_back(std::uint16_t(c * 97));
  entry = ImageAssetsCodec::encodeEntry(imageOf(16, 16, {distinct}));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->dataType, kUncompressed);
  EXPECT_EQ(entry->body.size(), 512u);
  // Raw pixels are stored low byte first, so byte 2 is the low byte of the second pixel, 1 * 97.
  EXPECT_EQ(entry->body[2], 97);
}

// 300 colours cannot share one table of 254, but each frame's 150 can have its own. A table count
// of 0 in the header marks this layout.
TEST(ImgCodecEncoder, AnimationWithManyColoursInAllUsesOneTablePerFrame) {
  // 150 colours per frame in runs of 10, 300 in all.
  Pixels first, second;
  for (std::uint16_t c = 0; c < 150; ++c) first = first + run(c, 10);
  for (std::uint16_t c = 150; c < 300; ++c) second = second + run(c, 10);
  const auto entry = ImageAssetsCodec::encodeEntry(imageOf(1500, 1, {first, second}, {40, 50}));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->dataType, kCompressed);
  EXPECT_EQ(entry->colorTableCount, 0);
  const Bytes& b = entry->body;
  // One frame is a pad byte, the table size, 150 colours of 2 bytes, 150 runs of 3 bytes, the
  // marker with its flag and a 2-byte duration, 756 bytes in all. The indexed checks below rest on
  // this sum: the first run starts at 2 + 300 = 302.
  constexpr std::size_t kFrame = 1 + 1 + 300 + 150 * 3 + 2 + 2;
  ASSERT_EQ(b.size(), 2 * kFrame);
  EXPECT_EQ((Bytes{b[0], b[1], b[2], b[3]}), (Bytes{0x00, 150, 0, 0}));  // pad byte, size, colour 0
  EXPECT_EQ((Bytes{b[302], b[303], b[304]}), (Bytes{255, 10, 0}));
  EXPECT_EQ((Bytes{b[kFrame - 4], b[kFrame - 3], b[kFrame - 2]}), (Bytes{255, 2, 40}));
  // The second frame starts again with its own pad byte and size, and its colour 0 is the value
  // 150, so indices count from 0 within each frame.
  EXPECT_EQ((Bytes{b[kFrame], b[kFrame + 1], b[kFrame + 2], b[kFrame + 3]}), (Bytes{0x00, 150, 150, 0}));
  EXPECT_EQ((Bytes{b[2 * kFrame - 4], b[2 * kFrame - 3], b[2 * kFrame - 2]}), (Bytes{255, 3, 50}));
}

// Each picture is one step past a limit: no frames at all, 256 frames where the count is one byte,
// and a width of 65536 where the field has 16 bits. A picture without frames has no size to take,
// so it is reported as 0 by 0 even when 1 by 1 was asked for.
TEST(ImgCodecEncoder, RefusesWhatTheHeaderCannotHold) {
  struct Case {
    RasterImage image;
    std::string text;
  };
  RasterImage manyFrames;
  for (int i = 0; i < 256; ++i) manyFrames.addFrame(frameOf(1, 1, {kRed}), 10);
  const std::vector<Case> cases = {
      {RasterImage{}, "ImageCodecException: Invalid image dimensions (width: 0, height: 0)"},
      {imageOf(1, 1, {}), "ImageCodecException: Invalid image dimensions (width: 0, height: 0)"},
      {manyFrames, "ImageCodecException: Invalid frame count (count: 256)"},
      {RasterImage{{RasterFrame{QImage(65536, 1, QImage::Format_RGBA8888), 0}}},
       "ImageCodecException: Invalid image dimensions (width: 65536, height: 1)"},
  };
  for (const Case& c : cases) {
    try {
      ImageAssetsCodec::encodeOrThrow(c.image);
      ADD_FAILURE() << "no failure for " << c.text;
    } catch (const ImageCodecException& e) {
      EXPECT_EQ(e.what(), c.text);
    }
  }
  // The capture has to exist before the call, because encodeEntry turns the exception into an
  // empty result and leaves the reason only on the console.
  ConsoleCapture console;
  EXPECT_FALSE(ImageAssetsCodec::encodeEntry(RasterImage{}).has_value());
  EXPECT_TRUE(console.contains("Encode error: ImageCodecException: Invalid image dimensions (width: 0, height: 0)"));
}

TEST(ImgCodecRoundTrip, PicturesOnTheColourGridComeBackUnchanged) {
  // The fixed seed repeats the same pictures on each run, so the round number in a failure message
  // is enough to find the case again.
  std::mt19937 random(24);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 0; round < 300; ++round) {
    const int width = pick(1, 9), height = pick(1, 9), frames = pick(1, 3);
    // Few colours (compressed bodies) or any colours (literals and raw bodies).
    const int colours = pick(0, 1) ? pick(1, 4) : 65536;
    Pixels palette;
    for (int i = 0; i < std::min(colours, 64); ++i) palette.push_back(std::uint16_t(pick(0, 65535)));
    std::vector<Pixels> content{std::size_t(frames)};
    std::vector<int> durations;
    for (auto& frame : content) {
      for (int i = 0; i < width * height; ++i)
        frame.push_back(colours == 65536 ? std::uint16_t(pick(0, 65535)) : palette[std::size_t(pick(0, colours - 1))]);
      // Only animation frames have duration bytes after their end marker. A still has nowhere to
      // keep one, so 0 is the only value that can come back.
      durations.push_back(frames > 1 ? pick(0, 65535) : 0);
    }
    const auto entry = ImageAssetsCodec::encodeEntry(imageOf(width, height, content, durations));
    ASSERT_TRUE(entry.has_value());
    // Decoding starts from the serialized bytes, so the header and the padding are part of the
    // round trip too.
    const auto image = ImageAssetsCodec::decodeEntry(entry->bytes());
    ASSERT_TRUE(image.has_value()) << "round " << round;
    ASSERT_EQ(image->frames.size(), content.size());
    for (std::size_t f = 0; f < content.size(); ++f) {
      EXPECT_EQ(pixelsOf(image->frames[f].image), content[f]) << "round " << round << " frame " << f;
      EXPECT_EQ(image->frames[f].durationMs, durations[f]);
    }
  }
}

TEST(ImgCodecDecoder, ReportsDamagedEntries) {
  struct Case {
    Bytes entry;
    std::string text;
  };
  const Bytes one{0x00, 0xF8};  // a one-colour table
  // Each text holds numbers worked out from the damaged bytes. In the 60000 by 60000 case the run
  // gives 200 pixels and the index byte one more, 402 bytes, while 60000 * 60000 * 2 = 7200000000
  // does not fit in 32 bits. In the last case the frame's own table claims 255 colours, 510 bytes,
  // against the 254 * 2 = 508 allowed.
  const std::vector<Case> cases = {
      {entryHeader(2, 1, 0, 0, 1, 4) + Bytes(4), "ImageCodecException: Invalid image dimensions (width: 0, height: 1)"},
      {Bytes{2, 1, 0, 0, 1, 0}, "ImageCodecException: Invalid image dimensions (width: 1, height: null)"},
      {entryHeader(1, 1, 0, 8, 8, 4) + Bytes(4), "ImageCodecException: Dot matrix decoding not implemented"},
      {entryHeader(9, 1, 0, 1, 1, 4) + Bytes(4), "ImageCodecException: Unknown data type (type: 0x9)"},
      {entryHeader(2, 1, 0, 1, 1, 8) + Bytes(4), "ImageCodecException: Data body is null"},
      {entryHeader(2, 0, 0, 1, 1, 4) + Bytes(4), "ImageCodecException: Invalid frame count (count: 0)"},
      // Bodies shorter than their header promises: the fixed-size stream's error, or what the
      // codes that are there give.
      {entryHeader(2, 1, 0, 100, 100, 4) + Bytes(4), "Out of range and not growable"},
      {entryHeader(6, 1, 10, 200, 200, 4) + Bytes(4), "Out of range and not growable"},
      {entryHeader(6, 1, 1, 200, 200, 5) + one + Bytes{0, 255, 0},
       "ImageCodecException: Decoded data size mismatch (actual: 2, expected: 80000)"},
      {entryHeader(6, 1, 1, 60000, 60000, 6) + one + Bytes{255, 200, 0, 0},
       "ImageCodecException: Frame end marker not found (readCount: 2, offset: 402, expectedSize: 7200000000)"},
      {entryHeader(2, 2, 0, 1, 1, 5) + Bytes(5), "Out of range and not growable"},
      {entryHeader(6, 1, 0, 1, 1, 3) + Bytes{0, 255, 0},
       "ImageCodecException: Index mode color index out of bounds (index: 0, maxValidIndex: -1, colorTable.length: 0, "
       "readCount: 1, offset: 0)"},
      {entryHeader(6, 1, 1, 2, 1, 7) + one + Bytes{255, 4, 1, 255, 0},
       "ImageCodecException: Repeat mode color index out of bounds (realIndex: 1, maxValidIndex: 0, colorTable.length: 2)"},
      {entryHeader(6, 1, 1, 1, 1, 4) + one + Bytes{0, 0},
       "ImageCodecException: Frame end marker not found (readCount: 2, offset: 2, expectedSize: 2)"},
      {entryHeader(6, 1, 1, 2, 1, 5) + one + Bytes{0, 255, 0},
       "ImageCodecException: Decoded data size mismatch (actual: 2, expected: 4)"},
      {entryHeader(6, 2, 0, 1, 1, 520) + Bytes{0, 255} + Bytes(518),
       "ImageCodecException: Color table too large (size: 510, max: 508)"},
  };
  for (const Case& c : cases) {
    try {
      // Parsing stays inside the try block because it is part of the path under test, and the
      // handler takes std::exception since the "Out of range" texts lack the codec exception's
      // prefix.
      ImageAssetsCodec::decodeOrThrow(DisplayEntryView::parse(c.entry));
      ADD_FAILURE() << "no failure for " << c.text;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.text);
    }
  }
  ConsoleCapture console;
  // Index 2 is the dot matrix entry; inserting a case before it changes which message is expected
  // here.
  EXPECT_FALSE(ImageAssetsCodec::decodeEntry(cases[2].entry).has_value());
  EXPECT_TRUE(console.contains("Decode error: ImageCodecException: Dot matrix decoding not implemented"));
}

// The decoder takes more than the encoder writes: a run of 1, which the encoder gives as an index
// byte, and a run of 9 in a frame of 2 pixels, of which 2 are kept. Neither body is padded to a
// multiple of 4.
TEST(ImgCodecDecoder, AcceptsShortRunsAndCutsRunsAtTheFrameEnd) {
  const Bytes one{0x00, 0xF8};
  const auto single = ImageAssetsCodec::decodeEntry(entryHeader(6, 1, 1, 1, 1, 7) + one + Bytes{255, 1, 0, 255, 0});
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(pixelsOf(single->frames[0].image), (Pixels{kRed}));
  const auto cut = ImageAssetsCodec::decodeEntry(entryHeader(6, 1, 1, 2, 1, 7) + one + Bytes{255, 9, 0, 255, 0});
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(pixelsOf(cut->frames[0].image), (Pixels{kRed, kRed}));
}

TEST(ImgCodecRasterImage, AnAnimationStopsAtTheFramePastTheEntryLimit) {
  // 255 frames is the most that the one-byte frame count can hold. GIF delays are in hundredths of
  // a second, so the 7 here is read back as 70 ms.
  const QByteArray full = gifOf(32, 32, 255, 7);
  const auto kept = RasterImage::fromData(full);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->frames.size(), 255u);
  EXPECT_EQ(kept->frames[254].durationMs, 70);
  EXPECT_EQ(kept->frames[254].image.pixel(0, 0), qRgb(252, 3, 126));  // colour (254 + 0) % 128

  // 300 frames: refused once frame 256 was read; the 44 after it are never decoded.
  const QByteArray many = gifOf(32, 32, 300);
  // Taken off are the GIF signature (6 bytes), the screen descriptor (7), the palette of 128
  // three-byte colours and the trailer (1). The rest divided by 300 is the average size of a
  // frame.
  const qsizetype perFrame = (many.size() - 6 - 7 - 3 * 128 - 1) / 300;
  QBuffer device;
  device.setData(many);
  ASSERT_TRUE(device.open(QIODevice::ReadOnly));
  ConsoleCapture console;
  EXPECT_FALSE(RasterImage::fromDevice(device).has_value());
  EXPECT_TRUE(console.contains("Too many frames"));
  // The position tells how far the reader got. The two bounds leave room for reading ahead and for
  // uneven frame sizes: at least 30 frames' worth of data stays unread, yet more than 250 frames'
  // worth was consumed.
  EXPECT_LT(device.pos(), many.size() - 30 * perFrame);
  EXPECT_GT(device.pos(), 250 * perFrame);
}

// Five bits shifted left by 3 give at most 31 * 8 = 248 and six bits shifted by 2 at most 63 * 4 =
// 252, so white does not come back as 255. In the other direction 7 >> 3 and 3 >> 2 are both 0.
TEST(ImgCodecColorConverter, ShiftsWithoutFillingTheLowBits) {
  const auto white = ColorConverter::convertBGR565ToRGBA(Bytes{0xFF, 0xFF, 0x00, 0xF8}, 2, 1);
  EXPECT_EQ(white, (Bytes{248, 252, 248, 255, 248, 0, 0, 255}));
  EXPECT_EQ(ColorConverter::toRGB565(qRgb(255, 255, 255)), 0xFFFF);
  EXPECT_EQ(ColorConverter::toRGB565(qRgb(7, 3, 7)), 0);
  EXPECT_EQ(ColorConverter::fromRGB565(0x1F0000 | 0x07E0), qRgb(0, 252, 0));  // the low 16 bits only

  ConsoleCapture console;
  // Two pixels need 4 bytes. With 3 the result still has the full 2 * 4 bytes, each set to 128,
  // and the error goes to the console; the opposite conversion below throws instead.
  EXPECT_EQ(ColorConverter::convertBGR565ToRGBA(Bytes{1, 2, 3}, 2, 1), Bytes(8, 128));
  EXPECT_TRUE(console.contains("Invalid BGR565 data length, expected 4, got 3"));
  try {
    ColorConverter::convertRGBAToBGR565(Bytes(7), 2, 1);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid RGBA data length, expected 8, got 7");
  }
  QImage shown;
  // The picture is checked straight after the call, so this relies on the callback having run
  // before fromMemory returns.
  BGR565Image::fromMemory(Bytes{0x00, 0xF8}, 1, 1, [&](const QImage& image) { shown = image; });
  EXPECT_EQ(shown.pixel(0, 0), qRgb(248, 0, 0));
}

}  // namespace
}  // namespace quvo::app
