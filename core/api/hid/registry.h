// The HID device registry: the table of connected devices, the poll that keeps it current, one
// reader thread per opened interface, and the delivery of connection changes and reports to the
// listeners.
//
// Lock order: HIDAPI, then DEVICE_LIST, then a device's lock, then a write handle's lock.
// SERIAL_UUID_MAP is released before DEVICE_LIST is taken, and taken after it only once
// DEVICE_LIST was released (or under a removed device's lock). CONNECTION_LISTENERS and
// REPORT_LISTENERS come last and are held only to copy or change a list; no listener is called
// under them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "api/hid/device_id.h"
#include "api/hid/hidapi_seam.h"
#include "api/hid/report_descriptor.h"
#include "api/runtime/guarded_lock.h"
#include "api/base/values.h"

namespace quvo::hid {

// The devices' own USB vendor id: the filter until the application hands over its list.
inline constexpr std::uint16_t kDefaultVendorId = 32905;

// The output report ids that make an interface worth opening: the device protocol (0x21, 0x22)
// and the firmware upgrade (0x02).
inline bool is_device_report_id(std::uint8_t id) { return id == 0x02 || id == 0x21 || id == 0x22; }

// A failure inside the registry: the step's failure text.
template <class T>
using Outcome = Expected<T, std::string>;

// ---- Listeners --------------------------------------------------------------------------------

// Told every arrival (id, true) and departure (id, false). The call returns once the listener is
// done with it. `subscriber` identifies the application callback behind a listener: two listener
// objects with the same non-zero subscriber stand for one subscription (0: only the object itself
// identifies the listener).
struct ConnectionListenerFn {
  std::function<void(DeviceId, bool)> call;
  std::uintptr_t subscriber = 0;
};
using ConnectionListener = std::shared_ptr<const ConnectionListenerFn>;

ConnectionListener make_connection_listener(std::function<void(DeviceId, bool)> call,
                                            std::uintptr_t subscriber = 0);

// Told every input report of a device, report id first. The bytes are valid for the call only.
// A report listener is identified by its object.
using ReportListenerFn = std::function<void(DeviceId, std::span<const std::uint8_t>)>;
using ReportListener = std::shared_ptr<const ReportListenerFn>;

ReportListener make_report_listener(ReportListenerFn call);

// ---- Filters ----------------------------------------------------------------------------------

struct VidPidFilter {
  std::uint16_t vendor_id = 0;
  std::optional<std::uint16_t> product_id;  // none: any product
  bool operator==(const VidPidFilter&) const = default;
};

// Replaces the filter list; the next poll pass enumerates by it. Fails with
// "Failed to acquire VID_PID_LIST lock".
Outcome<void> set_vid_pid_filters(std::vector<VidPidFilter> filters);
Outcome<std::vector<VidPidFilter>> vid_pid_filters();

// ---- Devices ----------------------------------------------------------------------------------

// The write handle of one interface: shared by the package's write-handle map and any writer in
// the middle of a write; closed when the last holder lets it go. Writes to one interface take
// its lock one report at a time.
class WriteHandle {
 public:
  WriteHandle(const HidApi* api, hid_device* device);
  ~WriteHandle();
  WriteHandle(const WriteHandle&) = delete;
  WriteHandle& operator=(const WriteHandle&) = delete;

  const HidApi& api() const { return *api_; }
  // The handle behind its lock ("Failed to acquire device mutex" once a holder failed).
  rt::GuardedLock<hid_device*>& device() { return device_; }

 private:
  const HidApi* api_;
  rt::GuardedLock<hid_device*> device_;
};

// What the device answered about itself when its first interface was opened: the identity
// queries answer from this and never touch a write handle (which a hung write may hold).
struct DeviceIdentity {
  Outcome<std::uint16_t> vendor_id = fail(std::string("Failed to get vendor id"));
  Outcome<std::uint16_t> product_id = fail(std::string("Failed to get product id"));
  Outcome<std::optional<std::string>> product_name = fail(std::string("Failed to get product name"));
};

// The parts of a registered device that change while it is registered (behind the device lock).
struct PackageState {
  std::optional<DeviceIdentity> identity;                          // from the first interface
  std::set<std::string> paths;                                     // interfaces added
  std::map<std::uint8_t, std::shared_ptr<WriteHandle>> devices;    // output report id -> handle
  HidReportDescriptor descriptors;                                 // every added interface's lists
  std::map<std::uint8_t, HidReportInfo> report_info;               // output report id -> info
};

// A gate that opens once and stays open.
class OnceGate {
 public:
  void open();
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable opened_cv_;
  bool open_ = false;
};

// One registered device.
struct HidDevicePackage {
  HidDevicePackage(DeviceId uuid, std::string serial_number, std::string group_key);

