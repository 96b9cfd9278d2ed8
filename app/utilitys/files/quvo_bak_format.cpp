/*
 * Turns backup files into segments and back. Writing joins the already encoded segments behind a
 * zero-filled header; parsing walks the same layout, and the length found in one segment gives the
 * start of the next. A segment keeps its encoded form, so one read from a file goes out again byte
 * for byte. Malformed file bytes are reported through the result's reason, while oversized data
 * given to the segment constructor throw.
 */
#include "utilitys/files/quvo_bak_format.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace quvo::app {

namespace {

// Needs at least 4 bytes. Each byte is widened before its shift, so a high top byte stays
// unsigned: 2C 01 00 00 gives 300.
std::uint32_t read_u32_le(std::span<const std::uint8_t> at) {
  return std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16) |
         (std::uint32_t(at[3]) << 24);
}

}  // namespace

QuvoBakSegment::QuvoBakSegment(std::uint8_t key, std::uint8_t index, std::span<const std::uint8_t> data) {
  // Has to precede the cast below, which would keep only the low 32 bits of a larger size.
  if (data.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a backup segment holds at most 4294967295 data bytes");
  const auto n = static_cast<std::uint32_t>(data.size());
  bytes_ = {key,
            index,
            static_cast<std::uint8_t>(n),
            static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 24)};
  bytes_.reserve(kQuvoBakSegmentHeadSize + data.size());
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

std::optional<QuvoBakSegment> QuvoBakSegment::fromBytes(std::span<const std::uint8_t> bytes) {
  // The length field can be read only once the whole head is there.
  if (bytes.size() < kQuvoBakSegmentHeadSize) return std::nullopt;
  // Summed in 64 bits: a length near 2^32 is "cut short", never a wrapped end.
  const std::uint64_t end = std::uint64_t(kQuvoBakSegmentHeadSize) + read_u32_le(bytes.subspan(2, 4));
  if (end > bytes.size()) return std::nullopt;
  return QuvoBakSegment(BakBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end)));
}

BakBytes QuvoBakFile::bytes() const {
  std::size_t length = kQuvoBakSegmentsOffset;
  for (const auto& segment : segments) length += segment.length();
  // The zeros serve as padding and also as the terminator that parse looks for after the header
  // text.
  BakBytes out(kQuvoBakSegmentsOffset, 0);
  out.reserve(length);
  std::copy(kQuvoBakHeaderText.begin(), kQuvoBakHeaderText.end(), out.begin());
  // Only the low byte survives: product id 0x1234 is stored as 0x34 and parses back as 0x34.
  out[kQuvoBakHeaderSize] = static_cast<std::uint8_t>(productId & 0xFF);
  for (const auto& segment : segments) out.insert(out.end(), segment.bytes().begin(), segment.bytes().end());
  return out;
}

QuvoBakParse QuvoBakFile::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kQuvoBakSegmentsOffset)
    return {std::nullopt, "the file is shorter than " + std::to_string(kQuvoBakSegmentsOffset) + " bytes"};
  const auto head = bytes.first(kQuvoBakHeaderSize);
  const auto zero = std::find(head.begin(), head.end(), std::uint8_t{0});
  if (zero == head.end()) return {std::nullopt, "the header text has no end within the first 64 bytes"};
  QuvoBakFile file;
  file.header.assign(head.begin(), zero);
  if (file.header != kQuvoBakHeaderText)
    return {std::nullopt, "the header text is not \"" + std::string(kQuvoBakHeaderText) + "\""};
  file.productId = bytes[kQuvoBakHeaderSize];
  std::size_t offset = kQuvoBakSegmentsOffset;
  // length() includes the 6 head bytes, so every pass advances and the loop ends. A file of
  // exactly 65 bytes is accepted with no segments; 1 to 5 leftover bytes are rejected as a
  // cut-short segment.
  while (offset < bytes.size()) {
    auto segment = QuvoBakSegment::fromBytes(bytes.subspan(offset));
    if (!segment) return {std::nullopt, "the segment at offset " + std::to_string(offset) + " is cut short"};
    offset += segment->length();
    file.segments.push_back(std::move(*segment));
  }
  return {std::move(file), {}};
}

}  // namespace quvo::app
