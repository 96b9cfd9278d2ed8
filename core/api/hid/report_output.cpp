#include "api/hid/report_output.h"

#include <memory>
#include <utility>
#include <vector>

#include "api/hid/hid_error.h"
#include "api/hid/locked.h"
#include "api/hid/registry.h"
#include "api/log.h"
#include "api/runtime/runtime.h"

namespace quvo::hid {

namespace {

constexpr const char* kDeviceMutex = "Failed to acquire device mutex";

// Logs "<operation> failed: <debug form>" and answers the error the caller receives.
quvo::HidError failure(const char* operation, const std::string& text) {
  const std::string debug = HidError(text).debug();
  log_message(std::string(operation) + " failed: " + debug);
  return quvo::HidError{debug};
}

Outcome<void> write_report(DeviceId uuid, std::span<const std::uint8_t> data) {
  if (data.empty()) return fail(std::string("Data cannot be empty"));
  const std::uint8_t report_id = data[0];

  std::shared_ptr<WriteHandle> handle;
  std::size_t size = 0;
  auto found = shared(device_list_table(), kDeviceListLock, [&](const DeviceList& list) -> Outcome<void> {
    auto it = list.find(uuid);
    if (it == list.end()) return fail(std::string("Device not found"));
    return exclusive(it->second->state, kDeviceLock, [&](PackageState& state) -> Outcome<void> {
      auto h = state.devices.find(report_id);
      if (h == state.devices.end()) return fail(std::string("Report id not found"));
      auto info = state.report_info.find(report_id);
      if (info == state.report_info.end()) return fail(std::string("Report info not found"));
      handle = h->second;
      size = info->second.size;
      return {};
    });
  });
  if (!found) return found;
  if (data.size() > size)
    return fail("Data size too large max: " + std::to_string(size) + ", got: " + std::to_string(data.size()));

  // A report shorter than the interface's report size goes out zero-padded; one of that size
  // (what the protocol's framing makes) goes out as it is, without a copy.
  std::vector<std::uint8_t> padded;
  std::span<const std::uint8_t> report = data;
  if (data.size() < size) {
    padded.assign(data.begin(), data.end());
    padded.resize(size, 0);
    report = padded;
  }
  struct Written {
    int result;
    std::string error;
  };
  auto written = exclusive(handle->device(), kDeviceMutex, [&](hid_device*& device) -> Outcome<Written> {
    const int result = handle->api().hid_write(device, report.data(), report.size());
    return Written{result, result < 0 ? handle->api().error_text(device) : std::string{}};
  });
  if (!written) return fail(written.error());
  if (written.value().result < 0) {
    log_message("Failed to write report: " + written.value().error);
    handle.reset();
    if (rt::on_runtime_worker()) {
      // The removal tells the connection listeners, and an application's listener blocks its
      // thread until the application answers, which a thread that drives tasks must not do: the
      // removal runs on a thread of its own, and this write fails at once.
      rt::Runtime::spawn_blocking([uuid] { remove_device(uuid); });
    } else {
      remove_device(uuid);
    }
    return fail(std::string("Failed to write report"));
  }
  return {};
}

// One answer of the identity read when the device was opened, found under DEVICE_LIST and the
// device lock (neither is held by a write while it writes).
template <class T>
HidResult<T> identity_answer(DeviceId uuid, const char* operation, Outcome<T> DeviceIdentity::*field) {
  auto answer = shared(device_list_table(), kDeviceListLock, [&](const DeviceList& list) -> Outcome<T> {
    auto it = list.find(uuid);
    if (it == list.end()) return fail(std::string("Device not found"));
    return exclusive(it->second->state, kDeviceLock, [&](PackageState& state) -> Outcome<T> {
      if (!state.identity) return fail(std::string("No devices found for this UUID"));
      return (*state.identity).*field;
    });
  });
  if (!answer) return fail(failure(operation, answer.error()));
  return std::move(answer).value();
}

}  // namespace

HidResult<void> send_report(DeviceId uuid, std::span<const std::uint8_t> data) {
  auto written = write_report(uuid, data);
  if (!written) return fail(failure("send_report", written.error()));
  return {};
}

bool hid_device_available(DeviceId uuid) {
  try {
    return device_list_table().read([&](const DeviceList& list) { return list.count(uuid) != 0; });
  } catch (const rt::LockFailed& e) {
    log_message(std::string(kDeviceListLock) + ": " + e.what());
    return false;
  }
}

HidResult<std::uint16_t> hid_device_vid(DeviceId uuid) {
  return identity_answer(uuid, "vid", &DeviceIdentity::vendor_id);
}

HidResult<std::uint16_t> hid_device_pid(DeviceId uuid) {
  return identity_answer(uuid, "pid", &DeviceIdentity::product_id);
}

HidResult<std::optional<std::string>> hid_device_get_product_name(DeviceId uuid) {
  return identity_answer(uuid, "get_product_name", &DeviceIdentity::product_name);
}

HidResult<HidReportDescriptor> hid_device_get_collections(DeviceId uuid) {
  auto copy = shared(device_list_table(), kDeviceListLock, [&](const DeviceList& list) -> Outcome<HidReportDescriptor> {
    auto it = list.find(uuid);
    if (it == list.end()) return fail(std::string("Device not found"));
    return exclusive(it->second->state, kDeviceLock,
                     [](PackageState& state) -> Outcome<HidReportDescriptor> { return state.descriptors; });
  });
  if (!copy) return fail(failure("get_collections", copy.error()));
  return std::move(copy).value();
}

bool hid_device_has_report_id(DeviceId uuid, std::uint8_t report_id) {
  static const char digits[] = "0123456789ABCDEF";
  log_message(std::string("hid has_report_id ") + digits[report_id >> 4] + digits[report_id & 0xF]);
  auto answer = shared(device_list_table(), kDeviceListLock, [&](const DeviceList& list) -> Outcome<bool> {
    auto it = list.find(uuid);
    if (it == list.end()) return fail(std::string("Device not found in device list"));
    return exclusive(it->second->state, kDeviceLock,
                     [&](PackageState& state) -> Outcome<bool> { return state.report_info.count(report_id) != 0; });
  });
  if (!answer) {
    log_message("has_report_id failed: " + HidError(answer.error()).debug());
    return false;
  }
  return answer.value();
}

}  // namespace quvo::hid
