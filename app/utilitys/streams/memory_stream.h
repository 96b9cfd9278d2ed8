// A cursor that reads and writes little-endian (or, on request, big-endian) values over a byte
// list held by the caller. The stream works on the caller's list itself: writes change it, and a
// growable stream appends zeros on demand so that a writer can build its output by writing at
// `position`. A stream over fixed data fails at the first access past its end and leaves
// `position` and the data as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quvo::app {

class MemoryStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MemoryStream {
 public:
  using Bytes = std::vector<std::uint8_t>;

  MemoryStream(Bytes& data, bool growable) : data_(&data), growable_(growable) {}

  Bytes& data() const { return *data_; }
  bool growable() const { return growable_; }
  std::size_t position() const { return position_; }
  void setPosition(std::size_t position) { position_ = position; }
  // True when `position` is at or beyond the end of the data.
  bool eof() const { return position_ >= data_->size(); }

  // With a value: stores it at `position` first. Then reads the byte there and advances.
  int u8(std::optional<int> value = std::nullopt);
  // With a value: stores it in the byte order asked for. Then reads it back and advances 2.
  int u16(std::optional<int> value = std::nullopt, bool littleEndian = true);
  std::uint32_t u32(bool littleEndian = true);
  int i8();
  int i16(bool littleEndian = true);
  std::int32_t i32(bool littleEndian = true);
  // A copy of the next n bytes.
  Bytes bytes(std::size_t n);
  // Stores each value little-endian at position + 2i; answers the list.
  const std::vector<std::uint16_t>& words(const std::vector<std::uint16_t>& values);
  // Advances one byte without any check.
  void skip() { ++position_; }

 private:
  void checkLength(std::size_t count);
  std::uint32_t readUnsigned(std::size_t width, bool littleEndian);

  Bytes* data_;
  bool growable_;
  std::size_t position_ = 0;
};

}  // namespace quvo::app
