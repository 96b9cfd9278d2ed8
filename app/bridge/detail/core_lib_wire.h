// The opened core library and its exports, each looked up by name on its first use.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "quvo/boundary.h"
#include "quvo/wire.h"

namespace quvo::app {

// The opened library file and how it was found (for lookup failures).
struct CoreLibHandle {
  void* module = nullptr;
  std::string debug_text;
};

// Looks a symbol up; throws LibraryLoadError naming it when it is absent.
void* look_up_symbol(const CoreLibHandle& lib, const char* name);

// One export: its address, filled on first use and kept.
template <class Fn>
class BoundExport {
 public:
  explicit BoundExport(const char* name) : name_(name) {}
  Fn get(const CoreLibHandle& lib) {
    if (fn_ == nullptr) fn_ = reinterpret_cast<Fn>(look_up_symbol(lib, name_));
    return fn_;
  }
  const char* name() const { return name_; }

 private:
  const char* name_;
  Fn fn_ = nullptr;
};

// The run-time exports of the bridge.
class CoreRuntimeBinding {
 public:
  explicit CoreRuntimeBinding(CoreLibHandle lib) : lib_(std::move(lib)) {}

  const CoreLibHandle& library() const { return lib_; }

  // The first two exports used at start-up: a missing one gets the extended lookup text.
  std::int32_t get_content_hash();
  void store_post_function(QuvoPostFn post);

  std::intptr_t init_host_api(const QuvoHostApi* api) { return init_host_api_.get(lib_)(api); }
  void (*create_shutdown_callback())(void*) { return create_shutdown_callback_.get(lib_)(); }
  SyncResult dispatch_sync(std::int32_t id, std::uint8_t* vec, std::int32_t cap, std::int32_t len) {
    return dispatch_sync_.get(lib_)(id, vec, cap, len);
  }
  void dispatch_primary(std::int32_t id, std::int64_t port, std::uint8_t* vec, std::int32_t cap, std::int32_t len) {
    dispatch_primary_.get(lib_)(id, port, vec, cap, len);
  }
  void free_sync_result(SyncResult result) { free_sync_result_.get(lib_)(result); }
  std::uint8_t* vec_u8_new(std::int32_t len) { return vec_u8_new_.get(lib_)(len); }
  std::uint8_t* vec_u8_resize(std::uint8_t* vec, std::int32_t old_len, std::int32_t new_len) {
    return vec_u8_resize_.get(lib_)(vec, old_len, new_len);
  }
  // Gives back an argument vector whose encoding failed before it was handed over.
  void vec_u8_free(std::uint8_t* vec, std::int32_t len) { vec_u8_free_.get(lib_)(vec, len); }
  void callback_deliver_output(std::int32_t call_id, std::uint8_t* vec, std::int32_t cap, std::int32_t len) {
    callback_deliver_output_.get(lib_)(call_id, vec, cap, len);
  }
  std::uintptr_t host_object_encode(void* object, std::int64_t port) {
    return host_object_encode_.get(lib_)(object, port);
  }
  void* host_object_decode(std::uintptr_t handle) { return host_object_decode_.get(lib_)(handle); }
  void host_object_drop(std::uintptr_t box) { host_object_drop_.get(lib_)(box); }

 private:
  CoreLibHandle lib_;
  BoundExport<std::int32_t (*)()> get_content_hash_{"core_get_content_hash"};
  BoundExport<void (*)(QuvoPostFn)> store_post_function_{"core_store_post_function"};
  BoundExport<std::intptr_t (*)(const QuvoHostApi*)> init_host_api_{"core_init_host_api"};
  BoundExport<void (*(*)())(void*)> create_shutdown_callback_{"core_create_shutdown_callback"};
  BoundExport<SyncResult (*)(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t)> dispatch_sync_{
      "core_dispatch_sync"};
  BoundExport<void (*)(std::int32_t, std::int64_t, std::uint8_t*, std::int32_t, std::int32_t)> dispatch_primary_{
      "core_dispatch_primary"};
  BoundExport<void (*)(SyncResult)> free_sync_result_{"core_free_sync_result"};
  BoundExport<std::uint8_t* (*)(std::int32_t)> vec_u8_new_{"core_vec_u8_new"};
  BoundExport<std::uint8_t* (*)(std::uint8_t*, std::int32_t, std::int32_t)> vec_u8_resize_{"core_vec_u8_resize"};
  BoundExport<void (*)(std::uint8_t*, std::int32_t)> vec_u8_free_{"core_vec_u8_free"};
  BoundExport<void (*)(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t)> callback_deliver_output_{
      "core_callback_deliver_output"};
  BoundExport<std::uintptr_t (*)(void*, std::int64_t)> host_object_encode_{"core_host_object_encode"};
  BoundExport<void* (*)(std::uintptr_t)> host_object_decode_{"core_host_object_decode"};
  BoundExport<void (*)(std::uintptr_t)> host_object_drop_{"core_host_object_drop"};
};

// The reference-count exports of the opaque types: core_arc_increment_<T>, core_arc_decrement_<T>.
class CoreLibWire {
 public:
  using ArcFn = void (*)(const void*);
  explicit CoreLibWire(CoreLibHandle lib) : lib_(std::move(lib)) {}

  ArcFn increment(wire::Obj type);
  ArcFn decrement(wire::Obj type);

 private:
  CoreLibHandle lib_;
  std::array<ArcFn, wire::kObjCount> increments_{};
  std::array<ArcFn, wire::kObjCount> decrements_{};
};

}  // namespace quvo::app
