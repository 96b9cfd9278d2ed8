// The codec between pictures and the device's display-data entries.
//
// An entry is a 12-byte header (data type, frame count, colour-table count, width, height, data
// length), then the body and 0xCC filler up to the data length, a multiple of 4. Bodies are
// type 2, the frames' pixels as they are (each frame followed by its duration in an animation),
// or type 6, run-length codes against colour tables of at most 254 colours: one shared table, or
// (for animations with more colours than that) one table per frame. The encoder builds the
// candidates and keeps the smallest; colours of equal frequency are ordered by their value, so
// equal pictures always give equal bytes.
//
// encodeDisplayData and decode catch every failure, print "Encode error: " / "Decode error: "
// and the failure's text, and give none; the ...OrThrow forms raise ImageCodecException (or the
// fixed-size stream's error for a body that ends early).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bridge/records.h"
#include "utilitys/img_codec/image_codec_exception.h"
#include "utilitys/img_codec/raster_image.h"

namespace quvo::app {

using ImageBytes = std::vector<std::uint8_t>;

enum DisplayDataType : std::uint8_t { kDotMatrix = 1, kUncompressed = 2, kCompressed = 6 };

inline constexpr std::size_t kDisplayHeaderSize = 12;
inline constexpr std::size_t kMaxColorTableSize = 254;
// The most pixels one body byte can stand for (a run code: 3 bytes, 255 pixels).
inline constexpr std::uint64_t kMaxPixelsPerCompressedByte = 85;

// An entry as the encoder made it.
struct DisplayEntry {
  std::uint8_t dataType = kUncompressed;
  std::uint8_t frameNumber = 1;
  std::uint16_t colorTableCount = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  ImageBytes body;

  // The entry's bytes: header, body, 0xCC up to the next multiple of 4.
  ImageBytes bytes() const;
};

// An entry as a reader sees it: a field is absent where the entry's bytes do not hold it.
struct DisplayEntryView {
  std::optional<int> dataType, frameNumber, colorTableCount, width, height;
  std::optional<ImageBytes> body;  // data-length bytes from offset 12, filler included

  static DisplayEntryView parse(std::span<const std::uint8_t> entry);
  static DisplayEntryView of(const DisplayData& record);
};

class ImageAssetsCodec {
 public:
  // (colour, pixels) by increasing colour, and (colour, length) runs in pixel order.
  using ColorCounts = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
  using Runs = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
  using Frame565 = std::vector<std::uint16_t>;
  struct FrameStats {
    std::vector<ColorCounts> counts;
    std::vector<Runs> runs;
  };

  static std::optional<DisplayData> encodeDisplayData(const RasterImage& image);
  static std::optional<RasterImage> decode(const DisplayData& displayData);

  // The same on plain bytes, without the library.
  static std::optional<DisplayEntry> encodeEntry(const RasterImage& image);
  static std::optional<RasterImage> decodeEntry(std::span<const std::uint8_t> entry);

  static DisplayEntry encodeOrThrow(const RasterImage& image);
  static RasterImage decodeOrThrow(const DisplayEntryView& entry);

  static FrameStats countColors(const std::vector<Frame565>& frames);

 private:
  struct Choice;
  static ColorCounts mergeCountList(const std::vector<ColorCounts>& counts);
  static std::vector<std::uint16_t> colorCountToTable(const ColorCounts& counts);
  static DisplayEntry selectBestEncodingStrategy(const std::vector<Frame565>& frames, const std::vector<int>& durations,
                                                 const FrameStats& stats, int width, int height);
  static std::pair<ImageBytes, std::size_t> trySharedColorTableEncoding(const FrameStats& stats,
                                                                        const ColorCounts& merged,
                                                                        const std::vector<int>& durations);
  static ImageBytes trySeparatedColorTableEncoding(const FrameStats& stats, const std::vector<int>& durations);
  static ImageBytes tryUncompressedEncoding(const std::vector<Frame565>& frames, const std::vector<int>& durations);
  static void encodeCompressedFrame(ImageBytes& out, const Runs& runs, const std::vector<std::uint16_t>& table);
};

}  // namespace quvo::app
