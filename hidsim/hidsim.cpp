// The simulated HID devices and hidapi's C API on top of them.

#include <hidapi/hidapi.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "bounded_record.h"
#include "hidsim_control.h"
#include "utf8.h"

namespace quvo::hidsim {
namespace {

using Clock = std::chrono::steady_clock;

// The bound of every record (set_record_bound).
std::atomic<std::size_t> g_record_bound{kKeepEverything};

// A written report as it is kept: its bytes up to the last one that is not zero, and its length.
// Reports are zero-padded to their size (a request in a 1024-byte report is mostly zeros): stored
// whole, a page polling the device at 60 Hz would have the simulator take fresh memory for two
// copies of each of them all the time.
struct KeptReport {
  Bytes head;
  std::size_t size = 0;

  static KeptReport of(const Bytes& report) {
    // The trailing zeros go, passed over eight at a time (a report is mostly padding).
    std::size_t end = report.size();
    for (std::uint64_t w = 0; end >= sizeof w; end -= sizeof w) {
      std::memcpy(&w, report.data() + end - sizeof w, sizeof w);
      if (w != 0) break;
    }
    while (end > 0 && report[end - 1] == 0) --end;
    return {Bytes(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(end)), report.size()};
  }
  Bytes bytes() const {
    Bytes out;
    out.reserve(size);
    out.assign(head.begin(), head.end());
    out.resize(size, 0);
    return out;
  }
};

// Each interface has a lock of its own and two condition variables: an input report wakes one of
// its readers, a write or a fault wakes only the threads waiting on that interface. Lock order: the state lock, then an
// interface lock.
struct Interface {
  DeviceId device = 0;
  InterfaceSpec spec;  // spec.path is the final path
  // Copies of the device's plug state, changed under both locks and read under either.
  std::atomic<bool> plugged{true};
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> removed{false};

  std::mutex mutex;  // everything below, and the last_error of the interface's handles
  std::condition_variable changed;      // plug state, faults, writes (written watchers, delayed writers)
  std::condition_variable input_ready;  // readers only: an input arrived (or plug state or faults changed)
  std::deque<Bytes> input;
  std::deque<KeptReport> written;  // the last ones, up to the record bound
  std::size_t written_total = 0;   // since the last clear_written, those let go included
  std::deque<Bytes> features_sent;
  std::map<std::uint8_t, Bytes> feature_answers;
  Faults faults;
  std::shared_ptr<const WriteHandler> handler;
  InterfaceStats stats;
  std::size_t written_watchers = 0;  // threads in wait_for_written
};

struct Device {
  DeviceSpec spec;
  bool plugged = true;
  // Grows at every unplug: a handle opened under an older generation is dead for good.
  std::uint64_t generation = 0;
  std::vector<std::string> paths;
  std::vector<std::shared_ptr<void>> kept;  // keep_with_device
};

struct State {
  std::mutex mutex;  // the devices, the interface table, the write record of every interface
  std::map<DeviceId, Device> devices;
  std::map<std::string, std::shared_ptr<Interface>> interfaces;
  // Every interface's writes in their order (the interface names the path).
  struct KeptWrite {
    DeviceId device = 0;
    std::shared_ptr<const Interface> iface;
    KeptReport report;
    std::size_t sequence = 0;
  };
  std::deque<KeptWrite> all_written;  // the last ones, up to the record bound
  std::size_t written_total = 0;      // the sequence number of the next write
  int failing_enumerations = 0;
  int failing_inits = 0;
  DeviceId next_device = 1;
  std::uint64_t next_path = 0;
};

State& state() {
  static State* s = new State;  // never destroyed: reader threads may outlive static destruction
  return *s;
}

using utf8::to_wide;

wchar_t* wide_copy(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  const std::wstring wide = to_wide(*text);
  auto* out = new wchar_t[wide.size() + 1];
  std::wmemcpy(out, wide.c_str(), wide.size() + 1);
  return out;
}

char* text_copy(const std::string& text) {
  auto* out = new char[text.size() + 1];
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

hid_device_info* make_info(const Device& device, const Interface& iface) {
  auto* info = new hid_device_info{};
  info->path = text_copy(iface.spec.path);
  info->vendor_id = device.spec.vendor_id;
  info->product_id = device.spec.product_id;
  info->serial_number = iface.spec.no_serial_number ? nullptr : wide_copy(device.spec.serial_number);
  info->release_number = device.spec.release_number;
  info->manufacturer_string = wide_copy(device.spec.manufacturer);
  info->product_string = wide_copy(device.spec.product);
  info->usage_page = iface.spec.usage_page;
  info->usage = iface.spec.usage;
  info->interface_number = iface.spec.interface_number;
  info->next = nullptr;
  info->bus_type = HID_API_BUS_USB;
  return info;
}

void free_info(hid_device_info* info) {
  while (info != nullptr) {
    hid_device_info* next = info->next;
    delete[] info->path;
    delete[] info->serial_number;
    delete[] info->manufacturer_string;
    delete[] info->product_string;
    delete info;
    info = next;
  }
}

thread_local std::wstring last_global_error;

void set_global_error(const wchar_t* text) { last_global_error = text; }

// Loads QUVO_HIDSIM_PROFILE once, on the first use of the C API.
void load_environment_profile() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* file = std::getenv("QUVO_HIDSIM_PROFILE");
    if (file == nullptr || *file == '\0') return;
    // Nothing in a manual run reads the records: they keep only the latest entries.
    set_record_bound(kManualRunRecord);
    try {
      load_profile(file);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hidsim: cannot load profile %s: %s\n", file, e.what());
    }
  });
}

}  // namespace
}  // namespace quvo::hidsim