  const DeviceId uuid;
  const std::string serial_number;
  // Key of the device in the serial-number map: the serial number, or for interfaces without one
  // their USB device (or, failing that, their own path).
  const std::string group_key;
  const std::shared_ptr<std::atomic<bool>> abort;
  // Opened once the device's arrival was told (or its registration given up). Its readers start
  // reading only then, so that no departure can be told before the arrival.
  const std::shared_ptr<OnceGate> registered;
  rt::GuardedLock<PackageState> state;  // the device lock
};

using PackagePtr = std::shared_ptr<HidDevicePackage>;

// DEVICE_LIST: the registered devices by uuid. Take it with shared()/exclusive() of locked.h;
// a device's lock is taken only while DEVICE_LIST is held or after the device left it.
using DeviceList = std::map<DeviceId, PackagePtr>;
rt::SharedGuardedLock<DeviceList>& device_list_table();

// ---- Registry operations ----------------------------------------------------------------------

// Creates the HID access object, stores it and starts the poll. Fails with "Failed to create
// HidApi" (after logging why) or "Failed to acquire HIDAPI lock".
Outcome<void> start_registry();

// One poll pass with the given (vendor id, product id) pairs (0 matches anything).
Outcome<void> update_device_list(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& filters);

// A device of the filter list that was enumerated but whose interfaces the user may not open (the
// node's permissions refuse it). It is not registered, so nothing is ever written to it.
struct RefusedDevice {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::optional<std::string> product_name;  // as enumerated; none when the device names nothing
  std::vector<std::string> paths;           // the refused interfaces, in enumeration order
  bool operator==(const RefusedDevice&) const = default;
};

// The refused devices of the last whole poll pass, in enumeration order. A device leaves the list
// once it is unplugged or one of its interfaces opens.
std::vector<RefusedDevice> refused_devices();

// Removes the device and tells the connection listeners. True when it was registered.
Outcome<bool> remove_device(DeviceId uuid);

// The uuids of the registered devices. Fails with "Failed to acquire device list lock".
Outcome<std::vector<DeviceId>> list_device_uuids();

// Hands a report to the device's report listeners, one after the other. `read_at` is when the
// reading thread read it; the listeners find it through delivered_report_read_time().
void notify_report_listeners(DeviceId uuid, std::span<const std::uint8_t> report,
                             std::chrono::steady_clock::time_point read_at = std::chrono::steady_clock::now());

// Inside a report listener's call: when the report it is given was read from the device (the
// listeners before it, and the reports before it, may have taken a while). Nothing elsewhere.
std::optional<std::chrono::steady_clock::time_point> delivered_report_read_time();

// Subscription of connection listeners: the replay of the devices present and the append happen
// under the device list's lock, so no change falls between them; later changes reach the listener
// only after its replay. Fails with "Failed to acquire device list lock" or "Failed to acquire
// device connection listener lock". An exception of the listener during the replay leaves it
// unsubscribed and is passed on.
Outcome<void> subscribe_connection_listener(const ConnectionListener& listener);

// Removes the first subscription of the same listener (same object or same subscriber) and then
// tells it (id, false) for every registered device. Nothing is announced when nothing was
// removed. Same failure texts as subscribing.
Outcome<void> unsubscribe_connection_listener(const ConnectionListener& listener);

// Report listeners per device. Fail with "Failed to acquire report listener lock".
Outcome<void> add_report_listener_entry(DeviceId uuid, ReportListener listener);
Outcome<void> remove_report_listener_entry(DeviceId uuid, const ReportListener& listener);

// ---- Texts ------------------------------------------------------------------------------------

// "[ 2, 21]": ids in upper-case hexadecimal, padded with a blank to two characters.
std::string format_report_ids(const std::vector<std::uint8_t>& ids);

// For tests: the folder standing for /sys when interfaces without serial number are grouped by
// their USB device. Empty restores the real one.
void set_sysfs_root_for_tests(std::string root);

}  // namespace quvo::hid
