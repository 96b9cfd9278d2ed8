/*
 * Keeps the set of open HID devices in step with what is plugged in, and passes input reports,
 * arrivals and departures on to listeners. A poll thread enumerates interfaces, groups them into
 * devices by a key and opens each suitable interface twice, once for writing and once for a
 * detached reader thread. A reader hands its reports to the listeners of its device; when reading
 * ends on an interface with protocol input, the device is removed and a later pass can find it
 * again. The work shares one process-wide set of locked tables, and start_registry must succeed
 * before a pass can run.
 */
#include "api/utility/utf8.h"
#include "api/hid/registry.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "api/hid/hid_error.h"
#include "api/hid/locked.h"
#include "api/log.h"
#include "api/runtime/runtime.h"
#include "api/runtime/timing.h"

namespace quvo::hid {

namespace {

using Bytes = std::vector<std::uint8_t>;

// One interface of the last enumeration.
struct EnumeratedInterface {
  std::string path;
  std::optional<std::string> serial_number;  // none: absent, or not convertible to text
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::optional<std::string> product_name;
};

// A device whose open was refused during one pass: its group key, what it is, and the HID
// library's text of its first refused open.
struct PassRefusal {
  std::string key;
  RefusedDevice device;
  std::string reason;
};
using PassRefusals = std::vector<PassRefusal>;

// The initialised HID library and the interfaces of the last enumeration.
struct HidAccess {
  const HidApi* api = nullptr;
  std::vector<EnumeratedInterface> interfaces;
};

// A subscribed connection listener. While its subscription replays the devices already present,
// changes from other threads wait, so the listener hears the replay before any later change.
class ConnectionEntry {
 public:
  explicit ConnectionEntry(ConnectionListener listener) : listener(std::move(listener)) {}

  // Called before the entry is put into the shared list, so no other thread can find it there and
  // deliver a change before the replay flag is set.
  void begin_replay() {
    std::lock_guard<std::mutex> held(mutex_);
    replaying_ = true;
    replayer_ = std::this_thread::get_id();
  }
  void end_replay() {
    {
      std::lock_guard<std::mutex> held(mutex_);
      replaying_ = false;
    }
    replayed_cv_.notify_all();
  }
  // The replaying thread itself does not wait (a listener may cause a change while it runs).
  void wait_replayed() {
    std::unique_lock<std::mutex> held(mutex_);
    if (replaying_ && replayer_ == std::this_thread::get_id()) return;
    replayed_cv_.wait(held, [&] { return !replaying_; });
  }

  const ConnectionListener listener;

 private:
  std::mutex mutex_;
  std::condition_variable replayed_cv_;
  bool replaying_ = false;
  std::thread::id replayer_;
};

using ConnectionEntries = std::vector<std::shared_ptr<ConnectionEntry>>;
using ReportListenerMap = std::map<DeviceId, std::vector<ReportListener>>;

// Where these locks nest, the order is hidapi first, then device_list, and inside device_list
// either connection_listeners or a package's state; remove_device takes serial_uuid_map inside a
// package's state. Code that nests them the other way round can deadlock. Taking device_list
// together with connection_listeners is what lets a device reach a listener either by replay or as
// a change, not by both.
struct Tables {
  rt::GuardedLock<std::optional<HidAccess>> hidapi{kPoisonedLock};
  rt::GuardedLock<std::vector<VidPidFilter>> vid_pid_list{
      kPoisonedLock, std::vector<VidPidFilter>{VidPidFilter{kDefaultVendorId, std::nullopt}}};
  // The keys are the prefixed strings of group_key_of, not bare serial numbers, so devices with an
  // empty serial number are found here too.
  rt::SharedGuardedLock<std::map<std::string, DeviceId>> serial_uuid_map{kPoisonedLock};
  rt::SharedGuardedLock<DeviceList> device_list{kPoisonedLock};
  rt::SharedGuardedLock<ConnectionEntries> connection_listeners{kPoisonedLock};
  rt::SharedGuardedLock<ReportListenerMap> report_listeners{kPoisonedLock};

  std::mutex sysfs_mutex;
  std::string sysfs_root = "/sys";

  std::mutex refused_mutex;
  std::vector<RefusedDevice> refused;
};

Tables& tables() {
  // Never destroyed: detached reader threads may use the tables while the process exits.
  static Tables* t = new Tables();
  return *t;
}

constexpr const char* kSerialLock = "Failed to acquire serial number to uuid lock";
constexpr const char* kHidapiLock = "Failed to acquire HIDAPI lock";
constexpr const char* kVidPidLock = "Failed to acquire VID_PID_LIST lock";
constexpr const char* kConnectionListLock = "Failed to acquire device connection listener lock";
constexpr const char* kReportListenerLock = "Failed to acquire report listener lock";

std::string hex2(std::uint8_t value) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 0xF]};
}

std::string thread_name() {
  std::ostringstream out;
  out << "ThreadId(" << std::this_thread::get_id() << ")";
  return out.str();
}

// The same object matches, and so do two objects with the same non-zero subscriber; with
// subscriber 0 the pointer alone decides.
bool same_listener(const ConnectionListener& a, const ConnectionListener& b) {
  if (a == b) return true;
  return a && b && a->subscriber != 0 && a->subscriber == b->subscriber;
}

