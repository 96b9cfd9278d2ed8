// Decodes arbitrary bytes as one display-data entry: a decoded picture has the header's size and
// frame count, and encoding it again and decoding that gives the same pixels and durations.
// fuzz-sources: app/utilitys/img_codec/image_assets_codec.cpp app/utilitys/img_codec/color_converter.cpp app/utilitys/img_codec/raster_image.cpp app/utilitys/streams/memory_stream.cpp
// fuzz-pkg: Qt6Gui
// fuzz-flags: -fPIC -no-pie -Wl,--unresolved-symbols=ignore-all
// The codec's forms over the device library's records are not linked (the harness reads plain bytes).
//
// Input: the entry's bytes, header first.

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_support.h"
#include "utilitys/img_codec/image_assets_codec.h"

using namespace quvo::app;

using quvo::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quvo::fuzz::quietQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> entry(data, size);
  const auto image = ImageAssetsCodec::decodeEntry(entry);
  if (!image) return 0;
  check(size >= kDisplayHeaderSize);
  const int width = data[4] | (data[5] << 8);
  const int height = data[6] | (data[7] << 8);
  check(image->frames.size() == data[1]);
  for (const RasterFrame& frame : image->frames) check(frame.image.width() == width && frame.image.height() == height);
  const auto again = ImageAssetsCodec::encodeEntry(*image);
  check(again.has_value());
  const ImageBytes bytes = again->bytes();
  const auto back = ImageAssetsCodec::decodeEntry(bytes);
  check(back.has_value() && back->frames.size() == image->frames.size());
  for (std::size_t f = 0; f < image->frames.size(); ++f) {
    check(back->frames[f].image == image->frames[f].image);
    if (image->frames.size() > 1) check(back->frames[f].durationMs == image->frames[f].durationMs);
  }
  return 0;
}