// One open handle. Its interface stays reachable through `iface` even after the device was removed.
struct hid_device_ {
  std::shared_ptr<quvo::hidsim::Interface> iface;
  quvo::hidsim::DeviceId device = 0;
  std::uint64_t generation = 0;
  bool nonblocking = false;
  std::wstring last_error;
  hid_device_info* info = nullptr;
};

namespace quvo::hidsim {
namespace {

// Whether the handle's device is still plugged in under the generation it was opened in.
bool alive(const hid_device_& dev) {
  const Interface& iface = *dev.iface;
  return !iface.removed && iface.plugged && iface.generation == dev.generation;
}

// The interface's state of a plugged, removed or unplugged device; the caller holds the state
// lock and every interface's lock is taken here.
void set_plug_state(State& s, const Device& device, bool removed) {
  for (const std::string& path : device.paths) {
    Interface& iface = *s.interfaces.at(path);
    {
      std::lock_guard held(iface.mutex);
      iface.plugged = device.plugged && !removed;
      iface.generation = device.generation;
      iface.removed = removed;
      if (!iface.plugged) iface.input.clear();
    }
    iface.changed.notify_all();
    iface.input_ready.notify_all();
  }
}

void set_error(hid_device_& dev, const wchar_t* text) { dev.last_error = text; }

std::shared_ptr<Interface> find_interface(State& s, const std::string& path) {
  auto found = s.interfaces.find(path);
  return found == s.interfaces.end() ? nullptr : found->second;
}

// The interface at `path`, found under the state lock, which is released again.
std::shared_ptr<Interface> find_interface(const std::string& path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return find_interface(s, path);
}

bool interface_plugged(State& s, const Interface& iface) {
  auto found = s.devices.find(iface.device);
  return found != s.devices.end() && found->second.plugged;
}

hid_device* open_path(const char* path) {
  load_environment_profile();
  if (path == nullptr) {
    set_global_error(L"hid_open_path: no path");
    return nullptr;
  }
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto iface = find_interface(s, path);
  if (!iface || !interface_plugged(s, *iface)) {
    set_global_error(L"hid_open_path: no such device");
    return nullptr;
  }
  std::lock_guard iface_lock(iface->mutex);
  if (iface->faults.open_fails) {
    set_global_error(L"hid_open_path: failed to open device (simulated)");
    return nullptr;
  }
  const Device& device = s.devices.at(iface->device);
  if (device.spec.open_refused) {
    set_global_error(to_wide("hid_open_path: cannot open " + std::string(path) + ": Permission denied").c_str());
    errno = EACCES;
    return nullptr;
  }
  auto* dev = new hid_device_;
  dev->iface = iface;
  dev->device = iface->device;
  dev->generation = device.generation;
  dev->info = make_info(device, *iface);
  ++iface->stats.opens;
  ++iface->stats.open_handles;
  set_global_error(L"Success");
  return dev;
}

std::int64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A read that waits notes when its wait began: the steady time since the read started, and the
// thread's CPU clock then (see counted_read).
struct ReadWait {
  std::int64_t start = 0;   // steady clock at the read's start
  std::int64_t before = 0;  // steady time spent before the wait
  std::int64_t cpu = -1;    // the thread's CPU clock when the wait began; -1: no wait
};

int read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds, ReadWait* wait = nullptr) {
  if (dev == nullptr) return -1;
  Interface& iface = *dev->iface;
  std::unique_lock lock(iface.mutex);
  const auto ready = [&] { return !alive(*dev) || iface.faults.read_fails || !iface.input.empty(); };
  if (!ready() && milliseconds != 0) {
    if (wait != nullptr) {
      wait->before = steady_ns() - wait->start;
      wait->cpu = thread_cpu_ns();
    }
    ++iface.stats.blocked_readers;
    if (milliseconds < 0) {
      iface.input_ready.wait(lock, ready);
    } else {
      iface.input_ready.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    }
    --iface.stats.blocked_readers;
  }
  if (!alive(*dev)) {
    set_error(*dev, L"hid_read_timeout: device disconnected");
    return -1;
  }
  if (iface.faults.read_fails) {
    set_error(*dev, L"hid_read_timeout: read failed (simulated)");
    return -1;
  }
  if (iface.input.empty()) return 0;
  Bytes report = std::move(iface.input.front());
  iface.input.pop_front();
  const std::size_t copied = std::min(length, report.size());
  if (copied != 0 && data != nullptr) std::memcpy(data, report.data(), copied);
  return static_cast<int>(copied);
}

int write_report(hid_device* dev, const unsigned char* data, size_t length) {
  if (dev == nullptr) return -1;
  Interface& iface = *dev->iface;
  State& s = state();
  std::unique_lock all(s.mutex, std::defer_lock);  // taken before the record (lock order)
  std::unique_lock lock(iface.mutex);
  if (!alive(*dev)) {
    set_error(*dev, L"hid_write: device disconnected");
    return -1;
  }
  if (data == nullptr || length == 0) {
    set_error(*dev, L"hid_write: no data");
    return -1;
  }
  if (iface.faults.write_fails) {
    set_error(*dev, L"hid_write: write failed (simulated)");
    return -1;
  }
  if (iface.faults.write_delay.count() > 0) {
    const auto delay = iface.faults.write_delay;
    const auto released = [&] { return !alive(*dev) || iface.faults.write_delay != delay; };
    ++iface.stats.blocked_writers;
    if (delay == kBlockForever) {
      iface.changed.wait(lock, released);
    } else {
      iface.changed.wait_for(lock, delay, released);
    }
    --iface.stats.blocked_writers;
  }
  // The record goes into the interface's list and the list of every interface at once, under both
  // locks (the state lock first): a watcher woken by it finds it in written_reports too.
  lock.unlock();
  all.lock();
  lock.lock();
  if (!alive(*dev)) {
    set_error(*dev, L"hid_write: device disconnected");
    return -1;
  }
  WrittenReport record{dev->device, iface.spec.path, Bytes(data, data + length), s.written_total++};
  KeptReport kept = KeptReport::of(record.data);
  keep(iface.written, kept);
  ++iface.written_total;
  keep(s.all_written, State::KeptWrite{dev->device, dev->iface, std::move(kept), record.sequence});
  auto handler = iface.handler;
  const bool watched = iface.written_watchers != 0;
  lock.unlock();
  all.unlock();
  if (watched) iface.changed.notify_all();
  if (handler && *handler) {
    try {
      (*handler)(record);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hidsim: write handler of %s failed: %s\n", record.path.c_str(), e.what());
    }
  }
  return static_cast<int>(length);
}

int copy_string(hid_device* dev, const std::optional<std::string> DeviceSpec::*field, wchar_t* string,
                size_t maxlen) {
  if (dev == nullptr) return -1;
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::lock_guard iface_lock(dev->iface->mutex);
  if (!alive(*dev)) {
    set_error(*dev, L"device disconnected");
    return -1;
  }
  if (string == nullptr || maxlen == 0) {
    set_error(*dev, L"zero buffer or length");
    return -1;
  }
  const DeviceSpec& spec = s.devices.at(dev->device).spec;
  std::wstring text;
  const bool no_serial = field == &DeviceSpec::serial_number && dev->iface->spec.no_serial_number;
  if ((spec.*field) && !no_serial) text = to_wide(*(spec.*field));
  const std::size_t n = std::min(text.size(), maxlen - 1);
  std::wmemcpy(string, text.c_str(), n);
  string[n] = L'\0';
  return 0;
}

std::string new_path(State& s) { return "/dev/hidraw-sim/" + std::to_string(s.next_path++); }

}  // namespace

