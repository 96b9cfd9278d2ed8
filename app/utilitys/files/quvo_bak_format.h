// The bytes of a backup file ("quvobak"): a 64-byte header holding the header text and zero
// bytes, one product byte (the low 8 bits of the USB product id), then segments back to back to
// the end of the file. A segment is a section key, an index, a 32-bit little-endian data length n
// and n data bytes. There is no checksum, count or end marker.
//
// This layer works on plain bytes only (no toolkit, no device), so the parser can be fuzzed:
//
//   QuvoBakParse parsed = QuvoBakFile::parse(bytes);
//   if (!parsed.file) report("Not a backup file: " + parsed.reason);
//   for (const QuvoBakSegment& s : parsed.file->segments) use(s.key(), s.index(), s.data());
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quvo::app {

using BakBytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kQuvoBakHeaderText = "Quvo Device Backup File 1.0";
inline constexpr std::size_t kQuvoBakHeaderSize = 64;
inline constexpr std::size_t kQuvoBakSegmentsOffset = kQuvoBakHeaderSize + 1;
inline constexpr std::size_t kQuvoBakSegmentHeadSize = 6;

// One record of the device: the whole encoded segment (head and data) as one byte list.
class QuvoBakSegment {
 public:
  // Throws std::length_error when the data do not fit the 32-bit length field.
  QuvoBakSegment(std::uint8_t key, std::uint8_t index, std::span<const std::uint8_t> data);

  // The segment at the start of `bytes` (further bytes are not looked at); none when its head or
  // its data are incomplete.
  static std::optional<QuvoBakSegment> fromBytes(std::span<const std::uint8_t> bytes);

  std::uint8_t key() const { return bytes_[0]; }
  std::uint8_t index() const { return bytes_[1]; }
  std::span<const std::uint8_t> data() const {
    return std::span<const std::uint8_t>(bytes_).subspan(kQuvoBakSegmentHeadSize);
  }
  // 6 + n.
  std::size_t length() const { return bytes_.size(); }
  const BakBytes& bytes() const { return bytes_; }

  bool operator==(const QuvoBakSegment&) const = default;

 private:
  explicit QuvoBakSegment(BakBytes bytes) : bytes_(std::move(bytes)) {}
  BakBytes bytes_;
};

struct QuvoBakParse;

// A backup as plain data.
struct QuvoBakFile {
  // The header text read from a file; the bytes written always carry kQuvoBakHeaderText.
  std::string header = std::string(kQuvoBakHeaderText);
  // The device's full product id, or the product byte of a parsed file.
  int productId = 0;
  // In file order; segments of keys that no section uses are kept.
  std::vector<QuvoBakSegment> segments;

  // The file bytes.
  BakBytes bytes() const;

  // Parses file bytes; a rejection gives no file and the reason. Nothing partial is returned.
  static QuvoBakParse parse(std::span<const std::uint8_t> bytes);
};

struct QuvoBakParse {
  std::optional<QuvoBakFile> file;
  std::string reason;  // empty when parsed
};

}  // namespace quvo::app