// ---- Listener delivery --------------------------------------------------------------------

// A copy of the subscribed connection listeners (empty, with a log line, when the list is out of
// reach).
ConnectionEntries copy_connection_listeners() {
  // The list is copied so that listeners run without its lock held. A listener that subscribes or
  // unsubscribes during its call therefore finds that lock free.
  auto copy = shared(tables().connection_listeners, "Failed to acquire connection listeners lock",
                     [](const ConnectionEntries& entries) -> Outcome<ConnectionEntries> {
                       return entries;
                     });
  if (!copy) {
    log_message(copy.error());
    return {};
  }
  return std::move(copy).value();
}

// Calls the listeners one after the other on this thread. An exception from one is logged and the
// next still hears the change, but the end of the thread cuts the round short.
void deliver_connection_change(const ConnectionEntries& entries, DeviceId uuid, bool connected) {
  for (const auto& entry : entries) {
    entry->wait_replayed();
    try {
      entry->listener->call(uuid, connected);
    } catch (const std::exception& e) {
      log_message(std::string("Connection listener failed: ") + e.what());
    } catch (...) {
      if (rt::thread_ending()) throw;
      log_message("Connection listener failed");
    }
  }
}

// ---- Devices without serial number ----------------------------------------------------------

std::string sysfs_root() {
  std::lock_guard<std::mutex> held(tables().sysfs_mutex);
  return tables().sysfs_root;
}

// The sysfs folder of the USB device that a hidraw node belongs to.
std::optional<std::string> usb_device_of(const std::string& path) {
  static const std::string prefix = "/dev/hidraw";
  // For "/dev/hidraw3" the number is "3"; the bare prefix and names such as "/dev/hidraw3x" are
  // turned away, so nothing but digits gets into the sysfs path.
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string number = path.substr(prefix.size());
  if (!std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  namespace fs = std::filesystem;
  std::error_code ec;
  // The class entry is a symbolic link; canonical follows it to the real place in the device tree,
  // where climbing through parent folders leads to the USB device.
  fs::path node = fs::canonical(fs::path(sysfs_root()) / "class" / "hidraw" / ("hidraw" + number) / "device", ec);
  if (ec) return std::nullopt;
  // Climbs towards the root and stops at the first folder holding both busnum and devnum. Two
  // interfaces of one USB device meet in the same folder, which makes its path usable as a common
  // key.
  for (fs::path dir = node; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    if (fs::exists(dir / "busnum", ec) && fs::exists(dir / "devnum", ec)) return dir.string();
  }
  return std::nullopt;
}

// The key that groups interfaces into one device: the serial number; interfaces with an empty
// one are grouped by their USB device, or else stand alone.
std::string group_key_of(const EnumeratedInterface& iface) {
  // Needs serial_number to have a value; consider_interface turns away interfaces without one. The
  // prefixes keep the three kinds of key apart, so a serial number that looks like a path cannot
  // collide with a real path: serial "A1" gives "serial:A1".
  if (!iface.serial_number->empty()) return "serial:" + *iface.serial_number;
  if (auto usb = usb_device_of(iface.path)) return "usb:" + *usb;
  return "path:" + iface.path;
}

// ---- Reader threads -------------------------------------------------------------------------

struct ReaderState {
  DeviceId uuid = 0;
  const HidApi* api = nullptr;
  hid_device* handle = nullptr;
  std::shared_ptr<std::atomic<bool>> abort;
  std::shared_ptr<OnceGate> registered;
  std::string path;
  std::vector<std::uint8_t> input_ids;

  ReaderState() = default;
  // Takes the handle out of the source and leaves null there, so that of all the states moved
  // along the way only the last one closes it.
  ReaderState(ReaderState&& o) noexcept
      : uuid(o.uuid), api(o.api), handle(std::exchange(o.handle, nullptr)), abort(std::move(o.abort)),
        registered(std::move(o.registered)), path(std::move(o.path)), input_ids(std::move(o.input_ids)) {}
  ReaderState(const ReaderState&) = delete;
  ReaderState& operator=(const ReaderState&) = delete;
  ReaderState& operator=(ReaderState&&) = delete;
  ~ReaderState() {
    if (handle != nullptr) api->hid_close(handle);
  }
};

std::string read_error_text(const HidApi& api, hid_device* handle) {
  const wchar_t* text = api.hid_read_error != nullptr ? api.hid_read_error(handle) : api.hid_error(handle);
  return wide_to_utf8(text).value_or(std::string{});
}

// What follows the end of an interface's reading: a device that lost its protocol input leaves
// the registry (the poll finds it again when it is still there).
void reading_ended(DeviceId uuid, const std::string& ids, bool protocol_input) {
  if (protocol_input) {
    log_message("Reading thread exit " + ids + ", remove device");
    auto removed = remove_device(uuid);
    if (!removed) log_message("Failed to remove device: " + removed.error());
  } else {
    log_message("Reading thread exit " + ids + ", keep others listening");
  }
}

// Body of the detached thread of one interface. It owns its state, so the read handle is closed
// however the function is left. A failed read ends the loop, an empty one is retried, and the
// abort flag is looked at only between reads: a thread blocked in hid_read notices a removal after
// that read returns.
void device_reading_thread(ReaderState state) {
  const std::string ids = format_report_ids(state.input_ids);
  const bool protocol_input = std::any_of(state.input_ids.begin(), state.input_ids.end(), is_device_report_id);
  try {
    Bytes buffer(1024, 0);
    log_message("Reading thread running for device " + device_id_hex(state.uuid) + " " +
                debug_quoted(state.path));
    // Waits until the device is in the tables and its connection listeners have been called, so
    // that no report is delivered before the connection is announced. For a further interface of a
    // registered device the gate is normally open already.
    state.registered->wait();
    for (;;) {
      if (state.abort->load(std::memory_order_relaxed)) {
        log_message("Reading thread aborting");
        break;
      }
      const int n = state.api->hid_read(state.handle, buffer.data(), buffer.size());
      if (n > 0) {
        const auto read_at = std::chrono::steady_clock::now();
        notify_report_listeners(state.uuid, std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)),
                                read_at);
      } else if (n == 0) {
        log_message(ids + " No data read, retrying...");
        std::this_thread::sleep_for(rt::timing().reader_empty.load());
      } else {
        log_message(ids + " Failed to read report: " + read_error_text(*state.api, state.handle));
        std::this_thread::sleep_for(rt::timing().reader_failed.load());
        break;
      }
    }
    // Also reached after an abort. When remove_device set the flag, the device is already out of
    // the list, so the second removal finds nothing and answers false.
    reading_ended(state.uuid, ids, protocol_input);
  } catch (const std::exception& e) {
    log_message("Reading thread failed " + ids + ": " + e.what());
  } catch (...) {
    if (rt::thread_ending()) {
      // The host ended this thread inside a listener: its interface is read no more, as after a
      // failed read (the handle closes with the state). The removal tells the connection
      // listeners, which is no work for a thread that ends.
      std::thread([uuid = state.uuid, ids, protocol_input] { reading_ended(uuid, ids, protocol_input); }).detach();
      throw;
    }
    log_message("Reading thread failed " + ids);
  }
}