// ---- control interface ----

DeviceId add_device(const DeviceSpec& spec) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const DeviceId id = s.next_device++;
  Device device;
  device.spec = spec;
  std::vector<std::string> seen;
  for (InterfaceSpec& iface_spec : device.spec.interfaces) {
    if (iface_spec.path.empty()) iface_spec.path = new_path(s);
    if (s.interfaces.count(iface_spec.path) != 0 ||
        std::find(seen.begin(), seen.end(), iface_spec.path) != seen.end()) {
      throw std::invalid_argument("hidsim: interface path already in use: " + iface_spec.path);
    }
    seen.push_back(iface_spec.path);
  }
  for (const InterfaceSpec& iface_spec : device.spec.interfaces) {
    auto iface = std::make_shared<Interface>();
    iface->device = id;
    iface->spec = iface_spec;
    s.interfaces.emplace(iface_spec.path, iface);
    device.paths.push_back(iface_spec.path);
  }
  s.devices.emplace(id, std::move(device));
  return id;
}

void unplug(DeviceId id) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto found = s.devices.find(id);
  if (found == s.devices.end() || !found->second.plugged) return;
  found->second.plugged = false;
  ++found->second.generation;
  set_plug_state(s, found->second, false);
}

void replug(DeviceId id) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto found = s.devices.find(id);
  if (found == s.devices.end()) return;
  found->second.plugged = true;
  set_plug_state(s, found->second, false);
}

