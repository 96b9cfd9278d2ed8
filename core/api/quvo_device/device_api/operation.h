#pragma once

// The frame that every asynchronous device operation runs in:
//
//   Target::of(device)      the report id, asked once per operation (0x22 or 0x21)
//   bytes_of(record)        a write's payload: the record view's bytes, copied out while the
//                           caller still holds the record's lock (release it right after)
//   read / write / exchange one request through the request path; the request path writes the
//                           log line of every failure, so the operations write none of their own
//   read_list               the indexed list read, index 0 upward
//
// A reply is accepted when its status is 0, 2 or 3. A record result is a view of the whole reply
// payload over a buffer of its own (no copy, no length check), so it shares nothing with the
// record that was sent nor with any other result.
//
// Usage:
//
//   rt::Task<std::optional<GamePadCfg>> get_gamepad_cfg(DeviceId device) {
//     co_return co_await op::read<GamePadCfg>(op::Target::of(device), cmd::kGamePad, 0);
//   }
//
//   // `bytes` were copied with op::bytes_of(record) under the record's lock, which the caller
//   // released before calling: nothing is locked while the device is waited for.
//   rt::Task<std::optional<KeyInfo>> set_key_info(DeviceId device, std::uint8_t index, ByteVec bytes) {
//     co_return co_await op::write<KeyInfo>(op::Target::of(device), cmd::kKeyInfo, index, std::move(bytes));
//   }
//
//   // A command whose reply is judged by its status only:
//   std::optional<op::Reply> r = co_await op::exchange(op::Target::of(device), cmd::kSaveAll, 0, guard);
//   const bool saved = r && r->accepted();

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/hid/device_id.h"
#include "api/quvo_device/bytes/shared_bytes.h"
#include "api/quvo_device/report_codec/report_frame.h"
#include "api/quvo_device/report_codec/request.h"
#include "api/runtime/runtime.h"

namespace quvo::device::op {

// The device of one operation and the report id all its requests use.
struct Target {
  DeviceId device = 0;
  std::uint8_t report_id = kReportIdShort;

  // Asks quvo_device_get_report_id once (it never fails: 0x21 for an unknown device).
  static Target of(DeviceId device);
};

// What came back for one request.
struct Reply {
  std::uint8_t status = 0;
  ByteVec payload;

  bool accepted() const { return is_success_status(status); }
};

// The bytes of a record's view (exactly its range of the shared buffer). A view that runs past
// its buffer's end throws FatalError, which fails the call.
template <class T>
ByteVec bytes_of(const T& record) {
  if constexpr (std::is_same_v<T, RwBytes>) return record.into_vec();
  else return record.bytes().into_vec();
}

// A reply payload as a record of type T: the payload's own buffer, offset 0, whole length.
template <class T>
T record_of(ByteVec payload) {
  return T(RwBytes::from_vec(std::move(payload)));
}

// (Targets are taken by value: a task may outlive the expression that made its arguments.)

// One plain request (echo 0x13) with the given payload bytes, empty for a read. Nothing when no
// reply came; the status is left to the caller.
rt::Task<std::optional<Reply>> exchange(Target target, std::uint8_t cmd, std::uint8_t index,
                                        ByteVec payload = {});

// The accepted reply's payload, or nothing.
rt::Task<std::optional<ByteVec>> checked(Target target, std::uint8_t cmd, std::uint8_t index,
                                         ByteVec payload = {});

// A record read: empty payload, the accepted reply as a record.
template <class T>
rt::Task<std::optional<T>> read(Target target, std::uint8_t cmd, std::uint8_t index) {
  auto payload = co_await checked(target, cmd, index);
  if (!payload) co_return std::nullopt;
  co_return std::optional<T>(record_of<T>(std::move(*payload)));
}

// A record write: the copied bytes as payload, the accepted reply as a new record.
template <class T>
rt::Task<std::optional<T>> write(Target target, std::uint8_t cmd, std::uint8_t index, ByteVec bytes) {
  auto payload = co_await checked(target, cmd, index, std::move(bytes));
  if (!payload) co_return std::nullopt;
  co_return std::optional<T>(record_of<T>(std::move(*payload)));
}

// The indexed list read of one command (index 0 upward, see request_all_index): one record per
// accepted index, in index order. Never fails; an empty list when index 0 gives nothing.
template <class T>
rt::Task<std::vector<T>> read_list(Target target, std::uint8_t cmd) {
  co_return co_await request_all_index<T>(target.device, target.report_id, cmd);
}

}  // namespace quvo::device::op