// ---- Adding interfaces ----------------------------------------------------------------------

// Reads what `identity` still lacks from `device`: a field that one interface failed to answer is
// asked again of the device's next interface, and a field answered once is kept.
void read_identity(const HidApi& api, hid_device* device, DeviceIdentity& identity) {
  if (!identity.vendor_id || !identity.product_id) {
    if (const hid_device_info* info = api.hid_get_device_info(device)) {
      identity.vendor_id = static_cast<std::uint16_t>(info->vendor_id);
      identity.product_id = static_cast<std::uint16_t>(info->product_id);
    }
  }
  if (identity.product_name) return;
  wchar_t text[256] = {};
  // Asks for 255 characters of a 256-element buffer and sets the last element itself, so the text
  // ends in a null whatever the backend wrote.
  if (api.hid_get_product_string(device, text, 255) >= 0) {
    text[255] = L'\0';
    if (auto utf8 = wide_to_utf8(text)) {
      identity.product_name = utf8->empty() ? std::optional<std::string>{} : std::optional<std::string>{std::move(*utf8)};
    }
  }
}

// Whether an open that failed with `open_errno` was refused for want of access. hidapi may lose
// the errno of its own open, so an existing node that this user may not read and write counts too.
bool access_refused(int open_errno, const std::string& path) {
  if (open_errno == EACCES || open_errno == EPERM) return true;
  // A node that has vanished is not a refusal: F_OK is tested first, so only an existing path goes
  // on to the permission test.
  if (::access(path.c_str(), F_OK) != 0) return false;
  return ::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}

// Opens an interface; when the open is refused for want of access, `refusal` takes the HID
// library's text.
hid_device* open_interface(const HidApi& api, const std::string& path, std::optional<std::string>& refusal) {
  // Cleared first, so that an errno left by earlier calls is not taken for a refusal of this open.
  errno = 0;
  hid_device* device = api.hid_open_path(path.c_str());
  const int open_errno = errno;
  if (device == nullptr && access_refused(open_errno, path)) refusal = api.error_text(nullptr);
  return device;
}