void set_open_refused(DeviceId id, bool refused) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto found = s.devices.find(id);
  if (found != s.devices.end()) found->second.spec.open_refused = refused;
}

// What remove_device and reset let go of goes after the state lock: a firmware model's end
// removes its write handler, which takes that lock.
void remove_device(DeviceId id) {
  std::vector<std::shared_ptr<void>> kept;
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto found = s.devices.find(id);
  if (found == s.devices.end()) return;
  set_plug_state(s, found->second, true);
  for (const std::string& path : found->second.paths) s.interfaces.erase(path);
  kept.swap(found->second.kept);
  s.devices.erase(found);
}

void reset() {
  std::vector<std::shared_ptr<void>> kept;
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& [id, device] : s.devices) {
    set_plug_state(s, device, true);
    for (auto& object : device.kept) kept.push_back(std::move(object));
  }
  s.devices.clear();
  s.interfaces.clear();
  s.all_written.clear();
  s.written_total = 0;
  s.failing_enumerations = 0;
  s.failing_inits = 0;
}

void keep_with_device(DeviceId id, std::shared_ptr<void> object) {
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto found = s.devices.find(id);
    if (found != s.devices.end()) {
      found->second.kept.push_back(std::move(object));
      return;
    }
  }
  // No such device: the object goes now, outside the lock.
}

void set_record_bound(std::size_t entries) { g_record_bound.store(entries, std::memory_order_relaxed); }

std::size_t record_bound() { return g_record_bound.load(std::memory_order_relaxed); }

bool is_plugged(DeviceId id) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto found = s.devices.find(id);
  return found != s.devices.end() && found->second.plugged;
}

std::vector<std::string> interface_paths(DeviceId id) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto found = s.devices.find(id);
  return found == s.devices.end() ? std::vector<std::string>{} : found->second.paths;
}

std::string interface_path(DeviceId id, std::size_t index) {
  const auto paths = interface_paths(id);
  if (index >= paths.size()) throw std::out_of_range("hidsim: no interface " + std::to_string(index));
  return paths[index];
}

bool push_input(const std::string& path, Bytes report) {
  auto iface = find_interface(path);
  if (!iface) return false;
  {
    std::lock_guard lock(iface->mutex);
    if (!iface->plugged || iface->removed) return false;
    iface->input.push_back(std::move(report));
  }
  iface->input_ready.notify_one();  // one reader takes the report
  return true;
}

