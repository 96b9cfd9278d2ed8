#pragma once

// The screen-buffer pull (command 0x25). The device answers a pull with packets of command 0x25,
// [u32 address][screen bytes], which the device's report decoder places into its screen buffer
// as they arrive. A pull does not wait for them: it answers the buffer as it stands, made exactly
// `len` bytes long, and then asks the device for the next round.

#include <cstdint>

#include "api/hid/device_id.h"
#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/report_codec/addressed.h"
#include "api/runtime/runtime.h"

namespace quvo::device {

// The longest pull: the cap of a probed addressed length (16 MiB).
inline constexpr std::uint32_t kMaxScreenPull = kMaxAddressableLength;

// `len` bytes of the screen buffer; the empty list when the device has no report decoder, or
// (with a log line, nothing allocated or sent) when `len` is above kMaxScreenPull.
rt::Task<ByteVec> pull_screen_buffer(DeviceId device, std::uint32_t len);

}  // namespace quvo::device
