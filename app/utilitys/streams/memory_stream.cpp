/*
 * Reads and writes integers and byte runs at a moving position in a byte buffer. Each access first
 * has checkLength() secure the whole range, which grows the buffer or throws, so a refused access
 * leaves position and data unchanged.
 */
#include "utilitys/streams/memory_stream.h"

#include <limits>

namespace quvo::app {

void MemoryStream::checkLength(std::size_t count) {
  // Compared by subtraction, because position_ + count could wrap around and pass the size check.
  if (position_ > std::numeric_limits<std::size_t>::max() - count)
    throw MemoryStreamError("Out of range and not growable");
  const std::size_t need = position_ + count;
  if (data_->size() >= need) return;
  if (!growable_) throw MemoryStreamError("Out of range and not growable");
  // A growable stream read past its end therefore yields zeros.
  data_->resize(need, 0);
}

std::uint32_t MemoryStream::readUnsigned(std::size_t width, bool littleEndian) {
  checkLength(width);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // Takes the most significant byte first: 34 12 in little-endian order is read as 12, then 34,
    // giving 0x1234.
    const std::size_t at = littleEndian ? position_ + width - 1 - i : position_ + i;
    value = (value << 8) | (*data_)[at];
  }
  position_ += width;
  return value;
}

int MemoryStream::u8(std::optional<int> value) {
  checkLength(1);
  // Writes without moving; the read below advances and returns what was stored, so u8(300) returns
  // 44.
  if (value) (*data_)[position_] = static_cast<std::uint8_t>(*value);
  return static_cast<int>(readUnsigned(1, true));
}

int MemoryStream::u16(std::optional<int> value, bool littleEndian) {
  checkLength(2);
  if (value) {
    const auto low = static_cast<std::uint8_t>(*value & 0xFF);
    const auto high = static_cast<std::uint8_t>((*value >> 8) & 0xFF);
    (*data_)[position_] = littleEndian ? low : high;
    (*data_)[position_ + 1] = littleEndian ? high : low;
  }
  return static_cast<int>(readUnsigned(2, littleEndian));
}

std::uint32_t MemoryStream::u32(bool littleEndian) { return readUnsigned(4, littleEndian); }

int MemoryStream::i8() { return static_cast<std::int8_t>(readUnsigned(1, true)); }

int MemoryStream::i16(bool littleEndian) {
  // The narrowing cast restores the sign: FE FF in little-endian order gives -2.
  return static_cast<std::int16_t>(readUnsigned(2, littleEndian));
}

std::int32_t MemoryStream::i32(bool littleEndian) {
  return static_cast<std::int32_t>(readUnsigned(4, littleEndian));
}

MemoryStream::Bytes MemoryStream::bytes(std::size_t n) {
  checkLength(n);
  Bytes out(data_->begin() + static_cast<std::ptrdiff_t>(position_),
            data_->begin() + static_cast<std::ptrdiff_t>(position_ + n));
  position_ += n;
  return out;
}

const std::vector<std::uint16_t>& MemoryStream::words(const std::vector<std::uint16_t>& values) {
  // Checked for all words at once, so a failure leaves none half-written. The words are stored low
  // byte first.
  checkLength(values.size() * 2);
  for (std::size_t i = 0; i < values.size(); ++i) {
    (*data_)[position_ + 2 * i] = static_cast<std::uint8_t>(values[i] & 0xFF);
    (*data_)[position_ + 2 * i + 1] = static_cast<std::uint8_t>(values[i] >> 8);
  }
  position_ += values.size() * 2;
  return values;
}

}  // namespace quvo::app
