#include "bridge/dispatch.h"

#include <mutex>

#include "bridge/host.h"

namespace quvo::bridge {

namespace {
// Constant-initialised, so the registrations of every row file may run in any order.
constinit DispatchEntry g_entries[wire::kMaxFunctionId + 1] = {};
}  // namespace

void register_entry(int id, const DispatchEntry& entry) {
  if (id < 1 || id > wire::kMaxFunctionId) fatal("function id out of range: " + std::to_string(id));
  if (g_entries[id].canon != nullptr) fatal("function id bound twice: " + std::to_string(id));
  g_entries[id] = entry;
}

const DispatchEntry* find_entry(int id) {
  if (id < 1 || id > wire::kMaxFunctionId) return nullptr;
  const DispatchEntry& entry = g_entries[id];
  return entry.canon != nullptr ? &entry : nullptr;
}

BridgeHandler& bridge_handler() {
  // Never destroyed: its threads live until the process ends.
  static BridgeHandler* handler = new BridgeHandler{rt::Runtime::instance(), {}};
  return *handler;
}

}  // namespace quvo::bridge
