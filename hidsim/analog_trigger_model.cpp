/*
 * Simulates analog keys that travel, register presses and calibrate, by answering commands 0x15
 * and 0x1C of a FirmwareModel. press() and sweep() only store a motion with its start time; a
 * key's depth is computed from the clock when a request or travel() asks for it, so no thread runs
 * here. Reading travel is therefore also what detects presses and releases and produces the
 * samples of a recorded key. Reading a record moves its calibration one poll forward. Both
 * handlers and the model object share one State through a shared_ptr, guarded by its mutex.
 */
#include "analog_trigger_model.h"

#include "bytes_le.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quvo::hidsim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kRecords = 0x1C;
constexpr std::uint8_t kTravel = 0x15;
// Means all keys as the index of a record write, and no recorded key in a travel request. Key
// counts are capped at 254 so that no real key has this number.
constexpr std::uint8_t kAllKeys = 255;
constexpr std::uint8_t kRefused = 0x3F;
constexpr std::size_t kSamplesPerItem = 16;
// Caps one travel read at 1600 / 16 = 100 sample items, however long ago the previous read was.
constexpr int kMaxBacklogMs = 1600;
constexpr std::size_t kMaxValueAt = 6, kZeroPosAt = 4, kRawAt = 0, kStrokeAt = 8, kTriggerAt = 12;


// How a key moves: held at a depth, with a sweep down and up on top (repeated for the demo keys).
struct Motion {
  int held = 0;
  bool sweeping = false;
  bool loop = false;
  Clock::time_point start;
  int depth = 0;
  int ms = 1;
};

// Gives the depth at time t. A sweep is a triangle that peaks halfway: with depth 2200 and ms 900,
// 225 ms in gives 2200 * (1 - 0.5) = 1100, and 450 ms gives 2200. The held depth is a floor under
// the sweep and what remains once a single sweep is over; a looping one wraps its elapsed time
// instead.
int travel_at(const Motion& m, Clock::time_point t) {
  if (!m.sweeping || t < m.start) return m.held;
  double e = std::chrono::duration<double, std::milli>(t - m.start).count();
  if (m.loop) e = std::fmod(e, m.ms);
  if (e >= m.ms) return m.held;
  const double tri = m.depth * (1.0 - std::abs(2.0 * e / m.ms - 1.0));
  return std::max(m.held, static_cast<int>(tri));
}

}  // namespace

// The vectors hold one element per key, so callers check the index against keys first. The member
// functions take no lock themselves; the handlers call them with the mutex held, and it is not
// recursive.
struct AnalogTriggerModel::State {
  std::mutex mutex;
  FirmwareModel* fw = nullptr;
  int keys = 0;
  std::vector<Motion> motion;
  std::vector<bool> pressed;
  std::vector<int> pollsLeft;  // -1: not calibrating
  std::vector<bool> unreadable;
  Calibration outcome = Calibration::finishes;
  int polls = 3;
  // Key whose samples are being streamed; a number that is no key means none.
  int recorded = kAllKeys;
  // Time of the last sample taken, not of the last read.
  Clock::time_point sampled;
  int lastUm = 0;
  int lastState = 0;

  // The trigger level of a key, from its stored record alone (a travel read looks up one or two,
  // not a copy of every record).
  int trigger(int key) const {
    if (key < 0 || key >= keys) return 0;
    const std::optional<Bytes> record = fw->list_item(kRecords, static_cast<std::uint8_t>(key));
    return record ? get16(*record, kTriggerAt) : 0;
  }

  // A restart overwrites both values, so a key made unreadable earlier answers again if the
  // outcome has changed since. INT_MAX marks a calibration whose count is not run down.
  void startCalibration(int key) {
    pollsLeft[static_cast<std::size_t>(key)] = outcome == Calibration::never_finishes ? INT_MAX : polls;
    unreadable[static_cast<std::size_t>(key)] = outcome == Calibration::unreadable;
  }

  // The samples of the recorded key up to `now`, in items of 16, each sent only while it moved.
  void samples(Clock::time_point now, std::vector<Bytes>& out) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - sampled).count();
    // Drops the oldest part of a long gap, so the samples still end close to now.
    if (ms > kMaxBacklogMs) sampled = now - std::chrono::milliseconds(kMaxBacklogMs);
    // Only full items are built. After 40 ms there are two, sampled moves on by 32 ms, and the
    // other 8 ms count towards the next read.
    const std::size_t items = static_cast<std::size_t>(std::min<long long>(ms, kMaxBacklogMs)) / kSamplesPerItem;
    if (items == 0) return;
    const int trig = trigger(recorded);
    for (std::size_t i = 0; i < items; ++i) {
      Bytes item{0xE1, 34};
      item.reserve(3 + 2 * kSamplesPerItem);
      bool moved = false;
      for (std::size_t j = 0; j < kSamplesPerItem; ++j) {
        sampled += std::chrono::milliseconds(1);
        const int um = std::clamp(travel_at(motion[static_cast<std::size_t>(recorded)], sampled), 0, 0x0FFF);
        const int state = trig > 0 && um >= trig ? 1 : 0;
        // The low 12 bits hold the depth, bit 13 is set on the sample where the state flips, and
        // bit 14 is the state. With trigger 1200, the first sample at 1300 after an up state is
        // 0x0514 + 0x2000 + 0x4000 = 0x6514, sent as 0x14, 0x65.
        const int value = um | (state != lastState ? 1 << 13 : 0) | (state << 14);
        moved = moved || um != lastUm;
        lastUm = um;
        lastState = state;
        item.push_back(static_cast<std::uint8_t>(value & 0xFF));
        item.push_back(static_cast<std::uint8_t>(value >> 8));
      }
      item.push_back(0);
      if (moved) out.push_back(std::move(item));
    }
  }
};

