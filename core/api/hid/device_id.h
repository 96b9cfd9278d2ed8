#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quvo {

// The 128-bit id of one connected device: a random version-4 UUID read as a big-endian number.
// A device keeps its id while it stays connected; a device that comes back gets a new one.
using DeviceId = unsigned __int128;

// A fresh random version-4 UUID (122 random bits from the operating system), as a number.
DeviceId new_device_id();

// Upper-case hexadecimal without leading zeros or separators ("0" for zero).
std::string device_id_hex(DeviceId id);

// The hyphenated UUID form: 8-4-4-4-12 lower-case hexadecimal digits, most significant first.
std::string device_id_text(DeviceId id);

// Hash of a device id for unordered tables keyed by device.
struct DeviceIdHash {
  std::size_t operator()(DeviceId id) const noexcept {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id) ^
                                      static_cast<std::uint64_t>(id >> 64) * 0x9E3779B97F4A7C15ull);
  }
};

}  // namespace quvo
