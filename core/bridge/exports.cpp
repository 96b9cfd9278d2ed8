// The C exports of the function bridge. None lets an exception pass: a failure that reaches an
// export's boundary ends the process. The end of the calling thread (pthread_exit, pthread_cancel)
// unwinds through them to the host, as through any C function.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "api/runtime/thread_end.h"
#include "bridge/dispatch.h"
#include "bridge/host.h"
#include "bridge/pools.h"
#include "quvo/boundary.h"

namespace {

using namespace quvo::bridge;

constexpr const char* kUnreachable = "internal error: entered unreachable code";

// Runs the body of an export and turns an escaping exception into a process end whose message
// begins with the export's name. The callable returns nothing, so exports with a result let their
// lambda fill a local variable and return it afterwards.
template <class F>
void at_boundary(const char* where, F&& fn) {
  try {
    fn();
  } catch (...) {
    // Thread cancellation and pthread_exit may unwind as an exception that catch (...) also sees.
    // It must be rethrown: swallowing it, or reporting it as a failure, would end the whole
    // process instead of one thread.
    if (quvo::rt::thread_ending()) throw;
    fatal(std::string(where) + ": " + current_exception_text());
  }
}

// Looks up the row before any argument is read. An unbound id, or a row of the other kind, ends
// the process: a pooled row has no sync pointer, so its id is refused by core_dispatch_sync.
const DispatchEntry& entry_or_die(int32_t func_id, bool sync) {
  const DispatchEntry* entry = find_entry(func_id);
  const bool fits = entry != nullptr && (sync ? entry->sync != nullptr : entry->posted != nullptr);
  if (!fits) fatal(kUnreachable);
  return *entry;
}

// Zero-fills a new vector; the usual argument vectors of up to 16 bytes without a call.
void clear_vector(uint8_t* vec, std::size_t len) {
  constexpr std::uint64_t zero = 0;
  if (len > 16) {
    std::memset(vec, 0, len);
  } else if (len >= 8) {
    // Two fixed-size stores cover every length from 8 to 16, because they may overlap: for 11
    // bytes they clear 0 to 7 and 3 to 10. The next branch does the same with 4-byte stores, so 6
    // bytes are cleared as 0 to 3 and 2 to 5.
    std::memcpy(vec, &zero, 8);
    std::memcpy(vec + len - 8, &zero, 8);
  } else if (len >= 4) {
    std::memcpy(vec, &zero, 4);
    std::memcpy(vec + len - 4, &zero, 4);
  } else {
    for (std::size_t k = 0; k < len; ++k) vec[k] = 0;
  }
}

void free_zero_copy(void* peer_record, std::size_t width) {
  release_zero_copy(static_cast<ZeroCopyPeer*>(peer_record), width);
}

}  // namespace

