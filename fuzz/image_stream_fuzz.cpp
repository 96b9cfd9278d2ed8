// Feeds arbitrary storage bytes in chunks to the picture-stream decoder, with a storage size taken
// from the input: every entry it gives is the storage's own bytes from a multiple of 4 to the next,
// its picture has the header's size, and the frame buffer never runs ahead of the bytes that came.
// fuzz-sources: app/utilitys/img_codec/image_data_stream_decoder.cpp app/utilitys/img_codec/color_converter.cpp app/utilitys/img_codec/raster_image.cpp app/utilitys/streams/memory_stream_async.cpp
// fuzz-pkg: Qt6Gui
// fuzz-flags: -fPIC
// fuzz-sanitize: fuzzer,address
// (The compiler cannot build the decoder's coroutines with the undefined-behaviour checks.)
//
// Input: [capacity u32 LE][chunking u8][storage...]; chunking 0x80 and up joins the storage at
// once, otherwise in chunks of 1 + (chunking & 0x3F) bytes.

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "utilitys/img_codec/image_data_stream_decoder.h"
#include "utilitys/streams/future_await.h"

using namespace quvo::app;

using quvo::fuzz::check;

namespace {

Future<std::vector<DecodedEntry>> decodeAll(std::shared_ptr<ImageDataStreamDecoder> decoder) {
  std::vector<DecodedEntry> entries;
  while (auto entry = co_await decoder->decode()) entries.push_back(std::move(*entry));
  co_return entries;
}

// The most pixels the bytes that arrived can stand for: 255 for every 3 bytes of a run.
std::size_t bound(std::size_t arrived) { return 8 * (85 * arrived + 255); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quvo::fuzz::quietQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint64_t capacity = data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint64_t(data[3]) << 24);
  const std::size_t step = data[4] >= 0x80 ? size : 1 + (data[4] & 0x3F);
  const std::span<const std::uint8_t> storage(data + 5, size - 5);

  std::shared_ptr<ImageDataStreamDecoder> decoder;
  auto stream = std::make_shared<MemoryStreamAsync>([&decoder] {
    if (decoder) check(decoder->rgba().capacity() <= bound(decoder->stream().buffer().size()));
  });
  decoder = std::make_shared<ImageDataStreamDecoder>(stream);
  decoder->setCapacity(capacity);
  const auto all = decodeAll(decoder);
  for (std::size_t at = 0; at < storage.size() && !all.isFinished(); at += step) {
    stream->join(storage.subspan(at, std::min(step, storage.size() - at)));
    check(decoder->rgba().capacity() <= bound(stream->buffer().size()));
  }
  stream->destroy();
  check(all.isFinished());
  std::size_t start = 0;
  for (const DecodedEntry& entry : all.result()) {
    check(entry.bytes.size() % 4 == 0 && entry.bytes.size() >= kDisplayHeaderSize);
    check(start + entry.bytes.size() <= storage.size());
    check(std::equal(entry.bytes.begin(), entry.bytes.end(), storage.begin() + std::ptrdiff_t(start)));
    const int width = entry.bytes[4] | (entry.bytes[5] << 8);
    const int height = entry.bytes[6] | (entry.bytes[7] << 8);
    check(entry.image.frames.size() == entry.bytes[1]);
    for (const RasterFrame& frame : entry.image.frames) check(frame.image.width() == width && frame.image.height() == height);
    start += entry.bytes.size();
  }
  return 0;
}