// Adds one enumerated interface to a package that the caller holds locked. `refusal` is set when
// an open of the interface was refused for want of access.
Outcome<bool> add_device(HidDevicePackage& package, PackageState& state, const EnumeratedInterface& iface,
                         const HidApi& api, std::optional<std::string>& refusal) {
  // The order matters: apart from the identity, `state` is filled in only after the reader thread
  // has started, so an earlier return leaves no report id or path behind. On those returns the
  // local write handle and reader state close what was opened. The answer is true when the
  // interface joined the package, false when it is already there or has no matching output report,
  // and a failure text otherwise.
  const std::string& path = iface.path;
  if (!utf8::error_description(std::span<const std::uint8_t>(
                                  reinterpret_cast<const std::uint8_t*>(path.data()), path.size()))
           .empty())
    return fail(std::string("Failed to get device path"));
  // Keeps a pass from opening interfaces again that the package already has, and drops one that
  // two overlapping filters listed twice.
  if (state.paths.count(path) != 0) return false;

  hid_device* write_device = open_interface(api, path, refusal);
  if (write_device == nullptr) return fail(std::string("Failed to open device (write handle)"));
  auto write_handle = std::make_shared<WriteHandle>(&api, write_device);
  if (!state.identity) state.identity.emplace();
  read_identity(api, write_device, *state.identity);

  ReaderState reader;
  reader.api = &api;
  // A second open of the same path gives the reader a handle of its own, so its blocking read does
  // not hold the lock that guards the write handle.
  reader.handle = open_interface(api, path, refusal);
  if (reader.handle == nullptr) return fail(std::string("Failed to open device (reader handle)"));

  Bytes raw(1024, 0);
  auto length = exclusive(write_handle->device(), kDeviceLock, [&](hid_device*& device) -> Outcome<int> {
    return api.get_report_descriptor(device, raw.data(), raw.size());
  });
  if (!length) return fail(length.error());
  if (length.value() < 0) return fail(std::string("Failed to get report descriptor"));

  // The backend's count is cut to the buffer size, so the span cannot run past the 1024 bytes.
  auto digest = digest_report_descriptor(
      std::span<const std::uint8_t>(raw.data(), std::min<std::size_t>(raw.size(), static_cast<std::size_t>(length.value()))));
  if (!digest) return fail(std::string(kParseReportDescriptorFailed));

  const bool qualifies = std::any_of(digest->output_reports.begin(), digest->output_reports.end(),
                                     [](const HidReportInfo& r) { return is_device_report_id(r.report_id); });
  // No path is recorded for such an interface, so the next pass opens and examines it again.
  if (!qualifies) return false;

  // 0 selects blocking reads: the reader thread then sleeps in hid_read until a report comes,
  // instead of spinning through empty results.
  if (api.hid_set_nonblocking(reader.handle, 0) < 0) return fail(std::string("Failed to set blocking mode"));

  std::vector<std::uint8_t> input_ids;
  for (const HidReportInfo& r : digest->input_reports) input_ids.push_back(r.report_id);
  log_message(debug_quoted(path) + " " + format_report_ids(input_ids) + " Set blocking mode to true");

  reader.uuid = package.uuid;
  reader.abort = package.abort;
  reader.registered = package.registered;
  reader.path = path;
  reader.input_ids = std::move(input_ids);
  try {
    // Moving the state hands the read handle to the thread. When no thread can be started, the
    // state is destroyed and its destructor closes the handle.
    std::thread(device_reading_thread, std::move(reader)).detach();
  } catch (const std::system_error&) {
    return fail(std::string("Failed to start reading thread"));
  }

  state.paths.insert(path);
  auto append = [](std::vector<HidReportInfo>& to, const std::vector<HidReportInfo>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  append(state.descriptors.input_reports, digest->input_reports);
  append(state.descriptors.output_reports, digest->output_reports);
  append(state.descriptors.feature_reports, digest->feature_reports);
  // All output reports of this interface share one write handle. If an earlier interface had the
  // same report id, the later one takes its place in both maps, while the descriptor lists above
  // keep both.
  for (const HidReportInfo& r : digest->output_reports) {
    log_message("Adding report id: " + hex2(r.report_id));
    state.devices[r.report_id] = write_handle;
    state.report_info[r.report_id] = r;
  }
  return true;
}

// The pass's handling of one interface of a device whose serial number is already known.
Outcome<void> add_to_known_device(DeviceId uuid, const EnumeratedInterface& iface, const HidApi& api) {
  return shared(tables().device_list, kDeviceListLock, [&](const DeviceList& list) -> Outcome<void> {
    auto it = list.find(uuid);
    if (it == list.end()) return fail(std::string("Device exists in serial number mapping but not in device list"));
    HidDevicePackage& package = *it->second;
    Outcome<bool> added = false;
    std::optional<std::string> refusal;  // an interface of a device that is open anyway: nothing to tell
    auto locked = exclusive(package.state, kDeviceLock, [&](PackageState& state) -> Outcome<void> {
      // The result travels through `added`, apart from the lock's own outcome: an interface that
      // fails leaves the pass running, whereas a failed lock is returned and ends it.
      added = add_device(package, state, iface, api, refusal);
      return {};
    });
    if (!locked) return locked;
    if (added && added.value()) log_message("Sub device updated");
    return {};
  });
}

// Notes a refused interface of a device not registered.
void note_refusal(PassRefusals& refusals, const std::string& key, const EnumeratedInterface& iface,
                  std::string reason) {
  // Interfaces of one key share an entry, whose reason stays that of the first refusal. A path
  // listed twice by overlapping filters is kept once.
  auto it = std::find_if(refusals.begin(), refusals.end(), [&](const PassRefusal& entry) { return entry.key == key; });
  if (it == refusals.end()) {
    refusals.push_back({key, RefusedDevice{iface.vendor_id, iface.product_id, iface.product_name, {}}, std::move(reason)});
    it = std::prev(refusals.end());
  }
  std::vector<std::string>& paths = it->device.paths;
  if (std::find(paths.begin(), paths.end(), iface.path) == paths.end()) paths.push_back(iface.path);
}

// Builds the package privately and makes it visible only when its first interface has been
// accepted. Then follow the list entry, the key mapping, the connection listeners and the opening
// of the gate, in that order; the reader waits at the gate meanwhile. An interface that fails or
// does not qualify is no error of the pass: the package is dropped and the pass goes on.
Outcome<void> add_new_device(const std::string& key, const EnumeratedInterface& iface, const HidApi& api,
                             PassRefusals& refusals) {
  DeviceId uuid = 0;
  try {
    uuid = new_device_id();
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
  auto package = std::make_shared<HidDevicePackage>(uuid, *iface.serial_number, key);
  Outcome<bool> added = false;
  std::optional<std::string> refusal;
  auto locked = exclusive(package->state, kDeviceLock, [&](PackageState& state) -> Outcome<void> {
    added = add_device(*package, state, iface, api, refusal);
    return {};
  });
  if (!locked) added = fail(locked.error());
  if (!added) {
    log_message("Failed to add device: " + added.error());
    if (refusal) note_refusal(refusals, key, iface, std::move(*refusal));
    return {};
  }
  if (!added.value()) return {};

  log_message("New device added");
  // Whoever subscribes after this point finds the device in the list; whoever subscribed before
  // is in the copy.
  ConnectionEntries listeners;
  auto inserted = exclusive(tables().device_list, kDeviceListLock, [&](DeviceList& list) -> Outcome<void> {
    list[uuid] = package;
    listeners = copy_connection_listeners();
    return {};
  });
  // The reader thread is already running and waiting. The abort flag is set before the gate opens,
  // so that it wakes up, sees the flag and leaves without reading.
  if (!inserted) {
    package->abort->store(true);
    package->registered->open();
    return inserted;
  }
  auto mapped = exclusive(tables().serial_uuid_map, kSerialLock, [&](std::map<std::string, DeviceId>& map) -> Outcome<void> {
    map[key] = uuid;
    return {};
  });
  if (!mapped) {
    // Undo the half-made registration: nobody was told about the device yet.
    exclusive(tables().device_list, kDeviceListLock, [&](DeviceList& list) -> Outcome<void> {
      list.erase(uuid);
      return {};
    });
    package->abort->store(true);
    package->registered->open();
    return mapped;
  }
  // The device list lock is free here, so a listener can look the new device up. The first report
  // cannot overtake this call, because the gate is still shut.
  deliver_connection_change(listeners, uuid, true);
  package->registered->open();
  return {};
}

Outcome<void> consider_interface(const EnumeratedInterface& iface, const HidApi& api, PassRefusals& refusals) {
  if (!iface.serial_number) {
    log_message("Device without serial number");
    return {};
  }
  const std::string key = group_key_of(iface);
  auto known = shared(tables().serial_uuid_map, kSerialLock,
                      [&](const std::map<std::string, DeviceId>& map) -> Outcome<std::optional<DeviceId>> {
                        auto it = map.find(key);
                        if (it == map.end()) return std::optional<DeviceId>{};
                        return std::optional<DeviceId>{it->second};
                      });
  if (!known) return fail(known.error());
  if (known.value()) return add_to_known_device(*known.value(), iface, api);
  return add_new_device(key, iface, api, refusals);
}

// Publishes the refusals of a whole pass: a device that registered through another interface of
// the pass is left out. A device new to the list is logged once, with the HID library's text.
void publish_refusals(PassRefusals refusals) {
  // The answers are gathered before refused_mutex is taken, so the two locks are not nested. If
  // the map's lock has failed, nothing is filtered out and all refusals are published.
  auto registered = shared(tables().serial_uuid_map, kSerialLock,
                           [&](const std::map<std::string, DeviceId>& map) -> Outcome<std::vector<bool>> {
                             std::vector<bool> known;
                             for (const PassRefusal& entry : refusals) known.push_back(map.count(entry.key) != 0);
                             return known;
                           });
  std::vector<RefusedDevice> now;
  std::vector<std::string> fresh;
  std::lock_guard<std::mutex> held(tables().refused_mutex);
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    if (registered && registered.value()[i]) continue;
    RefusedDevice& device = refusals[i].device;
    const auto& before = tables().refused;
    if (std::find(before.begin(), before.end(), device) == before.end())
      fresh.push_back("Access to " + debug_quoted(device.paths.front()) + " refused: " + refusals[i].reason);
    now.push_back(std::move(device));
  }
  tables().refused = std::move(now);
  for (const std::string& line : fresh) log_message(line);
}

// Copies what is needed out of hidapi's list, whose strings die with hid_free_enumeration. An id
// of 0 is hidapi's wildcard, used for filters without a product id. Results are appended, so
// overlapping filters give the same interface twice.
void enumerate_into(const HidApi& api, std::uint16_t vendor_id, std::uint16_t product_id,
                    std::vector<EnumeratedInterface>& out) {
  hid_device_info* list = api.hid_enumerate(vendor_id, product_id);
  for (hid_device_info* info = list; info != nullptr; info = info->next) {
    EnumeratedInterface iface;
    if (info->path != nullptr) iface.path = info->path;
    iface.serial_number = wide_to_utf8(info->serial_number);
    iface.vendor_id = info->vendor_id;
    iface.product_id = info->product_id;
    if (info->product_string != nullptr && *info->product_string != L'\0')
      iface.product_name = wide_to_utf8(info->product_string);
    out.push_back(std::move(iface));
  }
  if (list != nullptr) api.hid_free_enumeration(list);
}

// Runs one pass after another, with a pause in between. A failed pass is logged and followed by
// the next; the end of the thread is passed outwards to the handler that moves the loop to another
// thread. The filters are read afresh each time, so a change counts from the next pass.
void poll_device_list() {
  try {
    for (;;) {
      try {
        auto filters = exclusive(tables().vid_pid_list, kVidPidLock,
                                 [](std::vector<VidPidFilter>& list) -> Outcome<std::vector<VidPidFilter>> {
                                   return list;
                                 });
        if (!filters) {
          log_message(filters.error());
        } else {
          std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
          for (const VidPidFilter& f : filters.value()) pairs.emplace_back(f.vendor_id, f.product_id.value_or(0));
          auto pass = update_device_list(pairs);
          if (!pass) log_message("Failed to update device list: " + pass.error());
        }
      } catch (const std::exception& e) {
        log_message(std::string("Failed to update device list: ") + e.what());
      } catch (...) {
        if (rt::thread_ending()) throw;
      }
      std::this_thread::sleep_for(rt::timing().poll.load());
    }
  } catch (...) {
    if (!rt::thread_ending()) throw;
    // The host ended this thread (inside a connection listener, or at its pause): the poll goes
    // on on another.
    rt::Runtime::spawn_blocking(poll_device_list);
    throw;
  }
}

std::string dump_devices(const DeviceList& list) {
  std::string out = "{";
  bool first = true;
  for (const auto& [uuid, package] : list) {
    if (!first) out += ", ";
    first = false;
    out += device_id_hex(uuid) + ": HidDevicePackage { uuid: " + device_id_hex(package->uuid) +
           ", serial_number: " + debug_quoted(package->serial_number) + ", .. }";
  }
  return out + "}";
}

}  // namespace

