// Dispatch of function ids: the table of bound rows, the process-wide bridge handler and the
// call information of one call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/callbacks.h"
#include "quvo/boundary.h"
#include "quvo/wire.h"

namespace quvo::bridge {

enum class CallMode : std::uint8_t { Posted = 0, Sync = 1 };

struct CallInfo {
  std::optional<std::int64_t> reply_port;
  std::string_view debug_name;
  CallMode mode;
};

using SyncEntry = SyncResult (*)(std::uint8_t* vec, std::int32_t vec_len, std::int32_t data_len);
using PostedEntry = void (*)(std::int64_t port, std::uint8_t* vec, std::int32_t vec_len, std::int32_t data_len);
using CanonFn = void (*)(std::string& out);

// One bound row.
struct DispatchEntry {
  SyncEntry sync = nullptr;      // synchronous rows
  PostedEntry posted = nullptr;  // pooled and asynchronous rows
  CanonFn canon = nullptr;       // the row's canonical text
  wire::Exec mode = wire::Exec::Sync;
  std::string_view name;
};

// Binds a row (at load time, from the static registrations of the row files). Binding one id
// twice ends the process.
void register_entry(int id, const DispatchEntry& entry);
// The bound row of an id, or nullptr.
const DispatchEntry* find_entry(int id);

// The process-wide bridge handler: the runtime (with its worker pool) and the callback registry.
// Created once, by the first call of a dispatcher or of core_callback_deliver_output.
struct BridgeHandler {
  rt::Runtime& runtime;
  CallbackRegistry callbacks;
};
BridgeHandler& bridge_handler();

// The interface hash of the declared rows (computed at compile time).
std::int32_t interface_hash();

}  // namespace quvo::bridge
