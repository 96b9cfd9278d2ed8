// Opens arbitrary bytes as a picture the user chose (PNG, GIF, JPEG, ...): a picture is refused or
// read whole, an animation holds at most the frames an entry can, and all its frames together
// stay within the reader's allocation limit.
// fuzz-sources: app/utilitys/img_codec/raster_image.cpp
// fuzz-pkg: Qt6Gui
// fuzz-flags: -fPIC
//
// The allocation limit is lowered to 16 MiB here, so that a run stays far below the fuzzer's
// memory limit; the toolkit itself is not instrumented, only the reading loop around it.

#include <QByteArray>
#include <QCoreApplication>
#include <QImageReader>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "utilitys/img_codec/raster_image.h"

using namespace quvo::app;

using quvo::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quvo::fuzz::quietQt();
  static QCoreApplication app(*argc, *argv);  // finds the picture format plugins
  QImageReader::setAllocationLimit(16);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto image = RasterImage::fromData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  if (!image) return 0;
  check(!image->frames.empty() && image->frames.size() <= RasterImage::kMaxFrames);
  qint64 total = 0;
  for (const RasterFrame& frame : image->frames) {
    check(frame.image.format() == QImage::Format_RGBA8888);
    total += frame.image.sizeInBytes();
  }
  check(total <= qint64(16) << 20);
  if (image->frames.size() == 1) check(image->frames.front().durationMs == 0);
  return 0;
}