// ---- Public types -------------------------------------------------------------------------------

ConnectionListener make_connection_listener(std::function<void(DeviceId, bool)> call, std::uintptr_t subscriber) {
  return std::make_shared<const ConnectionListenerFn>(ConnectionListenerFn{std::move(call), subscriber});
}

// Each call makes a new object, and report listeners are compared by pointer: whoever wants to
// remove one must keep the value returned here.
ReportListener make_report_listener(ReportListenerFn call) {
  return std::make_shared<const ReportListenerFn>(std::move(call));
}

void OnceGate::open() {
  {
    std::lock_guard<std::mutex> held(mutex_);
    open_ = true;
  }
  opened_cv_.notify_all();
}

void OnceGate::wait() {
  std::unique_lock<std::mutex> held(mutex_);
  opened_cv_.wait(held, [&] { return open_; });
}

WriteHandle::WriteHandle(const HidApi* api, hid_device* device) : api_(api), device_(kPoisonedLock, device) {}

// Ownership is shared by all output report ids of an interface, so the device closes when the last
// holder lets go, which can be after its removal from the registry.
WriteHandle::~WriteHandle() {
  try {
    device_.with([&](hid_device*& device) {
      if (device != nullptr) api_->hid_close(device);
      device = nullptr;
    });
  } catch (...) {
    if (rt::thread_ending()) throw;
    // A failed holder left the handle behind its lock; it stays open.
  }
}

