/*
 * Encodes frames as 16-bit pixels into a display entry and decodes such entries back. Encoding
 * reduces each frame to RGB565, counts its colours and runs once, builds candidate bodies from
 * them and picks by size. Decoding checks the entry's fields, then walks the body as one stream,
 * frame after frame, so each step must consume exactly what the encoder wrote. Inner functions
 * report errors by exception; encodeEntry, decodeEntry and decode catch them, log a message and
 * give an empty optional.
 */
#include "utilitys/img_codec/image_assets_codec.h"

#include <QDebug>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bridge/core_lib.h"
#include "utilitys/img_codec/color_converter.h"
#include "utilitys/streams/memory_stream.h"

namespace quvo::app {

namespace {

constexpr std::size_t kMaxFrames = RasterImage::kMaxFrames;
constexpr int kMaxSide = 65535;
// Two bytes per colour. An index is written as a code byte, and codes 254 and 255 have other
// meanings, so kMaxColorTableSize must not exceed 254.
constexpr std::size_t kMaxTableBytes = 2 * kMaxColorTableSize;

std::string optText(const std::optional<int>& value) { return value ? std::to_string(*value) : "null"; }

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

void putU16(ImageBytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Goes from the highest byte down, so bytes 0x34, 0x12 give 0x1234. The caller checks that `at +
// width` lies within `bytes`; more than 4 bytes would lose the top ones.
std::uint32_t readLE(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}

ImageCodecException invalidDimensions(const std::optional<int>& width, const std::optional<int>& height) {
  return ImageCodecException("Invalid image dimensions", "width: " + optText(width) + ", height: " + optText(height));
}

// The frame's pixels as RGBA bytes of exactly width x height (a frame of another size is cut or
// padded with zeros).
QImage frameAt(const QImage& frame, int width, int height) {
  QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
  if (rgba.width() != width || rgba.height() != height) rgba = rgba.copy(0, 0, width, height);
  return rgba;
}

RasterFrame frameFromRGB565(std::span<const std::uint8_t> pixels, int width, int height, int durationMs) {
  const auto rgba = ColorConverter::convertBGR565ToRGBA(pixels, width, height);
  return RasterFrame{ColorConverter::imageFromRGBA(rgba, width, height), durationMs};
}

// One frame of codes of a type-6 body against `table`, into little-endian pixels.
ImageBytes decodeCompressedFrameData(MemoryStream& body, const ImageBytes& table, int width, int height) {
  if (table.size() > kMaxTableBytes) {
    throw ImageCodecException("Color table too large",
                              "size: " + std::to_string(table.size()) + ", max: " + std::to_string(kMaxTableBytes));
  }
  const std::size_t expected = std::size_t(width) * std::size_t(height) * 2;
  // Signed, so that an empty table reports a last index of -1 in the messages.
  const long long lastIndex = static_cast<long long>(table.size() / 2) - 1;
  const std::size_t colors = table.size() / 2;
  // The pixels are appended as they are decoded: a header that promises more than the codes give
  // costs no more memory than the codes themselves.
  ImageBytes out;
  const std::uint64_t left = body.eof() ? 0 : body.data().size() - body.position();
  out.reserve(std::min<std::uint64_t>(expected, left * kMaxPixelsPerCompressedByte * 2));
  std::size_t offset = 0;
  auto put = [&out, &offset](std::uint8_t low, std::uint8_t high) {
    out.push_back(low);
    out.push_back(high);
    offset += 2;
  };
  std::size_t readCount = 0;
  bool ended = false;
  while (!body.eof()) {
    const int code = body.u8();
    ++readCount;
    if (code == 255) {
      const int count = body.u8();
      // These counts are end marks, not run lengths; the encoder writes 0 after a still, 2 between
      // frames and 3 after the last. Any other count, 1 included, is a run.
      if (count == 0 || count == 2 || count == 3) {
        ended = true;
        break;
      }
      const int index = body.u8();
      if (std::size_t(index) >= colors) {
        throw ImageCodecException("Repeat mode color index out of bounds",
                                  "realIndex: " + std::to_string(index) + ", maxValidIndex: " + std::to_string(lastIndex) +
                                      ", colorTable.length: " + std::to_string(table.size()));
      }
      // A run that reaches past the frame is cut: with room for 3 pixels, a run of 5 puts 3.
      for (int n = 0; n < count && offset < expected; ++n) put(table[2 * std::size_t(index)], table[2 * std::size_t(index) + 1]);
    } else if (code == 254) {
      // A pixel for an already full frame ends the loop with `ended` false, so the frame is
      // refused below for its missing end mark.
      if (offset >= expected) break;
      // Read on its own line because the order in which function arguments are evaluated is
      // unspecified, and the low byte comes first.
      const auto low = static_cast<std::uint8_t>(body.u8());
      put(low, static_cast<std::uint8_t>(body.u8()));
    } else {
      if (std::size_t(code) >= colors) {
        throw ImageCodecException("Index mode color index out of bounds",
                                  "index: " + std::to_string(code) + ", maxValidIndex: " + std::to_string(lastIndex) +
                                      ", colorTable.length: " + std::to_string(table.size()) +
                                      ", readCount: " + std::to_string(readCount) + ", offset: " + std::to_string(offset));
      }
      if (offset >= expected) break;
      put(table[2 * std::size_t(code)], table[2 * std::size_t(code) + 1]);
    }
  }
  if (!ended) {
    throw ImageCodecException("Frame end marker not found", "readCount: " + std::to_string(readCount) + ", offset: " +
                                                                std::to_string(offset) +
                                                                ", expectedSize: " + std::to_string(expected));
  }
  // `put` never runs once the frame is full, so a difference here means too few pixels.
  if (offset != expected) {
    throw ImageCodecException("Decoded data size mismatch",
                              "actual: " + std::to_string(offset) + ", expected: " + std::to_string(expected));
  }
  return out;
}

}  // namespace

// ---- Entries ---------------------------------------------------------------------------------

ImageBytes DisplayEntry::bytes() const {
  // Rounds up to a multiple of 4: a body of 10 bytes takes 12, the last two left at the fill value
  // 0xCC. The header stores the rounded length, so a parsed body can carry up to 3 bytes more than
  // was encoded.
  const std::size_t dataLength = (body.size() + 3) / 4 * 4;
  ImageBytes out(kDisplayHeaderSize + dataLength, 0xCC);
  out[0] = dataType;
  out[1] = frameNumber;
  out[2] = static_cast<std::uint8_t>(colorTableCount & 0xFF);
  out[3] = static_cast<std::uint8_t>(colorTableCount >> 8);
  out[4] = static_cast<std::uint8_t>(width & 0xFF);
  out[5] = static_cast<std::uint8_t>(width >> 8);
  out[6] = static_cast<std::uint8_t>(height & 0xFF);
  out[7] = static_cast<std::uint8_t>(height >> 8);
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(dataLength >> (8 * i));
  std::copy(body.begin(), body.end(), out.begin() + kDisplayHeaderSize);
  return out;
}

// Fields the bytes are too short for stay unset instead of failing here; decodeOrThrow then
// decides which ones it cannot do without. The body stays unset too when the stored length exceeds
// what follows the header.
DisplayEntryView DisplayEntryView::parse(std::span<const std::uint8_t> entry) {
  DisplayEntryView view;
  if (entry.size() > 0) view.dataType = entry[0];
  if (entry.size() > 1) view.frameNumber = entry[1];
  if (entry.size() > 2) view.colorTableCount = entry[2];
  if (entry.size() >= 6) view.width = int(readLE(entry, 4, 2));
  if (entry.size() >= 8) view.height = int(readLE(entry, 6, 2));
  if (entry.size() >= kDisplayHeaderSize) {
    const std::uint64_t length = readLE(entry, 8, 4);
    if (length <= entry.size() - kDisplayHeaderSize) {
      view.body = ImageBytes(entry.begin() + kDisplayHeaderSize,
                             entry.begin() + static_cast<std::ptrdiff_t>(kDisplayHeaderSize + length));
    }
  }
  return view;
}

// Gives decodeOrThrow the same view of a record as `parse` gives of raw bytes; absent fields stay
// absent, so both ways meet the same checks.
DisplayEntryView DisplayEntryView::of(const DisplayData& record) {
  DisplayEntryView view;
  auto asInt = [](const auto& value) -> std::optional<int> {
    if (!value) return std::nullopt;
    return int(*value);
  };
  view.dataType = asInt(record.dataType());
  view.frameNumber = asInt(record.frameNumber());
  view.colorTableCount = asInt(record.colorTableCount());
  view.width = asInt(record.width());
  view.height = asInt(record.height());
  if (const auto data = record.data()) view.body = ImageBytes(data->begin(), data->end());
  return view;
}

// ---- Encoding --------------------------------------------------------------------------------

ImageAssetsCodec::FrameStats ImageAssetsCodec::countColors(const std::vector<Frame565>& frames) {
  FrameStats stats;
  // One counter per 16-bit colour, shared by the frames: each is set back to 0 as it is collected,
  // or the next frame would start with the counts of this one.
  std::vector<std::uint32_t> dense(65536, 0);
  for (const Frame565& frame : frames) {
    Runs runs;
    for (std::size_t i = 0; i < frame.size(); ++i) {
      ++dense[frame[i]];
      // Runs take the frame as one flat sequence and go on across row ends: pixels A A B give (A,
      // 2), (B, 1).
      if (!runs.empty() && runs.back().first == frame[i]) {
        ++runs.back().second;
      } else {
        runs.emplace_back(frame[i], 1);
      }
    }
    ColorCounts counts;
    for (std::size_t color = 0; color < dense.size(); ++color) {
      if (dense[color] == 0) continue;
      counts.emplace_back(static_cast<std::uint16_t>(color), dense[color]);
      dense[color] = 0;
    }
    stats.counts.push_back(std::move(counts));
    stats.runs.push_back(std::move(runs));
  }
  return stats;
}

ImageAssetsCodec::ColorCounts ImageAssetsCodec::mergeCountList(const std::vector<ColorCounts>& counts) {
  // Summed in 64 bits, as the total over many frames may not fit 32; the result is capped at
  // UINT32_MAX instead of wrapping.
  std::vector<std::uint64_t> dense(65536, 0);
  for (const ColorCounts& frame : counts)
    for (const auto& [color, n] : frame) dense[color] += n;
  ColorCounts merged;
  for (std::size_t color = 0; color < dense.size(); ++color) {
    if (dense[color] != 0) {
      merged.emplace_back(static_cast<std::uint16_t>(color),
                          static_cast<std::uint32_t>(std::min<std::uint64_t>(dense[color], UINT32_MAX)));
    }
  }
  return merged;
}

std::vector<std::uint16_t> ImageAssetsCodec::colorCountToTable(const ColorCounts& counts) {
  // Most frequent first; equal counts keep their order by colour value.
  ColorCounts sorted = counts;
  // The counts arrive in ascending colour order, and the stable sort keeps it among equals, so the
  // same picture gives the same table.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::uint16_t> table;
  // Colours past the limit get no index; encodeCompressedFrame writes their pixels out in full.
  for (std::size_t i = 0; i < sorted.size() && i < kMaxColorTableSize; ++i) table.push_back(sorted[i].first);
  return table;
}

void ImageAssetsCodec::encodeCompressedFrame(ImageBytes& out, const Runs& runs, const std::vector<std::uint16_t>& table) {
  std::vector<int> indexOf(65536, -1);
  for (std::size_t i = 0; i < table.size(); ++i) indexOf[table[i]] = int(i);
  for (const auto& [color, length] : runs) {
    const int index = indexOf[color];
    if (index < 0) {
      // Three bytes a pixel against two uncompressed, so many such pixels can make the body larger
      // than the raw one.
      for (std::uint32_t n = 0; n < length; ++n) {
        out.push_back(254);
        putU16(out, color);
      }
      continue;
    }
    if (std::size_t(index) >= table.size()) {
      throw ImageCodecException("Generated color index out of bounds",
                                "colorIndex: " + std::to_string(index) + ", maxValidIndex: " +
                                    std::to_string(long(table.size()) - 1) + ", colorTableSize: " +
                                    std::to_string(table.size()) + ", color: 0x" + hex(color));
    }
    const auto code = static_cast<std::uint8_t>(index);
    // Up to three pixels cost no more as plain codes than the three bytes of a repeat, and repeat
    // counts 2 and 3 would be read as end marks.
    if (length < 4) {
      out.insert(out.end(), length, code);
      continue;
    }
    for (std::uint32_t left = length; left > 0;) {
      // The count is one byte, so long runs are split: 600 becomes 255, 255 and 90. A remainder
      // below 4 turns back to plain codes: 257 is a repeat of 255 and two codes.
      const std::uint32_t chunk = std::min<std::uint32_t>(left, 255);
      if (chunk < 4) {
        out.insert(out.end(), chunk, code);
      } else {
        out.push_back(255);
        out.push_back(static_cast<std::uint8_t>(chunk));
        out.push_back(code);
      }
      left -= chunk;
    }
  }
}

// Lays out the colour table, then each frame's codes with its end mark and, for an animation, its
// duration. The table's length is not in the body; it is returned for the header.
std::pair<ImageBytes, std::size_t> ImageAssetsCodec::trySharedColorTableEncoding(const FrameStats& stats,
                                                                                const ColorCounts& merged,
                                                                                const std::vector<int>& durations) {
  const auto table = colorCountToTable(merged);
  const bool animation = stats.runs.size() > 1;
  ImageBytes body;
  for (std::uint16_t color : table) putU16(body, color);
  for (std::size_t f = 0; f < stats.runs.size(); ++f) {
    encodeCompressedFrame(body, stats.runs[f], table);
    const bool last = f + 1 == stats.runs.size();
    body.push_back(255);
    body.push_back(last ? (animation ? 3 : 0) : 2);
    if (animation) putU16(body, unsigned(durations[f]));
  }
  return {std::move(body), table.size()};
}

ImageBytes ImageAssetsCodec::trySeparatedColorTableEncoding(const FrameStats& stats, const std::vector<int>& durations) {
  ImageBytes body;
  for (std::size_t f = 0; f < stats.runs.size(); ++f) {
    // Puts the table's size byte at an odd offset so the 16-bit colours after it start at an even
    // one: the first frame has padding at 0, the size at 1, colours from 2. Decoding skips the
    // same byte.
    if (body.size() % 2 == 0) body.push_back(0x00);
    const auto table = colorCountToTable(stats.counts[f]);
    body.push_back(static_cast<std::uint8_t>(table.size()));
    for (std::uint16_t color : table) putU16(body, color);
    encodeCompressedFrame(body, stats.runs[f], table);
    body.push_back(255);
    // No mark for a still, because this is tried for animations only.
    body.push_back(f + 1 == stats.runs.size() ? 3 : 2);
    putU16(body, unsigned(durations[f]));
  }
  return body;
}

ImageBytes ImageAssetsCodec::tryUncompressedEncoding(const std::vector<Frame565>& frames,
                                                     const std::vector<int>& durations) {
  ImageBytes body;
  body.reserve(frames.size() * (frames.front().size() * 2 + 2));
  for (std::size_t f = 0; f < frames.size(); ++f) {
    for (std::uint16_t pixel : frames[f]) putU16(body, pixel);
    if (frames.size() > 1) putU16(body, unsigned(durations[f]));
  }
  return body;
}

DisplayEntry ImageAssetsCodec::selectBestEncodingStrategy(const std::vector<Frame565>& frames,
                                                          const std::vector<int>& durations, const FrameStats& stats,
                                                          int width, int height) {
  const bool animation = frames.size() > 1;
  // Pixel bytes only, without durations: two frames of 10 x 10 give 400. A compressed body must be
  // smaller than this, so a tie goes to raw pixels.
  const std::uint64_t raw = std::uint64_t(width) * std::uint64_t(height) * 2 * frames.size();
  DisplayEntry entry;
  entry.frameNumber = static_cast<std::uint8_t>(frames.size());
  entry.width = static_cast<std::uint16_t>(width);
  entry.height = static_cast<std::uint16_t>(height);
  bool chosen = false;
  std::uint64_t best = raw;

  const ColorCounts merged = mergeCountList(stats.counts);
  auto [shared, tableSize] = trySharedColorTableEncoding(stats, merged, durations);
  if (shared.size() < raw) {
    entry.dataType = kCompressed;
    entry.colorTableCount = static_cast<std::uint16_t>(tableSize);
    entry.body = std::move(shared);
    best = entry.body.size();
    chosen = true;
  }
  // Separate tables are tried only when the shared one had to leave colours out.
  if (animation && merged.size() > kMaxColorTableSize) {
    ImageBytes separated = trySeparatedColorTableEncoding(stats, durations);
    if (separated.size() < best) {
      entry.dataType = kCompressed;
      // 0 tells the decoder to look for a table in front of each frame. A shared table never has 0
      // colours, since each frame has at least one pixel.
      entry.colorTableCount = 0;
      entry.body = std::move(separated);
      chosen = true;
    }
  }
  if (!chosen) {
    entry.dataType = kUncompressed;
    entry.colorTableCount = 0;
    entry.body = tryUncompressedEncoding(frames, durations);
  }
  return entry;
}

DisplayEntry ImageAssetsCodec::encodeOrThrow(const RasterImage& image) {
  const int width = image.width();
  const int height = image.height();
  // The header holds a side in 16 bits and the frame count in 8: larger values are refused
  // instead of being written cut.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) throw invalidDimensions(width, height);
  std::vector<Frame565> frames;
  std::vector<int> durations;
  for (const RasterFrame& frame : image.frames) {
    // RGBA8888 rows take 4 bytes a pixel with no padding, so the image's bytes are one continuous
    // run that the span can cover.
    const QImage rgba = frameAt(frame.image, width, height);
    frames.push_back(ColorConverter::convertRGBAToBGR565(
        std::span<const std::uint8_t>(rgba.constBits(), std::size_t(rgba.sizeInBytes())), width, height));
    // Kept to the 16 bits the body has for it: 70000 becomes 4464.
    durations.push_back(frame.durationMs & 0xFFFF);
  }
  if (frames.empty()) throw ImageCodecException("No frames to encode");
  if (frames.size() > kMaxFrames) throw ImageCodecException("Invalid frame count", "count: " + std::to_string(frames.size()));
  const FrameStats stats = countColors(frames);
  return selectBestEncodingStrategy(frames, durations, stats, width, height);
}

// Turns what encodeOrThrow throws into a logged message and an empty result, std::bad_alloc
// included, so callers need only test the optional.
std::optional<DisplayEntry> ImageAssetsCodec::encodeEntry(const RasterImage& image) {
  try {
    return encodeOrThrow(image);
  } catch (const std::exception& e) {
    qInfo().noquote() << "Encode error: " + QString::fromStdString(e.what());
    return std::nullopt;
  }
}

std::optional<DisplayData> ImageAssetsCodec::encodeDisplayData(const RasterImage& image) {
  const auto entry = encodeEntry(image);
  if (!entry) return std::nullopt;
  const QByteArray body(reinterpret_cast<const char*>(entry->body.data()), qsizetype(entry->body.size()));
  return DisplayData::create(entry->dataType, entry->frameNumber, entry->colorTableCount, entry->width, entry->height,
                             body);
}

// ---- Decoding --------------------------------------------------------------------------------

RasterImage ImageAssetsCodec::decodeOrThrow(const DisplayEntryView& entry) {
  if (!entry.width || !entry.height || *entry.width < 1 || *entry.height < 1)
    throw invalidDimensions(entry.width, entry.height);
  const int width = *entry.width;
  const int height = *entry.height;
  if (entry.dataType == kDotMatrix) throw ImageCodecException("Dot matrix decoding not implemented");
  // An unset type equals neither constant, so it ends here and is reported as "null".
  if (entry.dataType != kUncompressed && entry.dataType != kCompressed) {
    throw ImageCodecException("Unknown data type",
                              "type: " + (entry.dataType ? "0x" + hex(unsigned(*entry.dataType)) : std::string("null")));
  }
  if (!entry.body) throw ImageCodecException("Data body is null");
  if (!entry.frameNumber || *entry.frameNumber < 1)
    throw ImageCodecException("Invalid frame count", "count: " + optText(entry.frameNumber));
  const int frameCount = *entry.frameNumber;
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  ImageBytes body = *entry.body;
  // Raw pixels that the body cannot hold are refused before anything is allocated for them, as
  // the stream would refuse them at their first frame (compressed frames grow with their codes).
  if (*entry.dataType == kUncompressed && pixels * 2 * std::uint64_t(frameCount) > body.size())
    throw MemoryStreamError("Out of range and not growable");

  MemoryStream stream(body, false);
  RasterImage image;
  const std::size_t frameBytes = std::size_t(pixels) * 2;
  if (*entry.dataType == kUncompressed) {
    for (int f = 0; f < frameCount; ++f) {
      const ImageBytes pixelBytes = stream.bytes(frameBytes);
      const int duration = frameCount > 1 ? stream.u16() : 0;
      image.frames.push_back(frameFromRGB565(pixelBytes, width, height, duration));
    }
    return image;
  }
  // A count of 0 leaves `shared` empty, which in an animation means a table per frame and in a
  // still means that every pixel must be written out in full.
  const ImageBytes shared = stream.bytes(2 * std::size_t(entry.colorTableCount.value_or(0)));
  for (int f = 0; f < frameCount; ++f) {
    ImageBytes table = shared;
    if (frameCount > 1 && shared.empty()) {
      // Mirrors trySeparatedColorTableEncoding: at an even position a padding byte comes before
      // the size byte.
      if (stream.position() % 2 == 0) stream.skip();
      table = stream.bytes(2 * std::size_t(stream.u8()));
    }
    // Stops right after the end mark, where an animation's duration begins; the duration must be
    // read next or the following frame starts at the wrong byte.
    const ImageBytes pixelBytes = decodeCompressedFrameData(stream, table, width, height);
    const int duration = frameCount > 1 ? stream.u16() : 0;
    image.frames.push_back(frameFromRGB565(pixelBytes, width, height, duration));
  }
  return image;
}

std::optional<RasterImage> ImageAssetsCodec::decodeEntry(std::span<const std::uint8_t> entry) {
  try {
    return decodeOrThrow(DisplayEntryView::parse(entry));
  } catch (const std::exception& e) {
    qInfo().noquote() << "Decode error: " + QString::fromStdString(e.what());
    return std::nullopt;
  }
}

// Differs from decodeEntry only in where the fields come from; the exceptions handled are the
// same.
std::optional<RasterImage> ImageAssetsCodec::decode(const DisplayData& displayData) {
  try {
    return decodeOrThrow(DisplayEntryView::of(displayData));
  } catch (const std::exception& e) {
    qInfo().noquote() << "Decode error: " + QString::fromStdString(e.what());
    return std::nullopt;
  }
}

}  // namespace quvo::app
