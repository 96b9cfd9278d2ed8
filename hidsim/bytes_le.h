// Little-endian 16-bit fields inside the simulated device's records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hidsim_control.h"

namespace quvo::hidsim {

inline void put16(Bytes& b, std::size_t at, int v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// 0 when the record is too short.
inline int get16(const Bytes& b, std::size_t at) { return b.size() >= at + 2 ? b[at] | (b[at + 1] << 8) : 0; }

}  // namespace quvo::hidsim