bool push_inputs(const std::string& path, std::vector<Bytes> reports) {
  if (reports.empty()) return true;
  auto iface = find_interface(path);
  if (!iface) return false;
  {
    std::lock_guard lock(iface->mutex);
    if (!iface->plugged || iface->removed) return false;
    for (Bytes& report : reports) iface->input.push_back(std::move(report));
  }
  if (reports.size() == 1) {
    iface->input_ready.notify_one();
  } else {
    iface->input_ready.notify_all();  // as many readers as reports could take one each
  }
  return true;
}

std::size_t pending_input(const std::string& path) {
  auto iface = find_interface(path);
  if (!iface) return 0;
  std::lock_guard lock(iface->mutex);
  return iface->input.size();
}

std::vector<Bytes> written(const std::string& path) {
  auto iface = find_interface(path);
  if (!iface) return {};
  std::lock_guard lock(iface->mutex);
  std::vector<Bytes> out;
  out.reserve(iface->written.size());
  for (const KeptReport& r : iface->written) out.push_back(r.bytes());
  return out;
}

std::vector<WrittenReport> written_reports() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<WrittenReport> out;
  out.reserve(s.all_written.size());
  for (const State::KeptWrite& w : s.all_written)
    out.push_back({w.device, w.iface->spec.path, w.report.bytes(), w.sequence});
  return out;
}

std::size_t written_total() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.written_total;
}

void clear_written() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.all_written.clear();
  s.written_total = 0;
  for (auto& [path, iface] : s.interfaces) {
    std::lock_guard iface_lock(iface->mutex);
    iface->written.clear();
    iface->written_total = 0;
    iface->features_sent.clear();
  }
}

bool wait_for_written(const std::string& path, std::size_t count, std::chrono::milliseconds timeout) {
  auto iface = find_interface(path);
  if (!iface) return false;
  std::unique_lock lock(iface->mutex);
  ++iface->written_watchers;
  const bool reached = iface->changed.wait_for(lock, timeout, [&] { return iface->written_total >= count; });
  --iface->written_watchers;
  return reached;
}

std::vector<Bytes> feature_reports_sent(const std::string& path) {
  auto iface = find_interface(path);
  if (!iface) return {};
  std::lock_guard lock(iface->mutex);
  return {iface->features_sent.begin(), iface->features_sent.end()};
}

void set_feature_report(const std::string& path, Bytes data) {
  if (data.empty()) return;
  if (auto iface = find_interface(path)) {
    std::lock_guard lock(iface->mutex);
    iface->feature_answers[data[0]] = std::move(data);
  }
}

void set_write_handler(const std::string& path, WriteHandler handler) {
  if (auto iface = find_interface(path)) {
    auto shared = handler ? std::make_shared<const WriteHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(iface->mutex);
    iface->handler = std::move(shared);
  }
}

void set_write_handler(DeviceId id, WriteHandler handler) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto found = s.devices.find(id);
  if (found == s.devices.end()) return;
  auto shared = handler ? std::make_shared<const WriteHandler>(std::move(handler)) : nullptr;
  for (const std::string& path : found->second.paths) {
    Interface& iface = *s.interfaces.at(path);
    std::lock_guard iface_lock(iface.mutex);
    iface.handler = shared;
  }
}

void set_faults(const std::string& path, const Faults& faults) {
  auto iface = find_interface(path);
  if (!iface) return;
  {
    std::lock_guard lock(iface->mutex);
    iface->faults = faults;
  }
  iface->changed.notify_all();
  iface->input_ready.notify_all();
}

void clear_faults(const std::string& path) { set_faults(path, Faults{}); }

void fail_next_enumerations(int count) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.failing_enumerations = std::max(0, count);
}

void fail_next_inits(int count) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.failing_inits = std::max(0, count);
}

InterfaceStats stats(const std::string& path) {
  auto iface = find_interface(path);
  if (!iface) return {};
  std::lock_guard lock(iface->mutex);
  return iface->stats;
}

namespace {
std::atomic<std::int64_t> g_device_cpu_ns{0};
// Off until a benchmark asks: a run of the program does not pay for clock readings nobody reads.
std::atomic<bool> g_count_device_time{false};
}  // namespace

