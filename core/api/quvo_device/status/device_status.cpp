/*
 * Keeps the latest known status of each device and updates it from the broadcasts the device
 * sends. handle_broadcast finds the device's entry, lets apply_broadcast change it item by item,
 * copies the result and hands the copy to the subscribed callback once the locks are released.
 * Statuses and callbacks live in two separate process-wide maps, so subscribing creates no status
 * and removing a status leaves the callback in place. A status must be inserted before broadcasts
 * for its device have an effect. Where both status locks are needed, the map's is taken before the
 * entry's.
 */
#include "api/utility/utf8.h"
#include "api/quvo_device/status/device_status.h"

#include <mutex>
#include <unordered_map>

#include "api/log.h"
#include "api/base/values.h"
#include "api/quvo_device/report_codec/report_frame.h"
#include "api/quvo_device/structures/broadcast.h"

namespace quvo::device {

namespace {

// One device's status with its own lock. The functions here reach it through the map and hold the
// map's lock as well while they use it.
struct Entry {
  std::mutex mutex;
  DeviceStatus status;
};

struct StatusMap {
  std::mutex mutex;
  std::unordered_map<DeviceId, std::shared_ptr<Entry>, DeviceIdHash> entries;
};

// Callbacks are held by shared_ptr so that handle_broadcast can take a reference under the lock
// and make the call after releasing it.
struct CallbackMap {
  std::mutex mutex;
  std::unordered_map<DeviceId, std::shared_ptr<StatusCallback>, DeviceIdHash> callbacks;
};

// Process-wide and never destroyed (reader threads may still deliver broadcasts at exit).
StatusMap& status_map() {
  static StatusMap* map = new StatusMap();
  return *map;
}

CallbackMap& callback_map() {
  static CallbackMap* map = new CallbackMap();
  return *map;
}

// "[E1, 21, 00, ...]" with at least two hexadecimal digits per number.
std::string levels_item_text(const RwBytes& item) {
  auto bytes = item.vec(0, item.len());
  return hex_list(bytes ? *bytes : ByteVec{});
}

// "RwBytes { bytes: ..., offset: 00, len: 2A }": numbers of the debug text in hexadecimal.
std::string hex_debug(const RwBytes& view) {
  auto h = [](std::uint64_t v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s;
    // The do-while writes a digit even for zero, which the padding below turns into "00"; 42 gives
    // "2A" and 300 gives "12C".
    do {
      s.insert(s.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v);
    if (s.size() < 2) s.insert(s.begin(), '0');
    return s;
  };
  std::string s = "RwBytes { bytes: Mutex { is_locked: ";
  s += view.shared()->is_locked() ? "true" : "false";
  s += ", has_waiters: ";
  s += view.shared()->has_waiters() ? "true" : "false";
  s += " }, offset: " + h(view.offset()) + ", len: " + h(view.len()) + " }";
  return s;
}

// Writes one batch of samples into the ring at levels_index. The caller must hold the status lock
// and pass at least 2 * kLevelsBatch bytes, since the size is not checked here.
void store_batch(DeviceStatus& st, const ByteVec& data) {
  std::array<std::uint16_t, kLevelsBatch> samples;
  bool near_zero = true;
  for (std::size_t i = 0; i < kLevelsBatch; ++i) {
    samples[i] = static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    // The top two bits are ignored for this test but stay in the stored sample: 0x8005 is compared
    // as 5.
    if ((samples[i] & 0x3FFF) >= kNearZeroLimit) near_zero = false;
  }
  // After kNearZeroBatches near-zero batches in a row, further ones are dropped without touching
  // the ring or the refreshed flag. This also stops the counter from growing. The first batch with
  // a larger sample is stored and resets it to zero.
  if (near_zero && st.levels_zeros >= kNearZeroBatches) return;
  // Gives the ring its full size before the first write; the indexing below relies on it.
  if (st.levels.size() != kLevelsRing) st.levels.resize(kLevelsRing, 0);
  const std::uint64_t at = st.levels_index % kLevelsRing;
  for (std::size_t j = 0; j < kLevelsBatch; ++j) st.levels[(at + j) % kLevelsRing] = samples[j];
  st.levels_index = (at + kLevelsBatch) % kLevelsRing;
  st.levels_refreshed = true;
  st.levels_zeros = near_zero ? static_cast<std::uint16_t>(st.levels_zeros + 1) : 0;
}

void device_text(bool error, const ByteVec& data) {
  if (data.empty()) return;
  // An empty description means the bytes are valid UTF-8 and can be logged as text; otherwise they
  // are logged as decimal numbers along with the error.
  const std::string err = utf8::error_description(data);
  const char* kind = error ? "Device msg err" : "Device msg log";
  if (err.empty()) {
    log_message(std::string(kind) + ": " + std::string(data.begin(), data.end()));
  } else {
    log_message(std::string(kind) + " (invalid UTF-8): " + dec_list(data) + ", error: " + err);
  }
}

}  // namespace

DeviceStatus DeviceStatus_new() { return DeviceStatus{}; }

// Applies the items in order, so a later item overrides an earlier one for the same field. A bad
// item is logged and skipped, and the rest still take effect. No lock is taken here: for a shared
// status the caller must hold it.
void apply_broadcast(DeviceStatus& st, const RwBytes& payload) {
  const BroadCast broadcast(payload);
  for (const BroadCastData& item : broadcast::split(broadcast)) {
    const auto type = item.bytes().u8(0);
    if (!type) continue;
    // Extracted on demand, so items of an unknown type are passed over without reading their data.
    auto data = [&]() { return broadcast::item_data(item, std::nullopt); };
    switch (*type) {
      case 0x01: {
        auto d = data();
        if (!d || d->empty()) {
          log_message("Bad led broadcast data");
          break;
        }
        // Flips the lowest bit of led: 1 becomes 0 and 0 becomes 1. An unset led becomes 1.
        if ((*d)[0] == 0x15)
          st.led = st.led ? static_cast<std::uint8_t>(*st.led ^ 1) : std::uint8_t{1};
        else
          log_message("Unknown sys cmd: " + hex_byte((*d)[0]));
        break;
      }
      // These types share one rule: the first data byte is the value, and an item without data is
      // logged under its own wording.
      case 0x02:
      case 0x03:
      case 0x04:
      case 0x05:
      case 0x10:
      case 0x11:
      case 0x19: {
        auto d = data();
        if (!d || d->empty()) {
          static constexpr const char* kBad[] = {
              "Bad led broadcast data", "Bad fn layer broadcast data", "Bad cpu load broadcast data",
              "Bad profile broadcast data"};
          // Types 0x02 to 0x05 index the table from 0 to 3; the other types of this group lie
          // outside it and are named one by one.
          if (*type <= 0x05) log_message(kBad[*type - 2]);
          else if (*type == 0x10) log_message("Bad key press broadcast data");
          else if (*type == 0x11) log_message("Bad key release broadcast data");
          else log_message("Bad hall key reload broadcast data");
          break;
        }
        const std::uint8_t v = (*d)[0];
        switch (*type) {
          case 0x02: st.led = v; break;
          case 0x03: st.fn_layer = v; break;
          case 0x04: st.cpu_usage = v; break;
          case 0x05: st.profile = v; break;
          case 0x10: st.key_status[v] = true; break;
          case 0x11: st.key_status[v] = false; break;
          // A counter of reload events, not a flag; the data byte is required but its value is
          // unused. After 255 it wraps to 0.
          default: st.hall_key_reload = static_cast<std::uint8_t>(st.hall_key_reload + 1); break;
        }
        break;
      }
      case 0xE1: {
        auto d = data();
        if (!d) {
          log_message("Bad levels broadcast data " + hex_debug(payload) + " " +
                      levels_item_text(item.bytes()));
          break;
        }
        const auto len = broadcast::item_len(item);
        // The size test on the data is what makes the unchecked indexing in store_batch valid, so
        // it must stay even though the item length is tested too.
        if (!len || (*len != 34 && *len != 35) || d->size() < 2 * kLevelsBatch) {
          log_message("Bad levels data length: " +
                      (len ? "Some(" + std::to_string(*len) + ")" : std::string("None")));
          break;
        }
        store_batch(st, *d);
        break;
      }
      case 0xFE:
      case 0xFF: {
        auto d = data();
        if (!d) {
          log_message(*type == 0xFE ? "Bad err msg broadcast data" : "Bad log msg broadcast data");
          break;
        }
        device_text(*type == 0xFE, *d);
        break;
      }
      default: break;
    }
  }
}

// A broadcast for a device without an entry is logged and dropped, and its callback is not called.
void handle_broadcast(DeviceId uuid, const RwBytes& payload) {
  DeviceStatus copy;
  {
    auto& map = status_map();
    std::lock_guard map_held(map.mutex);
    auto it = map.entries.find(uuid);
    if (it == map.entries.end()) {
      log_message("No status found for device " + u128_to_string(uuid));
      return;
    }
    std::lock_guard entry_held(it->second->mutex);
    apply_broadcast(it->second->status, payload);
    // Copied under the lock so that the callback sees one consistent state, whatever later
    // broadcasts change.
    copy = it->second->status;
  }
  // Taking a reference keeps the callback alive through the call even if it is unsubscribed
  // meanwhile. A call already under way can therefore outlast unsubscribe_status. With no lock
  // held, the callback may use the functions of this file.
  std::shared_ptr<StatusCallback> callback;
  {
    auto& cbs = callback_map();
    std::lock_guard held(cbs.mutex);
    auto it = cbs.callbacks.find(uuid);
    if (it != cbs.callbacks.end()) callback = it->second;
  }
  if (callback && *callback) {
    try {
      (*callback)(std::move(copy));
    } catch (const std::exception& e) {
      log_message(std::string("Device status callback failed: ") + e.what());
    }
  }
}

// Returns a copy, or a default status for an unknown device, so callers cannot tell the two apart
// here; has_status can. The refreshed flag is left as it is.
DeviceStatus quvo_device_get_status(DeviceId uuid) {
  auto& map = status_map();
  std::lock_guard map_held(map.mutex);
  auto it = map.entries.find(uuid);
  if (it == map.entries.end()) return DeviceStatus_new();
  std::lock_guard entry_held(it->second->mutex);
  return it->second->status;
}

// Reads and clears the flag under one lock, so no batch stored in between is lost. After one
// stored batch, the first call answers true and the next false.
bool quvo_device_levels_updated(DeviceId uuid) {
  auto& map = status_map();
  std::lock_guard map_held(map.mutex);
  auto it = map.entries.find(uuid);
  if (it == map.entries.end()) return false;
  std::lock_guard entry_held(it->second->mutex);
  const bool was = it->second->status.levels_refreshed;
  it->second->status.levels_refreshed = false;
  return was;
}

void insert_fresh_status(DeviceId uuid) {
  auto& map = status_map();
  std::lock_guard held(map.mutex);
  // Replaces an existing entry, so its levels, key states and counters start over.
  map.entries[uuid] = std::make_shared<Entry>();
}

void remove_status(DeviceId uuid) {
  auto& map = status_map();
  std::lock_guard held(map.mutex);
  map.entries.erase(uuid);
}

bool has_status(DeviceId uuid) {
  auto& map = status_map();
  std::lock_guard held(map.mutex);
  return map.entries.count(uuid) != 0;
}

// Runs fn on the stored status itself while both locks are held. fn must not call functions here
// that lock the status map, as std::mutex is not recursive. False means that there was no entry
// and fn did not run.
bool with_live_status(DeviceId uuid, const std::function<void(DeviceStatus&)>& fn) {
  auto& map = status_map();
  std::lock_guard map_held(map.mutex);
  auto it = map.entries.find(uuid);
  if (it == map.entries.end()) return false;
  std::lock_guard entry_held(it->second->mutex);
  fn(it->second->status);
  return true;
}

void subscribe_status(DeviceId uuid, std::shared_ptr<StatusCallback> callback) {
  std::shared_ptr<StatusCallback> old;
  {
    auto& cbs = callback_map();
    std::lock_guard held(cbs.mutex);
    // Creates an empty slot for a device without a callback; `old` is then null.
    auto& slot = cbs.callbacks[uuid];
    old = std::move(slot);
    slot = std::move(callback);
  }
  // `old` is released here, outside the lock.
}

void unsubscribe_status(DeviceId uuid) {
  // Declared outside the locked block, so a callback whose last reference this is gets destroyed
  // after the lock is released.
  std::shared_ptr<StatusCallback> old;
  {
    auto& cbs = callback_map();
    std::lock_guard held(cbs.mutex);
    auto it = cbs.callbacks.find(uuid);
    if (it == cbs.callbacks.end()) return;
    old = std::move(it->second);
    cbs.callbacks.erase(it);
  }
}

}  // namespace quvo::device
