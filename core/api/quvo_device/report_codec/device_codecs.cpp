/*
 * One process-wide table, guarded by a single mutex, maps each device id to its shared decoder, so
 * threads may attach, look up and detach concurrently.
 */
#include "api/quvo_device/report_codec/device_codecs.h"

#include <mutex>
#include <unordered_map>

namespace quvo::device {

namespace {

struct Codecs {
  std::mutex mutex;
  std::unordered_map<DeviceId, DecoderPtr, DeviceIdHash> table;
};

// Never destroyed: reader threads may still look decoders up while the process exits.
Codecs& codecs() {
  static Codecs* c = new Codecs();
  return *c;
}

}  // namespace

DecoderPtr find_decoder(DeviceId uuid) {
  auto& c = codecs();
  std::lock_guard held(c.mutex);
  auto it = c.table.find(uuid);
  return it == c.table.end() ? nullptr : it->second;
}

DecoderPtr insert_decoder(DeviceId uuid, DecoderPtr decoder) {
  DecoderPtr old;
  {
    auto& c = codecs();
    std::lock_guard held(c.mutex);
    // A device not in the table yet gets an empty entry here, so `old` stays null.
    auto& slot = c.table[uuid];
    old = std::move(slot);
    slot = std::move(decoder);
  }
  return old;
}

DecoderPtr remove_decoder(DeviceId uuid) {
  // Outlives the locked block, so the table's mutex is already free when the caller drops what may
  // be the last reference.
  DecoderPtr old;
  {
    auto& c = codecs();
    std::lock_guard held(c.mutex);
    auto it = c.table.find(uuid);
    if (it == c.table.end()) return nullptr;
    old = std::move(it->second);
    c.table.erase(it);
  }
  return old;
}

bool has_decoder(DeviceId uuid) { return find_decoder(uuid) != nullptr; }

}  // namespace quvo::device
