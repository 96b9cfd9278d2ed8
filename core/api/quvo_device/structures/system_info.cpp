/*
 * Extracts the profile count from the profile byte, throwing when that byte cannot be read.
 */
#include "api/quvo_device/structures/system_info.h"

namespace quvo::device::system_info {

std::uint8_t cfg_range(const SystemInfo& info) {
  const std::optional<std::uint8_t> b = info.bytes().read_u8(SystemInfo::kProfileByte);
  if (!b) throw FatalError(kCfgRangeMissing);
  // 0x42 yields 4.
  return static_cast<std::uint8_t>(*b >> 4);
}

}  // namespace quvo::device::system_info