namespace {
// What one reading of the thread's CPU clock costs (a system call; over a microsecond on some
// virtual machines). Of the two readings around a counted call, about one reading's cost falls
// outside the interval they measure; it is the device's measuring, so it is counted as the
// device's. The least mean of a few short runs: a run that was preempted only reads more.
std::int64_t clock_read_ns() {
  static const std::int64_t cost = [] {
    constexpr int kReads = 500;
    std::int64_t least = INT64_MAX;
    for (int run = 0; run < 5; ++run) {
      const std::int64_t start = thread_cpu_ns();
      std::int64_t last = start;
      for (int i = 0; i < kReads; ++i) last = thread_cpu_ns();
      least = std::min(least, (last - start) / kReads);
    }
    return std::max<std::int64_t>(least, 0);
  }();
  return cost;
}
}  // namespace

// A call of the device whose CPU time counts into device_cpu_time(), the cost of measuring it
// included.
template <class F>
static int counted(F&& call) {
  if (!g_count_device_time.load(std::memory_order_relaxed)) return call();
  const std::int64_t overhead = clock_read_ns();
  const std::int64_t start = thread_cpu_ns();
  const int answer = call();
  g_device_cpu_ns.fetch_add(thread_cpu_ns() - start + overhead, std::memory_order_relaxed);
  return answer;
}

// A read, counted as counted() counts a call, but without its two system calls when the read
// finds a report waiting (the usual case while a reply of many segments is taken): such a read
// runs for a microsecond or so, and its steady time stands for its CPU time. A read that waits
// is measured on the thread's CPU clock from the start of the wait on, so that what the wait
// costs the thread still counts.
static int counted_read(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  if (!g_count_device_time.load(std::memory_order_relaxed)) return read_timeout(dev, data, length, milliseconds);
  ReadWait wait;
  wait.start = steady_ns();
  const int answer = read_timeout(dev, data, length, milliseconds, &wait);
  const std::int64_t spent =
      wait.cpu < 0 ? steady_ns() - wait.start : wait.before + thread_cpu_ns() - wait.cpu + clock_read_ns();
  g_device_cpu_ns.fetch_add(spent, std::memory_order_relaxed);
  return answer;
}

std::chrono::nanoseconds device_cpu_time() { return std::chrono::nanoseconds(g_device_cpu_ns.load()); }

void count_device_time(bool on) { g_count_device_time.store(on); }

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quvo::hidsim

// ---- hidapi's C API ----

using namespace quvo::hidsim;

extern "C" {

int hid_init(void) {
  load_environment_profile();
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.failing_inits > 0) {
    --s.failing_inits;
    set_global_error(L"hid_init: initialisation failed (simulated)");
    return -1;
  }
  return 0;
}

int hid_exit(void) { return 0; }

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  load_environment_profile();
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.failing_enumerations > 0) {
    --s.failing_enumerations;
    set_global_error(L"hid_enumerate: enumeration failed (simulated)");
    return nullptr;
  }
  hid_device_info* head = nullptr;
  hid_device_info** tail = &head;
  for (const auto& [id, device] : s.devices) {
    if (!device.plugged) continue;
    if (vendor_id != 0 && vendor_id != device.spec.vendor_id) continue;
    if (product_id != 0 && product_id != device.spec.product_id) continue;
    for (const std::string& path : device.paths) {
      *tail = make_info(device, *s.interfaces.at(path));
      tail = &(*tail)->next;
    }
  }
  set_global_error(head ? L"Success" : L"No HID devices found in the system.");
  return head;
}

void hid_free_enumeration(hid_device_info* devs) { free_info(devs); }

hid_device* hid_open_path(const char* path) { return open_path(path); }

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number) {
  std::string chosen;
  {
    load_environment_profile();
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& [id, device] : s.devices) {
      if (!device.plugged || device.paths.empty()) continue;
      if (vendor_id != 0 && vendor_id != device.spec.vendor_id) continue;
      if (product_id != 0 && product_id != device.spec.product_id) continue;
      if (serial_number != nullptr &&
          (!device.spec.serial_number || to_wide(*device.spec.serial_number) != serial_number)) {
        continue;
      }
      chosen = device.paths.front();
      break;
    }
  }
  if (chosen.empty()) {
    set_global_error(L"hid_open: no such device");
    return nullptr;
  }
  return open_path(chosen.c_str());
}

void hid_close(hid_device* dev) {
  if (dev == nullptr) return;
  {
    std::lock_guard lock(dev->iface->mutex);
    --dev->iface->stats.open_handles;
  }
  free_info(dev->info);
  delete dev;
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  return counted([&] { return write_report(dev, data, length); });
}

