// Reads display-data entries out of a storage's bytes while they are still arriving. Each
// decode() yields the next entry's bytes (from its first header byte up to the next multiple of
// 4) with its picture, or none once no further entry can be read: the byte after the last entry
// is no image type, the stream was destroyed, or the entry is damaged. Failures are printed as
// "decode error: <text>".
//
// While a frame streams in, its pixels land in rgba() one by one, so the owner can draw the
// partial picture from rgba(), width(), height(), start(), dataLength() and the stream position
// (the stream's waiting callback is the moment to do so). rgba() holds the pixels of the frame
// written so far, in row order: it grows with them, so what a header claims costs nothing until
// the bytes for it arrive.
//
// Calls are made one after another, on the user-interface thread. The decoder may be dropped
// while a call waits: the call keeps what it needs and ends when the stream is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "bridge/future.h"
#include "utilitys/img_codec/image_assets_codec.h"
#include "utilitys/img_codec/raster_image.h"
#include "utilitys/streams/memory_stream_async.h"

namespace quvo::app {

struct DecodedEntry {
  ImageBytes bytes;
  RasterImage image;
};

class ImageDataStreamDecoder {
 public:
  explicit ImageDataStreamDecoder(std::shared_ptr<MemoryStreamAsync> stream);

  Future<std::optional<DecodedEntry>> decode();

  // The storage's size: an entry that would end past it is refused before it is read.
  void setCapacity(std::uint64_t capacity);

  const MemoryStreamAsync& stream() const;
  std::size_t start() const;
  int dataType() const;
  int frameNumber() const;
  int width() const;
  int height() const;
  std::uint32_t dataLength() const;
  const ImageBytes& rgba() const;
  // The last decode() gave none because the stream was destroyed before the bytes it waited for
  // had arrived (not because the bytes it read end the list or are damaged).
  bool starved() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quvo::app
