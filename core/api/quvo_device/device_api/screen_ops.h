#pragma once

// The screen-buffer pull (command 0x25). The device answers a pull with packets of command 0x25,
// [u32 address][screen bytes], which the device's report decoder places into its screen buffer
// as they arrive. A pull does not wait for them: it answers the buffer as it stands, made exactly
// `len` bytes long, and then asks the device for the next round.

#include <cstdint>
#include <memory>
#include <utility>

#include "api/hid/device_id.h"
#include "api/quvo_device/bytes/reusable_buffer.h"
#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/report_codec/addressed.h"
#include "api/runtime/runtime.h"

namespace quvo::device {

// The longest pull: the cap of a probed addressed length (16 MiB).
inline constexpr std::uint32_t kMaxScreenPull = kMaxAddressableLength;

// `len` bytes of the screen buffer; the empty list when the device has no report decoder, or
// (with a log line, nothing allocated or sent) when `len` is above kMaxScreenPull.
rt::Task<ByteVec> pull_screen_buffer(DeviceId device, std::uint32_t len);

// The same pull, its copy written into the device's reusable reply buffer after `prefix` bytes
// left free for the caller (the reply's own header), so that repeated pulls write into one
// block of memory. `storage` is null when the device has no decoder or len is refused (then the
// result is the empty list); when the buffer is still lent out (an earlier reply not yet given
// back) the copy is in `copy` instead.
struct ScreenPull {
  std::shared_ptr<ReusableBuffer> home;  // storage goes back there
  std::uint8_t* storage = nullptr;       // prefix + len bytes, lent from home
  std::size_t len = 0;
  ByteVec copy;  // used when storage is null

  ScreenPull() = default;
  ScreenPull(ScreenPull&& o) noexcept
      : home(std::move(o.home)), storage(std::exchange(o.storage, nullptr)), len(o.len), copy(std::move(o.copy)) {}
  ScreenPull& operator=(ScreenPull&& o) noexcept {
    if (this != &o) {
      if (storage != nullptr && home) home->give_back();
      home = std::move(o.home);
      storage = std::exchange(o.storage, nullptr);
      len = o.len;
      copy = std::move(o.copy);
    }
    return *this;
  }
  ScreenPull(const ScreenPull&) = delete;
  // Storage that nobody took over goes back home.
  ~ScreenPull() {
    if (storage != nullptr && home) home->give_back();
  }
  // The lent storage for whoever hands it on; it must then be given back through `home`.
  std::uint8_t* take_storage() { return std::exchange(storage, nullptr); }
};
rt::Task<ScreenPull> pull_screen_buffer_reusing(DeviceId device, std::uint32_t len, std::size_t prefix);

}  // namespace quvo::device