namespace {

using StatePtr = std::shared_ptr<AnalogTriggerModel::State>;

// The travel read (0x15). A named type, so a later model finds the state through the handler.
struct TravelHandler {
  StatePtr state;
  std::optional<FirmwareModel::Reply> operator()(const FirmwareModel::Request& rq) const {
    const int named = rq.payload.empty() ? kAllKeys : rq.payload[0];
    const Clock::time_point now = Clock::now();
    std::vector<Bytes> broadcasts;
    FirmwareModel::Reply reply;
    {
      std::lock_guard held(state->mutex);
      reply.payload.reserve(static_cast<std::size_t>(state->keys) * (rq.index == 0 ? 1 : 2));
      for (int k = 0; k < state->keys; ++k) {
        const int um = travel_at(state->motion[static_cast<std::size_t>(k)], now);
        // Index 0 asks for one byte per key in steps of 50, so 3600 becomes 72; other indexes get
        // the full value in two bytes, low byte first.
        if (rq.index == 0) {
          reply.payload.push_back(static_cast<std::uint8_t>(std::clamp(um / 50, 0, 255)));
        } else {
          reply.payload.push_back(static_cast<std::uint8_t>(um & 0xFF));
          reply.payload.push_back(static_cast<std::uint8_t>((um >> 8) & 0xFF));
        }
        // A key at rest is up whatever its trigger level: only a key that travels looks it up.
        const bool down = um > 0 && [&] {
          const int trig = state->trigger(k);
          return trig > 0 && um >= trig;
        }();
        // Only a change since the previous travel read is announced, so a press that begins and
        // ends between two reads gives no event.
        if (down != state->pressed[static_cast<std::size_t>(k)]) {
          state->pressed[static_cast<std::size_t>(k)] = down;
          broadcasts.push_back({static_cast<std::uint8_t>(down ? 0x10 : 0x11), static_cast<std::uint8_t>(k)});
        }
      }
      // The first request naming a key only starts its sample clock; samples follow from the next
      // request for the same key. Naming no valid key, or leaving the payload empty, stops the
      // recording.
      if (named != state->recorded || named >= state->keys) {
        state->recorded = named;
        state->sampled = now;
      } else {
        state->samples(now, broadcasts);
      }
    }
    // Sent after the lock is released, since a receiver that called back into this model would
    // otherwise block on the mutex.
    for (const Bytes& b : broadcasts) state->fw->broadcast(b, rq.report_id);
    return reply;
  }
};

// The records (0x1C): live raw values, calibration and the all-keys write.
struct RecordHandler {
  StatePtr state;
  std::optional<FirmwareModel::Reply> operator()(const FirmwareModel::Request& rq) const {
    FirmwareModel& fw = *state->fw;
    std::lock_guard held(state->mutex);
    // A payload makes the request a write, an empty one a read. A write whose maximum field holds
    // kCalibrating starts a calibration.
    if (!rq.payload.empty()) {
      const bool calibrate = get16(rq.payload, kMaxValueAt) == AnalogTriggerModel::kCalibrating;
      if (rq.index == kAllKeys) {
        if (calibrate)
          for (int k = 0; k < state->keys; ++k) state->startCalibration(k);
        // Answered here with the payload echoed, so the individual records are left as they are.
        return FirmwareModel::Reply{0, rq.payload};
      }
      if (rq.index < state->keys) {
        // An ordinary write to a key abandons its running calibration.
        if (calibrate) state->startCalibration(rq.index);
        else state->pollsLeft[rq.index] = -1;
      }
      return std::nullopt;  // stored as written
    }
    if (rq.index >= state->keys) return std::nullopt;
    const std::size_t k = rq.index;
    if (state->unreadable[k]) return FirmwareModel::Reply{kRefused, {}};
    std::vector<Bytes> records = fw.list(kRecords);
    if (k >= records.size()) return std::nullopt;
    Bytes record = records[k];
    int& left = state->pollsLeft[k];
    // With polls at 3, three reads report kCalibrating and the fourth stores and returns the
    // result; with 0 the first read already does. The marker goes into the reply copy only.
    if (left > 0) {
      if (left != INT_MAX) --left;
      put16(record, kMaxValueAt, AnalogTriggerModel::kCalibrating);
    } else if (left == 0) {
      left = -1;
      put16(record, kZeroPosAt, AnalogTriggerModel::rest_raw(rq.index));
      put16(record, kMaxValueAt, AnalogTriggerModel::calibrated_max(rq.index));
      records[k] = record;
      fw.set_list(kRecords, records);
    }
    // Set after the record may have been stored, so the momentary raw value goes into the reply
    // and not into the list.
    put16(record, kRawAt, AnalogTriggerModel::rest_raw(rq.index) + travel_at(state->motion[k], Clock::now()));
    return FirmwareModel::Reply{0, record};
  }
};

}  // namespace

