/*
 * Turns a byte stream that may still be filling into pictures, one entry per call. The steps are
 * coroutines that suspend whenever the bytes they want have not arrived: header, then body, then
 * padding, with run() driving them in that order. They share one State, which also serves the
 * accessors, so a caller can look at a half-finished frame between two bytes. The helpers report
 * bad data by throwing, and run() turns that into a printed line and an empty result. Nothing
 * moves the stream position back after a failure.
 */
#include "utilitys/img_codec/image_data_stream_decoder.h"

#include <QDebug>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "utilitys/img_codec/color_converter.h"
#include "utilitys/streams/future_await.h"

namespace quvo::app {

// Shared by the decoder and a running decode. The header fields are overwritten one by one by the
// next decode, so two decodes must not overlap.
struct ImageDataStreamDecoder::State {
  std::shared_ptr<MemoryStreamAsync> stream;
  // While this is empty, the entry's end is not compared with a storage size.
  std::optional<std::uint64_t> capacity;
  std::size_t start = 0;
  int dataType = 0;
  int frameNumber = 0;
  int colorTableCount = 0;
  int width = 0;
  int height = 0;
  std::uint32_t dataLength = 0;
  ImageBytes rgba;
  bool starved = false;

  std::size_t pixels() const { return std::size_t(width) * std::size_t(height); }
  std::string typeText() const { return ", type: " + std::to_string(dataType); }
  RasterFrame frame(int durationMs) const {
    return RasterFrame{ColorConverter::imageFromRGBA(rgba, width, height), durationMs};
  }
};

namespace {

using State = ImageDataStreamDecoder::State;
using StatePtr = std::shared_ptr<State>;

void print(const std::string& line) { qInfo().noquote() << QString::fromStdString(line); }

void fail(const std::string& text) { throw std::runtime_error(text); }

// Each field is stored before it is tested, so the accessors and the failure text already show the
// value that was refused.
Future<Unit> readHeader(StatePtr s) {
  MemoryStreamAsync& in = *s->stream;
  s->dataType = co_await in.u8();
  if (s->dataType != kUncompressed && s->dataType != kCompressed) fail("image type is not supported" + s->typeText());
  s->frameNumber = co_await in.u8();
  if (s->frameNumber == 0) fail("image frame number is 0" + s->typeText());
  s->colorTableCount = co_await in.u8();
  if (s->colorTableCount > int(kMaxColorTableSize)) fail("image color table count is greater than 254" + s->typeText());
  // The fourth header byte is consumed without a check, so that the width is read from offset 4.
  co_await in.u8();
  s->width = co_await in.u16();
  if (s->width == 0) fail("image width is 0" + s->typeText());
  s->height = co_await in.u16();
  if (s->height == 0) fail("image height is 0" + s->typeText());
  s->dataLength = co_await in.u32();
  if (s->dataLength == 0) fail("image data length is 0" + s->typeText());
  // A header is checked against its data before anything is allocated for its pixels.
  const std::uint64_t end = std::uint64_t(s->start) + kDisplayHeaderSize + s->dataLength;
  const std::uint64_t pixels = s->pixels();
  const std::uint64_t allFrames = pixels * std::uint64_t(s->frameNumber);
  // A lower bound that leaves out tables and durations. One 16x16 frame has 256 pixels:
  // uncompressed it needs 512 bytes, compressed at least 4, since 3 bytes cover no more than 255
  // pixels.
  const bool unfit = s->dataType == kUncompressed ? allFrames * 2 > s->dataLength
                                                  : allFrames > kMaxPixelsPerCompressedByte * std::uint64_t(s->dataLength);
  if ((s->capacity && end > *s->capacity) || unfit) fail("image size exceeds its data" + s->typeText());
  co_return Unit{};
}

// The frame buffer grows with the pixels written, never ahead of them: a header alone costs nothing,
// whatever size it claims, and a frame's memory follows the bytes that arrived for it.
void putPixel(State& s, std::size_t at, int value) {
  // Needs at < pixels(); otherwise the cap below could fall short of need. Capacity doubles up to
  // that cap: for a 10x10 frame, 256 bytes grow to 400, not 512.
  const std::size_t need = 4 * (at + 1);
  if (s.rgba.size() < need) {
    if (s.rgba.capacity() < need) s.rgba.reserve(std::min(4 * s.pixels(), std::max(need, 2 * s.rgba.capacity())));
    s.rgba.resize(need, 0);
  }
  ColorConverter::writeRGBA(s.rgba.data() + 4 * at, static_cast<std::uint16_t>(value));
}

Future<Unit> readPixels(StatePtr s) {
  for (std::size_t i = 0; i < s->pixels(); ++i) putPixel(*s, i, co_await s->stream->u16());
  co_return Unit{};
}

// Codes 0 to 253 are table indexes, 254 precedes a literal colour, low byte first, and 255 starts
// a run or ends the frame. So 255, 5, 2 writes five pixels of colour 2, and 255, 0 ends. The table
// is taken by value because it must outlive the suspensions.
Future<Unit> readFrameCodes(StatePtr s, ImageBytes table) {
  // A frame's own size byte can be 255, which gives 510 bytes and fails here; the shared table's
  // count was already limited by the header check.
  if (table.size() > 2 * kMaxColorTableSize) fail("Color table length should not greater than 254");
  MemoryStreamAsync& in = *s->stream;
  const std::size_t total = s->pixels();
  const std::size_t colors = table.size() / 2;
  // With an empty table every index fails, leaving only literal colours usable.
  auto tableColor = [&](int index) {
    if (std::size_t(index) >= colors) {
      fail("color index is out of the color table, index: " + std::to_string(index) +
           ", table size: " + std::to_string(colors));
    }
    return table[2 * std::size_t(index)] | (table[2 * std::size_t(index) + 1] << 8);
  };
  s->rgba.clear();
  std::size_t written = 0;
  auto put = [&](int color, std::size_t count) {
    // Tested before the first pixel of a run is written. It keeps written <= total, so the
    // subtraction cannot wrap and putPixel stays within the frame.
    if (count > total - written) {
      fail("Inflated data length is greater than expected, expected " + std::to_string(2 * total));
    }
    for (std::size_t n = 0; n < count; ++n) putPixel(*s, written++, color);
  };
  for (;;) {
    const int code = co_await in.u8();
    if (code == 255) {
      const int count = co_await in.u8();
      // These counts are end marks, so a run can have length 1 or 4 to 255. A full frame still
      // needs its mark, as the loop has no other normal exit.
      if (count == 0 || count == 2 || count == 3) {
        if (written != total) {
          fail("Inflated data length is not equal to expected, expected " + std::to_string(2 * total) + ", got " +
               std::to_string(2 * written));
        }
        co_return Unit{};
      }
      put(tableColor(co_await in.u8()), std::size_t(count));
    } else if (code == 254) {
      // Two statements fix the byte order; inside one expression the operands could be evaluated
      // either way round.
      const int low = co_await in.u8();
      const int high = co_await in.u8();
      put(low | (high << 8), 1);
    } else {
      put(tableColor(code), 1);
    }
  }
}

Future<RasterImage> readBody(StatePtr s) {
  MemoryStreamAsync& in = *s->stream;
  RasterImage image;
  const bool animation = s->frameNumber > 1;
  if (s->dataType == kUncompressed) {
    for (int f = 0; f < s->frameNumber; ++f) {
      // Without this, rgba() would still show the previous frame's pixels beyond those already
      // rewritten.
      s->rgba.clear();
      co_await readPixels(s);
      int duration = 0;
      if (animation) duration = co_await in.u16();
      image.frames.push_back(s->frame(duration));
    }
    co_return image;
  }
  const ImageBytes shared = co_await in.bytes(2 * std::size_t(s->colorTableCount));
  for (int f = 0; f < s->frameNumber; ++f) {
    ImageBytes table = shared;
    // In an animation, a colour-table count of 0 means that each frame brings its own table.
    if (animation && shared.empty()) {
      print("no shared color table, read color table from frame data");
      // Puts the size byte on an odd position and the colours on an even one: at position 12, one
      // byte is skipped, the size is at 13 and the colours start at 14.
      if (in.position() % 2 == 0) in.skip(1);
      const int size = co_await in.u8();
      table = co_await in.bytes(2 * std::size_t(size));
    }
    if (animation) print("frame " + std::to_string(f) + "/" + std::to_string(s->frameNumber));
    co_await readFrameCodes(s, std::move(table));
    int duration = 0;
    if (animation) duration = co_await in.u16();
    image.frames.push_back(s->frame(duration));
  }
  co_return image;
}

// The entry's bytes, once the position is aligned to the next multiple of 4.
Future<ImageBytes> entryBytes(StatePtr s) {
  // The end comes from where the body reading stopped, not from dataLength. A position of 30 takes
  // 2 more bytes and ends at 32.
  MemoryStreamAsync& in = *s->stream;
  // The padding is part of the entry's bytes: read, not skipped, so that it has arrived.
  if (in.position() % 4 != 0) co_await in.bytes(4 - in.position() % 4);
  const auto& buffer = in.buffer();
  co_return ImageBytes(buffer.begin() + static_cast<std::ptrdiff_t>(s->start),
                       buffer.begin() + static_cast<std::ptrdiff_t>(in.position()));
}

Future<std::optional<DecodedEntry>> run(StatePtr s) {
  s->start = s->stream->position();
  print("_decode img begin at " + std::to_string(s->start));
  std::string error;
  // The last entry's frame is let go before the next header is read.
  s->rgba = ImageBytes();
  s->starved = false;
  try {
    co_await readHeader(s);
    print("decode image type: " + std::to_string(s->dataType) + ", frame number: " + std::to_string(s->frameNumber) +
          ", color table count: " + std::to_string(s->colorTableCount) + ", width: " + std::to_string(s->width) +
          ", height: " + std::to_string(s->height) + ", data length: " + std::to_string(s->dataLength));
    RasterImage image = co_await readBody(s);
    ImageBytes bytes = co_await entryBytes(s);
    co_return DecodedEntry{std::move(bytes), std::move(image)};
  } catch (const MemoryStreamDestroyedError& e) {
    // Set for this failure alone, which lets the owner tell missing bytes from a bad entry.
    s->starved = true;
    error = e.what();
  } catch (const std::exception& e) {
    error = e.what();
  }
  print("decode error: " + error);
  co_return std::nullopt;
}

}  // namespace

ImageDataStreamDecoder::ImageDataStreamDecoder(std::shared_ptr<MemoryStreamAsync> stream)
    : state_(std::make_shared<State>()) {
  state_->stream = std::move(stream);
}

// Passes the shared state rather than this, so a waiting decode survives the decoder's
// destruction.
Future<std::optional<DecodedEntry>> ImageDataStreamDecoder::decode() { return run(state_); }

// Takes effect at the next header check and stays in force for later entries.
void ImageDataStreamDecoder::setCapacity(std::uint64_t capacity) { state_->capacity = capacity; }

const MemoryStreamAsync& ImageDataStreamDecoder::stream() const { return *state_->stream; }
std::size_t ImageDataStreamDecoder::start() const { return state_->start; }
int ImageDataStreamDecoder::dataType() const { return state_->dataType; }
int ImageDataStreamDecoder::frameNumber() const { return state_->frameNumber; }
int ImageDataStreamDecoder::width() const { return state_->width; }
int ImageDataStreamDecoder::height() const { return state_->height; }
std::uint32_t ImageDataStreamDecoder::dataLength() const { return state_->dataLength; }
// After a successful decode this still holds the last frame, until the next decode() replaces it.
const ImageBytes& ImageDataStreamDecoder::rgba() const { return state_->rgba; }
bool ImageDataStreamDecoder::starved() const { return state_->starved; }

}  // namespace quvo::app