HidDevicePackage::HidDevicePackage(DeviceId uuid, std::string serial_number, std::string group_key)
    : uuid(uuid),
      serial_number(std::move(serial_number)),
      group_key(std::move(group_key)),
      abort(std::make_shared<std::atomic<bool>>(false)),
      registered(std::make_shared<OnceGate>()),
      state(kPoisonedLock) {}

rt::SharedGuardedLock<DeviceList>& device_list_table() { return tables().device_list; }

// ---- Filters ----------------------------------------------------------------------------------

Outcome<void> set_vid_pid_filters(std::vector<VidPidFilter> filters) {
  return exclusive(tables().vid_pid_list, kVidPidLock, [&](std::vector<VidPidFilter>& list) -> Outcome<void> {
    list = std::move(filters);
    return {};
  });
}

Outcome<std::vector<VidPidFilter>> vid_pid_filters() {
  return exclusive(tables().vid_pid_list, kVidPidLock,
                   [](std::vector<VidPidFilter>& list) -> Outcome<std::vector<VidPidFilter>> { return list; });
}

// ---- Registry operations ----------------------------------------------------------------------

Outcome<void> start_registry() {
  // The access must be stored before the poll starts, since a pass without it fails with "HidApi
  // is not initialized". init_hidapi keeps its first outcome, so after a failed load a repeated
  // call fails the same way.
  const std::string& load_error = init_hidapi();
  const HidApi* api = hidapi_if_loaded();
  if (api == nullptr || api->hid_init() < 0) {
    log_message("Failed to create HidApi: " + (api != nullptr ? api->error_text(nullptr) : load_error));
    return fail(std::string("Failed to create HidApi"));
  }
  auto stored = exclusive(tables().hidapi, kHidapiLock, [&](std::optional<HidAccess>& access) -> Outcome<void> {
    access = HidAccess{api, {}};
    return {};
  });
  if (!stored) return stored;
  rt::Runtime::spawn_blocking(poll_device_list);
  return {};
}

