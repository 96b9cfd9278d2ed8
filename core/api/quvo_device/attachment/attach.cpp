#include "api/quvo_device/attachment/attach.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "api/hid/hid_error.h"
#include "api/hid/hid_functions.h"
#include "api/hid/registry.h"
#include "api/log.h"
#include "api/quvo_device/report_codec/device_codecs.h"
#include "api/quvo_device/status/device_status.h"
#include "api/quvo_device/report_codec/report_frame.h"
#include "api/runtime/guarded_lock.h"
#include "api/runtime/timing.h"

namespace quvo::device {

namespace {

using Clock = std::chrono::steady_clock;

struct CacheEntry {
  Clock::time_point first_check;
  std::optional<bool> has_22;
  std::optional<bool> has_21;
};

using ReportIdCache = std::unordered_map<DeviceId, CacheEntry, DeviceIdHash>;

rt::GuardedLock<ReportIdCache>& report_id_cache() {
  static auto* cache = new rt::GuardedLock<ReportIdCache>("Failed to acquire REPORT_ID_CACHE lock");
  return *cache;
}

struct Listeners {
  std::mutex mutex;
  std::unordered_map<DeviceId, hid::ReportListener, DeviceIdHash> table;
};

Listeners& device_report_listeners() {
  static auto* l = new Listeners();
  return *l;
}

std::function<void(DeviceId)>& listener_added_hook() {
  static auto* hook = new std::function<void(DeviceId)>();
  return *hook;
}

// Connection changes are applied one at a time, so the later change of a device wins.
std::mutex& change_mutex() {
  static auto* m = new std::mutex();
  return *m;
}

// Runs the report-id refresh rule on the device's entry and answers its answers; the cache lock
// is held by the caller.
CacheEntry refreshed_entry(ReportIdCache& cache, DeviceId uuid) {
  auto it = cache.try_emplace(uuid, CacheEntry{Clock::now(), std::nullopt, std::nullopt}).first;
  CacheEntry& e = it->second;
  const auto age = Clock::now() - e.first_check;
  const bool fresh = age <= std::chrono::duration_cast<Clock::duration>(rt::timing().report_id_cache.load());
  if (fresh || !e.has_22 || !e.has_21) {
    const bool present = hid::hid_device_available(uuid);
    e.has_22 = hid::hid_device_has_report_id(uuid, kReportIdLong);
    e.has_21 = hid::hid_device_has_report_id(uuid, kReportIdShort);
    if (!present) {
      // Answers about an absent device are not kept: it may declare more once it is back.
      CacheEntry answers = e;
      cache.erase(it);
      return answers;
    }
  }
  return e;
}

}  // namespace

std::uint8_t quvo_device_get_report_id(DeviceId uuid) {
  return report_id_cache().with([&](ReportIdCache& cache) {
    const CacheEntry e = refreshed_entry(cache, uuid);
    return e.has_22.value_or(false) ? kReportIdLong : kReportIdShort;
  });
}

bool quvo_device_has_report_id(DeviceId uuid, std::uint8_t report_id) {
  log_message("quvo has_report_id " + hex_byte(report_id));
  if (report_id != kReportIdShort && report_id != kReportIdLong)
    return hid::hid_device_has_report_id(uuid, report_id);
  return report_id_cache().with([&](ReportIdCache& cache) {
    const CacheEntry e = refreshed_entry(cache, uuid);
    return report_id == kReportIdShort ? e.has_21.value_or(false) : e.has_22.value_or(false);
  });
}

bool quvo_device_is_hispeed(DeviceId uuid) { return quvo_device_get_report_id(uuid) == kReportIdLong; }

std::optional<std::string> quvo_device_get_product_name(DeviceId uuid) {
  auto name = hid::hid_device_get_product_name(uuid);
  if (!name) return std::nullopt;
  return std::move(name).value();
}

void clear_report_id_cache_for_tests() {
  report_id_cache().with([](ReportIdCache& cache) { cache.clear(); });
}

void set_listener_added_hook_for_tests(std::function<void(DeviceId)> hook) {
  std::lock_guard serial(change_mutex());
  listener_added_hook() = std::move(hook);
}

void report_arrived(DeviceId uuid, std::span<const std::uint8_t> report) {
  if (report.size() <= 6 || !is_quiet_command(report[6], true))
    log_report_line("Report arrived: ", report);
  DecoderPtr decoder = find_decoder(uuid);
  if (!decoder) return;  // detached a moment ago: nobody decodes it any more
  // Each reading thread joins its reports from one buffer of its own (join changes it in place
  // and keeps nothing of it).
  thread_local ByteVec copy;
  copy.assign(report.begin(), report.end());
  // Declared before the decoder's lock: a request this report completes resumes here once the
  // lock is given back.
  rt::ResumeHere resume_here;
  try {
    auto held = decoder->lock().lock(rt::ObjectLock::Mode::Write);
    const auto read_at = hid::delivered_report_read_time().value_or(std::chrono::steady_clock::now());
    if (auto error = decoder->join(copy, read_at)) log_message("Failed to join packet: " + error->text());
  } catch (const std::exception& e) {
    // The reading thread must go on whatever happens to one report.
    log_message(std::string("Failed to join packet: ") + e.what());
  }
}

namespace {

void detach_listener(DeviceId uuid) {
  auto& l = device_report_listeners();
  std::lock_guard held(l.mutex);
  auto it = l.table.find(uuid);
  if (it == l.table.end()) return;
  auto removed = hid::remove_report_listener(uuid, it->second);
  if (!removed) log_message("Failed to remove report listener: " + removed.error().debug_text());
  l.table.erase(it);
}

}  // namespace

bool on_connection_changed(DeviceId uuid, bool connected) {
  const std::string text = device_id_text(uuid);
  log_message("Device connection changed " + text + (connected ? " true" : " false"));
  std::lock_guard serial(change_mutex());
  if (connected) {
    // A repeated attach first undoes the earlier one, so reports are never delivered twice.
    detach_listener(uuid);
    insert_fresh_status(uuid);
    // Status, then decoder, then listener: the first report the listener delivers finds both.
    insert_decoder(uuid, std::make_shared<ReportDecoder>(uuid, &handle_broadcast));
    auto listener = hid::make_report_listener(
        [](DeviceId id, std::span<const std::uint8_t> report) { report_arrived(id, report); });
    log_message("Adding report listener for device " + text);
    auto added = hid::add_report_listener(uuid, listener);
    if (!added) log_message("Failed to add report listener: " + added.error().debug_text());
    if (const auto& hook = listener_added_hook()) hook(uuid);
    {
      auto& l = device_report_listeners();
      std::lock_guard held(l.mutex);
      l.table[uuid] = std::move(listener);
    }
    report_id_cache().with([&](ReportIdCache& cache) { cache.erase(uuid); });
  } else {
    detach_listener(uuid);
    // Its report ids are forgotten before it stops being active: whoever sees it inactive gets
    // the answer of an absent device.
    report_id_cache().with([&](ReportIdCache& cache) { cache.erase(uuid); });
    remove_decoder(uuid);
    remove_status(uuid);
  }
  log_message("Device connection changed done");
  return true;
}

void init_quvo_device() {
  static std::mutex m;
  static bool subscribed = false;
  std::lock_guard held(m);
  if (subscribed) {
    // Subscribing twice would handle every change twice.
    log_message("quvo_device init success");
    return;
  }
  hid::set_connection_change_body([](DeviceId uuid, bool connected) {
    log_message("on_connection_changed called from CONNECTION_CALLBACK: " + device_id_text(uuid) +
                (connected ? " true" : " false"));
    on_connection_changed(uuid, connected);
  });
  auto result = hid::sub_connection_changed(hid::connection_callback());
  if (!result) {
    log_message("quvo_device init failed: " + hid::HidError(result.error()).debug());
    return;
  }
  subscribed = true;
  log_message("quvo_device init success");
}

bool quvo_device_active_mode(DeviceId uuid) {
  if (!hid::hid_device_has_report_id(uuid, 0x21) && !hid::hid_device_has_report_id(uuid, 0x22) &&
      !hid::hid_device_has_report_id(uuid, 0x02))
    return false;
  return on_connection_changed(uuid, true);
}

bool quvo_device_passiv_mode(DeviceId uuid) {
  on_connection_changed(uuid, false);
  return true;
}

bool quvo_device_is_active_mode(DeviceId uuid) { return has_decoder(uuid); }

}  // namespace quvo::device
