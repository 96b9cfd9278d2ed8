#include "api/hid/report_output.h"

#include <memory>
#include <utility>
#include <vector>

#include "api/hid/hid_error.h"
#include "api/hid/locked.h"
#include "api/hid/registry.h"
#include "api/log.h"

namespace quvo::hid {

namespace {

constexpr const char* kDeviceListLock = "Failed to acquire device list lock";
constexpr const char* kDeviceLock = "Failed to acquire device lock";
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

  std::vector<std::uint8_t> report(data.begin(), data.end());
  report.resize(size, 0);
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
    remove_device(uuid);
    return fail(std::string("Failed to write report"));
  }
  return {};
}

// The device's first write handle, found under DEVICE_LIST and the device lock.
Outcome<std::shared_ptr<WriteHandle>> any_write_handle(DeviceId uuid) {
  return shared(device_list_table(), kDeviceListLock, [&](const DeviceList& list) -> Outcome<std::shared_ptr<WriteHandle>> {
    auto it = list.find(uuid);
    if (it == list.end()) return fail(std::string("Device not found"));
    return exclusive(it->second->state, kDeviceLock, [&](PackageState& state) -> Outcome<std::shared_ptr<WriteHandle>> {
      if (state.devices.empty()) return fail(std::string("No devices found for this UUID"));
      return state.devices.begin()->second;
    });
  });
}

// Asks hidapi one question through one of the device's write handles.
template <class T, class Ask>
HidResult<T> query(DeviceId uuid, const char* operation, Ask&& ask) {
  auto handle = any_write_handle(uuid);
  if (!handle) return fail(failure(operation, handle.error()));
  std::shared_ptr<WriteHandle> h = std::move(handle).value();
  auto answer = exclusive(h->device(), kDeviceMutex, [&](hid_device*& device) -> Outcome<T> {
    return ask(h->api(), device);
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
  return query<std::uint16_t>(uuid, "vid", [](const HidApi& api, hid_device* device) -> Outcome<std::uint16_t> {
    const hid_device_info* info = api.hid_get_device_info(device);
    if (info == nullptr) return fail(std::string("Failed to get vendor id"));
    return static_cast<std::uint16_t>(info->vendor_id);
  });
}

HidResult<std::uint16_t> hid_device_pid(DeviceId uuid) {
  return query<std::uint16_t>(uuid, "pid", [](const HidApi& api, hid_device* device) -> Outcome<std::uint16_t> {
    const hid_device_info* info = api.hid_get_device_info(device);
    if (info == nullptr) return fail(std::string("Failed to get product id"));
    return static_cast<std::uint16_t>(info->product_id);
  });
}

HidResult<std::optional<std::string>> hid_device_get_product_name(DeviceId uuid) {
  return query<std::optional<std::string>>(
      uuid, "get_product_name", [](const HidApi& api, hid_device* device) -> Outcome<std::optional<std::string>> {
        wchar_t text[256] = {};
        if (api.hid_get_product_string(device, text, 255) < 0) return fail(std::string("Failed to get product name"));
        text[255] = L'\0';
        auto utf8 = wide_to_utf8(text);
        if (!utf8) return fail(std::string("Failed to get product name"));
        if (utf8->empty()) return std::optional<std::string>{};
        return std::optional<std::string>{std::move(*utf8)};
      });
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