Outcome<void> update_device_list(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& filters) {
  // The hidapi lock is held for the whole pass, including the opens and the connection listeners
  // called for new devices, so passes run one after the other.
  return exclusive(tables().hidapi, kHidapiLock, [&](std::optional<HidAccess>& access) -> Outcome<void> {
    if (!access) return fail(std::string("HidApi is not initialized"));
    access->interfaces.clear();
    for (const auto& [vendor_id, product_id] : filters) enumerate_into(*access->api, vendor_id, product_id, access->interfaces);
    PassRefusals refusals;
    for (const EnumeratedInterface& iface : access->interfaces) {
      auto done = consider_interface(iface, *access->api, refusals);
      // Stops the pass early. The refusals gathered so far are dropped, and the list published by
      // the last full pass stays in place.
      if (!done) return done;
    }
    publish_refusals(std::move(refusals));
    return {};
  });
}

// Takes the device out in two steps. Under the list lock it is erased and the listeners are
// copied; then, under the package's lock, the readers are told to stop, the key is freed for a new
// registration and the listeners hear of the loss. An unknown id answers false, so of two threads
// removing the same device only one announces it.
Outcome<bool> remove_device(DeviceId uuid) {
  const std::string thread = thread_name();
  log_message(thread + " Removing device " + device_id_hex(uuid));
  {
    auto dump = shared(tables().device_list, kDeviceListLock,
                       [](const DeviceList& list) -> Outcome<std::string> { return dump_devices(list); });
    log_message(thread + " Get device list binding " + (dump ? dump.value() : dump.error()));
  }
  PackagePtr package;
  ConnectionEntries listeners;
  auto taken = exclusive(tables().device_list, kDeviceListLock, [&](DeviceList& list) -> Outcome<bool> {
    log_message(thread + " Get device binding " + dump_devices(list));
    auto it = list.find(uuid);
    if (it == list.end()) {
      log_message("Device not found");
      return false;
    }
    package = std::move(it->second);
    list.erase(it);
    // Every listener subscribed before this change hears of it; later ones do not know the device.
    listeners = copy_connection_listeners();
    log_message(thread + " Removing device from list done");
    return true;
  });
  if (!taken || !taken.value()) return taken;

  auto done = exclusive(package->state, kDeviceLock, [&](PackageState&) -> Outcome<void> {
    package->abort->store(true, std::memory_order_relaxed);
    log_message(thread + " About reading thread done");
    auto cleaned = exclusive(tables().serial_uuid_map, kSerialLock, [&](std::map<std::string, DeviceId>& map) -> Outcome<void> {
      auto it = map.find(package->group_key);
      // The key is freed only if it still leads to this device; an entry for another id is left
      // alone. If the key stayed, a pass that met the device again would look for the removed id
      // and fail in add_to_known_device.
      if (it != map.end() && it->second == uuid) map.erase(it);
      return {};
    });
    if (!cleaned) log_message("Failed to acquire serial number to uuid lock for cleanup");
    log_message("Device removed");
    deliver_connection_change(listeners, uuid, false);
    return {};
  });
  if (!done) return fail(done.error());
  return true;
}

std::vector<RefusedDevice> refused_devices() {
  std::lock_guard<std::mutex> held(tables().refused_mutex);
  return tables().refused;
}

Outcome<std::vector<DeviceId>> list_device_uuids() {
  return shared(tables().device_list, kDeviceListLock, [](const DeviceList& list) -> Outcome<std::vector<DeviceId>> {
    std::vector<DeviceId> ids;
    for (const auto& entry : list) ids.push_back(entry.first);
    return ids;
  });
}

namespace {
thread_local std::optional<std::chrono::steady_clock::time_point> delivered_read_time;
}  // namespace

std::optional<std::chrono::steady_clock::time_point> delivered_report_read_time() { return delivered_read_time; }