// Spreads the rest values over 1800 to 2199 by key: key 59 gives 1800 + 2183 % 400 = 1983, and its
// calibrated maximum is 5983.
std::uint16_t AnalogTriggerModel::rest_raw(int key) { return static_cast<std::uint16_t>(1800 + (key * 37) % 400); }
std::uint16_t AnalogTriggerModel::calibrated_max(int key) { return static_cast<std::uint16_t>(rest_raw(key) + 4000); }

Bytes AnalogTriggerModel::record(int key, const AnalogTriggerOptions& options) {
  Bytes b(kRecordBytes, 0);
  put16(b, kRawAt, rest_raw(key));
  put16(b, kZeroPosAt, rest_raw(key));
  put16(b, kMaxValueAt, options.faulty_keys && key == kUncalibratedKey ? 0 : calibrated_max(key));
  b[kStrokeAt] = options.faulty_keys && key == kStrokeZeroKey ? 0 : 80;
  put16(b, 12, 1200);  // trigger
  put16(b, 14, 1000);  // release
  put16(b, 16, 200);   // RT zone top
  put16(b, 18, 3600);  // RT zone bottom
  put16(b, 20, 300);   // RT press distance
  put16(b, 22, 400);   // RT release distance
  return b;
}

AnalogTriggerModel::AnalogTriggerModel(FirmwareModel& firmware, AnalogTriggerOptions options) {
  // A second model on the same firmware adopts the state of the first, found through the handler's
  // type. Its options are then neither checked nor applied.
  if (const FirmwareModel::Handler h = firmware.handler(kTravel)) {
    if (const auto* found = h.target<TravelHandler>()) {
      state_ = found->state;
      return;
    }
  }
  if (options.analog_keys < 0 || options.analog_keys > 254)
    throw std::invalid_argument("analog keys: \"analog_keys\" must be 0 to 254");
  if (options.calibration_polls < 0) throw std::invalid_argument("analog keys: \"calibration_polls\" must not be negative");
  state_ = std::make_shared<State>();
  state_->fw = &firmware;
  state_->polls = options.calibration_polls;
  if (!firmware.has_list(kRecords)) {
    std::vector<Bytes> records;
    for (int k = 0; k < options.analog_keys; ++k) records.push_back(record(k, options));
    firmware.set_list(kRecords, std::move(records));
  }
  // The list decides the key count, so records that were already there take precedence over
  // analog_keys.
  state_->keys = static_cast<int>(std::min<std::size_t>(firmware.list(kRecords).size(), 254));
  const auto n = static_cast<std::size_t>(state_->keys);
  state_->motion.resize(n);
  state_->pressed.resize(n, false);
  state_->pollsLeft.resize(n, -1);
  state_->unreadable.resize(n, false);
  if (options.demo_travel) {
    const auto now = Clock::now();
    const struct {
      std::size_t key;
      int depth, ms;
    } demo[] = {{0, 3600, 1400}, {59, 2200, 900}};
    for (const auto& d : demo) {
      if (d.key < n) state_->motion[d.key] = Motion{0, true, true, now, d.depth, d.ms};
    }
  }
  // The handlers hold their own reference to the state, so it outlives this object; the firmware
  // is only pointed to.
  firmware.set_handler(kTravel, TravelHandler{state_});
  firmware.set_handler(kRecords, RecordHandler{state_});
}

void AnalogTriggerModel::press(std::uint8_t key, int um) const {
  std::lock_guard held(state_->mutex);
  if (key >= state_->motion.size()) return;
  // Replaces the whole motion, which also ends a running sweep or demo loop.
  state_->motion[key] = Motion{std::max(0, um)};
}

void AnalogTriggerModel::sweep(std::uint8_t key, int depth_um, int ms) const {
  std::lock_guard held(state_->mutex);
  if (key >= state_->motion.size()) return;
  // The duration is at least 1 because travel_at divides by it. The key returns to depth 0
  // afterwards, even if it was held before.
  state_->motion[key] = Motion{0, true, false, Clock::now(), std::max(0, depth_um), std::max(1, ms)};
}

int AnalogTriggerModel::travel(std::uint8_t key) const {
  std::lock_guard held(state_->mutex);
  return key < state_->motion.size() ? travel_at(state_->motion[key], Clock::now()) : 0;
}

void AnalogTriggerModel::set_calibration(Calibration outcome, int polls) const {
  std::lock_guard held(state_->mutex);
  // Applies to calibrations started from now on; one already running keeps its count. Negative
  // polls become 0, as -1 stands for not calibrating.
  state_->outcome = outcome;
  state_->polls = std::max(0, polls);
}

}  // namespace quvo::hidsim
