/*
 * Resolves exports of the core library through dlsym and throws LibraryLoadError when one is
 * absent. The two start-up calls use with_load_hint, which rethrows with the handle's debug text
 * and a stack trace. CoreLibWire builds its export names from the object type and caches the
 * addresses.
 */
#include "bridge/detail/core_lib_wire.h"

#include <dlfcn.h>

#include "bridge/errors.h"

namespace quvo::app {

void* look_up_symbol(const CoreLibHandle& lib, const char* name) {
  // Clears an earlier loader error, so the text read after a failure belongs to this lookup. With
  // a null module dlsym is skipped and the message carries no reason.
  dlerror();
  void* address = lib.module != nullptr ? dlsym(lib.module, name) : nullptr;
  if (address == nullptr) {
    const char* reason = dlerror();
    throw LibraryLoadError(std::string("Failed to look up symbol '") + name + "' in the core library" +
                           (reason != nullptr ? std::string(": ") + reason : std::string()));
  }
  return address;
}

namespace {

// The start-up exports add where the library came from to a lookup failure.
template <class F>
auto with_load_hint(const CoreLibHandle& lib, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const LibraryLoadError& e) {
    throw LibraryLoadError(std::string(e.what()) +
                           "\nThis often means that the core library was not loaded correctly. " + lib.debug_text +
                           "\n" + current_stack_trace());
  }
}

}  // namespace

std::int32_t CoreRuntimeBinding::get_content_hash() {
  // Only the lookup runs inside the hint; the export itself is called after it returns.
  return with_load_hint(lib_, [&] { return get_content_hash_.get(lib_); })();
}

void CoreRuntimeBinding::store_post_function(QuvoPostFn post) {
  with_load_hint(lib_, [&] { return store_post_function_.get(lib_); })(post);
}

CoreLibWire::ArcFn CoreLibWire::increment(wire::Obj type) {
  // The type's value is the array index, so it must stay below kObjCount. A throwing lookup leaves
  // the slot null and the next call tries again.
  auto& slot = increments_[static_cast<std::size_t>(type)];
  if (slot == nullptr) {
    const std::string name = "core_arc_increment_" + std::string(wire::obj_name(type));
    slot = reinterpret_cast<ArcFn>(look_up_symbol(lib_, name.c_str()));
  }
  return slot;
}

CoreLibWire::ArcFn CoreLibWire::decrement(wire::Obj type) {
  auto& slot = decrements_[static_cast<std::size_t>(type)];
  if (slot == nullptr) {
    const std::string name = "core_arc_decrement_" + std::string(wire::obj_name(type));
    slot = reinterpret_cast<ArcFn>(look_up_symbol(lib_, name.c_str()));
  }
  return slot;
}

}  // namespace quvo::app