void notify_report_listeners(DeviceId uuid, std::span<const std::uint8_t> report,
                             std::chrono::steady_clock::time_point read_at) {
  // A listener that delivers a report of its own on this thread sees that report's time.
  struct ReadTime {
    // Holds the outer value and restores it on the way out, exceptions included. With a report
    // read at t1 whose listener delivers another read at t2, the nested listeners see t2 and the
    // remaining outer ones t1 again.
    std::optional<std::chrono::steady_clock::time_point> before = delivered_read_time;
    ~ReadTime() { delivered_read_time = before; }
  } read_time;
  delivered_read_time = read_at;
  // The listeners are copied into a list that this thread reuses from report to report (taken
  // out while in use, so a listener that reports again on this thread gets a list of its own).
  thread_local std::vector<ReportListener> spare;
  std::vector<ReportListener> listeners = std::move(spare);
  struct GiveBack {
    std::vector<ReportListener>& list;
    ~GiveBack() {
      list.clear();  // the references go now, not with the next report
      spare = std::move(list);
    }
  } give_back{listeners};
  // Only the copying is done under the lock, so a listener may add or remove report listeners;
  // such a change counts from the next report.
  auto copied = shared(tables().report_listeners, kReportListenerLock,
                       [&](const ReportListenerMap& map) -> Outcome<void> {
                         auto it = map.find(uuid);
                         if (it != map.end()) listeners.assign(it->second.begin(), it->second.end());
                         return {};
                       });
  if (!copied) {
    log_message(copied.error());
    return;
  }
  for (const ReportListener& listener : listeners) {
    try {
      (*listener)(uuid, report);
    } catch (const std::exception& e) {
      log_message(std::string("Report listener failed: ") + e.what());
    } catch (...) {
      if (rt::thread_ending()) throw;
      log_message("Report listener failed");
    }
  }
}

Outcome<void> subscribe_connection_listener(const ConnectionListener& listener) {
  // The new entry and the list of present devices are taken under one hold of the device list
  // lock. With devices 1 and 2 present, the listener is told of both here, while a device 3 added
  // later finds the entry and is announced by deliver_connection_change, which waits for the
  // replay to end.
  auto entry = std::make_shared<ConnectionEntry>(listener);
  entry->begin_replay();
  std::vector<DeviceId> present;
  auto appended = shared(tables().device_list, kDeviceListLock, [&](const DeviceList& list) -> Outcome<void> {
    for (const auto& item : list) present.push_back(item.first);
    return exclusive(tables().connection_listeners, kConnectionListLock, [&](ConnectionEntries& entries) -> Outcome<void> {
      entries.push_back(entry);
      return {};
    });
  });
  if (!appended) {
    entry->end_replay();
    return appended;
  }
  try {
    for (DeviceId uuid : present) listener->call(uuid, true);
  } catch (...) {
    // A listener that throws during the replay is not kept: waiting threads are released, the
    // entry is taken out and the exception goes on to the subscriber.
    entry->end_replay();
    exclusive(tables().connection_listeners, kConnectionListLock, [&](ConnectionEntries& entries) -> Outcome<void> {
      entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
      return {};
    });
    throw;
  }
  entry->end_replay();
  return {};
}

Outcome<void> unsubscribe_connection_listener(const ConnectionListener& listener) {
  // Mirrors the subscription: the listener hears a disconnect for each device present when it was
  // taken out, although the devices stay. The calls go to the argument, not to the stored object,
  // which can differ when the two matched by subscriber. An unknown listener changes nothing and
  // is not called.
  std::vector<DeviceId> present;
  bool removed = false;
  auto done = shared(tables().device_list, kDeviceListLock, [&](const DeviceList& list) -> Outcome<void> {
    for (const auto& item : list) present.push_back(item.first);
    return exclusive(tables().connection_listeners, kConnectionListLock, [&](ConnectionEntries& entries) -> Outcome<void> {
      auto it = std::find_if(entries.begin(), entries.end(),
                             [&](const std::shared_ptr<ConnectionEntry>& e) { return same_listener(e->listener, listener); });
      if (it != entries.end()) {
        entries.erase(it);
        removed = true;
      }
      return {};
    });
  });
  if (!done) return done;
  if (removed) {
    for (DeviceId uuid : present) listener->call(uuid, false);
  }
  return {};
}

Outcome<void> add_report_listener_entry(DeviceId uuid, ReportListener listener) {
  return exclusive(tables().report_listeners, kReportListenerLock, [&](ReportListenerMap& map) -> Outcome<void> {
    // Neither the id nor a repeated listener is checked: a listener added twice is called twice
    // for each report.
    map[uuid].push_back(std::move(listener));
    return {};
  });
}

Outcome<void> remove_report_listener_entry(DeviceId uuid, const ReportListener& listener) {
  return exclusive(tables().report_listeners, kReportListenerLock, [&](ReportListenerMap& map) -> Outcome<void> {
    auto it = map.find(uuid);
    if (it == map.end()) return {};
    auto& list = it->second;
    // Removes one occurrence, so a listener added twice stays once. An unknown id or listener
    // counts as success.
    auto found = std::find(list.begin(), list.end(), listener);
    if (found != list.end()) list.erase(found);
    return {};
  });
}

// ---- Texts ------------------------------------------------------------------------------------

std::string format_report_ids(const std::vector<std::uint8_t>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) out += ", ";
    std::string digits = hex2(ids[i]);
    // A leading zero becomes a blank, which keeps each id two characters wide: {0x06, 0x1A} gives
    // "[ 6, 1A]".
    if (digits[0] == '0') digits[0] = ' ';
    out += digits;
  }
  return out + "]";
}

void set_sysfs_root_for_tests(std::string root) {
  std::lock_guard<std::mutex> held(tables().sysfs_mutex);
  tables().sysfs_root = root.empty() ? std::string("/sys") : std::move(root);
}

}  // namespace quvo::hid