int hid_send_output_report(hid_device* dev, const unsigned char* data, size_t length) {
  return counted([&] { return write_report(dev, data, length); });
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  return counted_read(dev, data, length, milliseconds);
}

int hid_read(hid_device* dev, unsigned char* data, size_t length) {
  if (dev == nullptr) return -1;
  bool nonblocking = false;
  {
    std::lock_guard lock(dev->iface->mutex);
    nonblocking = dev->nonblocking;
  }
  return counted_read(dev, data, length, nonblocking ? 0 : -1);
}

int hid_set_nonblocking(hid_device* dev, int nonblock) {
  if (dev == nullptr) return -1;
  std::lock_guard lock(dev->iface->mutex);
  if (!alive(*dev)) {
    set_error(*dev, L"hid_set_nonblocking: device disconnected");
    return -1;
  }
  dev->nonblocking = nonblock != 0;
  return 0;
}

int hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length) {
  if (dev == nullptr) return -1;
  std::lock_guard lock(dev->iface->mutex);
  if (!alive(*dev) || data == nullptr || length == 0) {
    set_error(*dev, L"hid_send_feature_report failed");
    return -1;
  }
  keep(dev->iface->features_sent, Bytes(data, data + length));
  return static_cast<int>(length);
}

int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) {
  if (dev == nullptr) return -1;
  std::lock_guard lock(dev->iface->mutex);
  if (!alive(*dev) || data == nullptr || length == 0) {
    set_error(*dev, L"hid_get_feature_report failed");
    return -1;
  }
  auto found = dev->iface->feature_answers.find(data[0]);
  if (found == dev->iface->feature_answers.end()) {
    set_error(*dev, L"hid_get_feature_report: no such report");
    return -1;
  }
  const std::size_t copied = std::min(length, found->second.size());
  std::memcpy(data, found->second.data(), copied);
  return static_cast<int>(copied);
}

int hid_get_input_report(hid_device* dev, unsigned char*, size_t) {
  if (dev == nullptr) return -1;
  std::lock_guard lock(dev->iface->mutex);
  set_error(*dev, L"hid_get_input_report: not supported by the simulated device");
  return -1;
}

int hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return copy_string(dev, &DeviceSpec::manufacturer, string, maxlen);
}

int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return copy_string(dev, &DeviceSpec::product, string, maxlen);
}

int hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return copy_string(dev, &DeviceSpec::serial_number, string, maxlen);
}

int hid_get_indexed_string(hid_device* dev, int, wchar_t*, size_t) {
  if (dev == nullptr) return -1;
  std::lock_guard lock(dev->iface->mutex);
  set_error(*dev, L"hid_get_indexed_string: not supported by the simulated device");
  return -1;
}

hid_device_info* hid_get_device_info(hid_device* dev) { return dev ? dev->info : nullptr; }

int hid_get_report_descriptor(hid_device* dev, unsigned char* buf, size_t buf_size) {
  if (dev == nullptr) return -1;
  std::lock_guard lock(dev->iface->mutex);
  if (!alive(*dev)) {
    set_error(*dev, L"hid_get_report_descriptor: device disconnected");
    return -1;
  }
  if (dev->iface->faults.descriptor_fails) {
    set_error(*dev, L"hid_get_report_descriptor: failed (simulated)");
    return -1;
  }
  const Bytes& descriptor = dev->iface->spec.report_descriptor;
  const std::size_t copied = std::min(buf_size, descriptor.size());
  if (copied != 0) std::memcpy(buf, descriptor.data(), copied);
  return static_cast<int>(copied);
}

const wchar_t* hid_error(hid_device* dev) {
  static thread_local std::wstring answer;
  if (dev == nullptr) {
    answer = last_global_error.empty() ? L"Success" : last_global_error;
  } else {
    std::lock_guard lock(dev->iface->mutex);
    answer = dev->last_error.empty() ? L"Success" : dev->last_error;
  }
  return answer.c_str();
}

const wchar_t* hid_read_error(hid_device* dev) { return hid_error(dev); }

const hid_api_version* hid_version(void) {
  static const hid_api_version version{0, 14, 0};
  return &version;
}

const char* hid_version_str(void) { return "0.14.0"; }

}  // extern "C"