extern "C" {

SyncResult core_dispatch_sync(int32_t func_id, uint8_t* vec, int32_t vec_len, int32_t data_len) {
  const DispatchEntry& entry = entry_or_die(func_id, true);
  SyncResult result{};
  at_boundary("core_dispatch_sync", [&] {
    // Called for its effect only: the handler must exist before the row's body runs.
    bridge_handler();
    result = entry.sync(vec, vec_len, data_len);
  });
  return result;
}

void core_dispatch_primary(int32_t func_id, int64_t reply_port, uint8_t* vec, int32_t vec_len, int32_t data_len) {
  const DispatchEntry& entry = entry_or_die(func_id, false);
  at_boundary("core_dispatch_primary", [&] {
    bridge_handler();
    entry.posted(reply_port, vec, vec_len, data_len);
  });
}

// The length must be the one the reply came with, since free_vector goes by it when it keeps a
// small vector for reuse.
void core_free_sync_result(SyncResult result) { free_vector(result.ptr, result.len); }

void core_free_sync_message(void*) {
  // No function of this library answers in host-message form: there is nothing to free.
}

void core_callback_deliver_output(int32_t call_id, uint8_t* vec, int32_t vec_len, int32_t data_len) {
  at_boundary("core_callback_deliver_output", [&] {
    CallbackOutput output(vec, vec_len, data_len);
    bridge_handler().callbacks.deliver(call_id, std::move(output));
  });
}

uint8_t* core_vec_u8_new(int32_t len) {
  if (len < 0) fatal("core_vec_u8_new: negative length");
  // The placeholder is not malloc storage, so it must never reach free or realloc directly;
  // free_vector and core_vec_u8_resize both allow for it.
  if (len == 0) return empty_vector_placeholder();
  // Cleared here rather than by calloc: a small vector comes from the thread's cache of freed
  // ones (or malloc's per-thread cache, which calloc skips).
  uint8_t* vec = new_vector(static_cast<std::size_t>(len));
  if (vec == nullptr) fatal("core_vec_u8_new: out of memory");
  clear_vector(vec, static_cast<std::size_t>(len));
  return vec;
}

// Consumes the old pointer, as realloc may move the bytes; the host must go on with the returned
// one only. Bytes up to the smaller of the two lengths are kept.
uint8_t* core_vec_u8_resize(uint8_t* vec, int32_t old_len, int32_t new_len) {
  if (old_len < 0 || new_len < 0) fatal("core_vec_u8_resize: negative length");
  if (new_len == 0) {
    free_vector(vec, old_len);
    return empty_vector_placeholder();
  }
  // An empty vector may be the placeholder, which realloc must not see. With a null pointer
  // realloc simply allocates.
  uint8_t* old = old_len == 0 ? nullptr : vec;
  auto* resized = static_cast<uint8_t*>(std::realloc(old, static_cast<std::size_t>(new_len)));
  if (resized == nullptr) fatal("core_vec_u8_resize: out of memory");
  // Only the added tail is cleared: growing from 4 to 10 bytes zeroes bytes 4 to 9. Shrinking
  // clears nothing.
  if (new_len > old_len) std::memset(resized + old_len, 0, static_cast<std::size_t>(new_len - old_len));
  return resized;
}

void core_vec_u8_free(uint8_t* vec, int32_t len) { free_vector(vec, len); }

void core_store_post_function(QuvoPostFn post) { store_post_function(post); }

intptr_t core_init_host_api(const QuvoHostApi* api) { return init_host_api(api); }

// Each call adds one registration before it hands out the callback, which is the same function
// every time.
void (*core_create_shutdown_callback(void))(void*) {
  add_shutdown_registration();
  return &shutdown_callback;
}

int32_t core_get_content_hash(void) { return interface_hash(); }

uintptr_t core_host_object_encode(void* object, int64_t handler_port) {
  uintptr_t handle = 0;
  at_boundary("core_host_object_encode", [&] { handle = HostObject::encode(object, handler_port)->address(); });
  return handle;
}

// A handle that HostObject::find does not know ends the process, so the host never gets null as a
// sign of a stale handle.
void* core_host_object_decode(uintptr_t host_object) {
  void* object = nullptr;
  at_boundary("core_host_object_decode", [&] {
    HostObject* found = HostObject::find(host_object);
    if (found == nullptr) fatal("core_host_object_decode: unknown host object");
    object = found->decode();
  });
  return object;
}

void core_host_object_drop(uintptr_t handle_box) {
  at_boundary("core_host_object_drop", [&] { drop_host_handle_box(handle_box); });
}

// The handle is passed to the type's pool as a plain number and is not dereferenced here. An
// exception from the pool ends the process under the export's full name, built from the type's
// name.
#define QUVO_DEFINE_ARC_EXPORTS(Name)                                                               \
  void core_arc_increment_##Name(const void* handle) {                                              \
    at_boundary("core_arc_increment_" #Name,                                                        \
                [&] { pool(Obj::Name).lend(reinterpret_cast<std::uintptr_t>(handle)); });            \
  }                                                                                                 \
  void core_arc_decrement_##Name(const void* handle) {                                              \
    at_boundary("core_arc_decrement_" #Name,                                                        \
                [&] { pool(Obj::Name).decrement(reinterpret_cast<std::uintptr_t>(handle)); });       \
  }
QUVO_OPAQUE_TYPES(QUVO_DEFINE_ARC_EXPORTS)
#undef QUVO_DEFINE_ARC_EXPORTS

// Four bodies by element width; the storage of every vector the library hands over is malloc'd.
void core_free_zero_copy_buffer_i8(void*, void* peer) { free_zero_copy(peer, 1); }
void core_free_zero_copy_buffer_u8(void*, void* peer) { free_zero_copy(peer, 1); }
void core_free_zero_copy_buffer_i16(void*, void* peer) { free_zero_copy(peer, 2); }
void core_free_zero_copy_buffer_u16(void*, void* peer) { free_zero_copy(peer, 2); }
void core_free_zero_copy_buffer_i32(void*, void* peer) { free_zero_copy(peer, 4); }
void core_free_zero_copy_buffer_u32(void*, void* peer) { free_zero_copy(peer, 4); }
// Widths are in bytes, so a float shares the 4 of the 32-bit integers. The first argument is
// ignored; the release works from the peer record alone.
void core_free_zero_copy_buffer_f32(void*, void* peer) { free_zero_copy(peer, 4); }
void core_free_zero_copy_buffer_i64(void*, void* peer) { free_zero_copy(peer, 8); }
void core_free_zero_copy_buffer_u64(void*, void* peer) { free_zero_copy(peer, 8); }
void core_free_zero_copy_buffer_f64(void*, void* peer) { free_zero_copy(peer, 8); }

}  // extern "C"
