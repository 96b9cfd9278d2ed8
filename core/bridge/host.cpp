/*
 * Carries data and object references between the library and its host over one atomic function
 * pointer, the posting function. Replies leave as byte lists whose storage the host frees through
 * a release callback, and a refused post runs that same callback here. Application objects are
 * wrapped in counted records holding a persistent handle; the last release deletes the handle
 * directly in the object's own context, or else posts a box that the host answers through
 * drop_host_handle_box. The interface table must be loaded before objects are encoded or decoded,
 * since a missing host function ends the process there.
 */
#include "bridge/host.h"

#include "api/process_setup.h"

#include "api/quvo_device/bytes/reusable_buffer.h"
#include "api/runtime/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_set>

namespace quvo::bridge {

void fatal(std::string_view what) {
  // A string_view need not end in a zero byte, so the precision argument bounds what is printed.
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

// ---- Posting ---------------------------------------------------------------------------------

namespace {

// Constant-initialised, so both atomics are usable before dynamic initialisers run. Null means no
// host has stored a function yet; the address of post_nothing doubles as the mark that the host
// shut down.
constinit std::atomic<QuvoPostFn> g_post{nullptr};
constinit std::atomic<std::int64_t> g_shutdown_registrations{0};

// After the host shut down: every message is taken and dropped. Byte lists handed over with it
// are released here, since no host will release them any more.
void release_handed_over(QuvoHostValue* value) {
  if (value == nullptr) return;
  if (value->kind == QUVO_HOST_BYTES_HANDED_OVER && value->value.handed_over.release != nullptr) {
    value->value.handed_over.release(nullptr, value->value.handed_over.release_record);
  } else if (value->kind == QUVO_HOST_LIST) {
    // Lists may nest, so the walk recurses and reaches byte lists at any depth.
    for (intptr_t i = 0; i < value->value.list.count; ++i) release_handed_over(value->value.list.values[i]);
  }
}

// Answers true because the message has been dealt with: false would make post_reply call
// release_unposted on a record already released here, and post_release report a leak.
bool post_nothing(std::int64_t, QuvoHostValue* message) {
  release_handed_over(message);
  return true;
}

void print_stdout_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

void store_post_function(QuvoPostFn post) { g_post.store(post); }

bool post_message(std::int64_t port, QuvoHostValue* message) {
  // Loaded once, so the null test and the call use the same pointer even if shutdown_callback
  // swaps it in between.
  const QuvoPostFn post = g_post.load();
  if (post == nullptr) return false;
  return post(port, message);
}

void add_shutdown_registration() { g_shutdown_registrations.fetch_add(1); }

bool host_shut_down() { return g_post.load() == &post_nothing; }

void shutdown_callback(void*) {
  // fetch_sub gives the count before the subtraction, so 1 marks the last callback. With two
  // registrations the first callback sees 2 and changes nothing, the second sees 1 and turns
  // posting off.
  if (g_shutdown_registrations.fetch_sub(1) == 1) g_post.store(&post_nothing);
}

// Takes ownership of storage in both branches: it is freed here for length 0, otherwise the
// release callback frees it through the peer.
QuvoHostValue handed_over_bytes(std::uint8_t* storage, std::size_t len) {
  QuvoHostValue value{};
  if (len == 0) {
    free_vector(storage, 0);
    value.kind = QUVO_HOST_BYTES_COPIED;
    value.value.copied.element_kind = QUVO_HOST_ELEMENT_U8;
    value.value.copied.length = 0;
    value.value.copied.bytes = nullptr;
    return value;
  }
  // The storage is exactly len bytes, so capacity equals length: 5 bytes give the record {5,
  // storage, 5}. A length of 0 was handled above, and no real length equals the negative
  // kLentStorage mark.
  auto* peer = new ZeroCopyPeer{static_cast<std::int64_t>(len), storage, static_cast<std::int64_t>(len)};
  value.kind = QUVO_HOST_BYTES_HANDED_OVER;
  value.value.handed_over.element_kind = QUVO_HOST_ELEMENT_U8;
  value.value.handed_over.length = static_cast<intptr_t>(len);
  value.value.handed_over.bytes = storage;
  value.value.handed_over.release_record = peer;
  value.value.handed_over.release = &core_free_zero_copy_buffer_u8;
  return value;
}

void release_unposted(QuvoHostValue& value) {
  if (value.kind == QUVO_HOST_BYTES_HANDED_OVER && value.value.handed_over.release_record != nullptr) {
    value.value.handed_over.release(nullptr, value.value.handed_over.release_record);
    // Cleared so that a second call on the same value finds nothing to release.
    value.value.handed_over.release_record = nullptr;
    value.value.handed_over.bytes = nullptr;
  }
}

void release_zero_copy(ZeroCopyPeer* peer, std::size_t width) {
  if (peer == nullptr) return;
  // The capacity mark is what makes the downcast valid, as post_reply sets it on LentPeer records.
  // The record must be deleted as a LentPeer: ZeroCopyPeer has no virtual destructor, and the
  // shared hold on the buffer's home has to be dropped too.
  if (peer->capacity == kLentStorage) {
    auto* lent = static_cast<LentPeer*>(peer);
    lent->home->give_back();
    delete lent;
    return;
  }
  if (peer->capacity != 0 && width != 0) free_vector(static_cast<std::uint8_t*>(peer->data), peer->capacity);
  delete peer;
}

void post_reply(std::int64_t port, ReplyWriter&& reply) {
  // Read first, because both branches below take the storage away from the writer.
  const std::size_t len = reply.size();
  QuvoHostValue message{};
  if (reply.is_lent()) {
    // The device's reply buffer goes to the host as it is and comes back on release.
    auto* peer = new LentPeer{};
    peer->capacity = kLentStorage;
    peer->length = static_cast<std::int64_t>(len);
    // Fills peer->home as well as returning the storage; that shared pointer keeps the buffer's
    // home alive until the host releases the bytes.
    peer->data = reply.release_lent(peer->home);
    message.kind = QUVO_HOST_BYTES_HANDED_OVER;
    message.value.handed_over.element_kind = QUVO_HOST_ELEMENT_U8;
    message.value.handed_over.length = static_cast<intptr_t>(len);
    message.value.handed_over.bytes = static_cast<std::uint8_t*>(peer->data);
    // Converted to the base type first, since the release path receives an untyped record and
    // treats it as a ZeroCopyPeer until it has read the capacity.
    message.value.handed_over.release_record = static_cast<ZeroCopyPeer*>(peer);
    message.value.handed_over.release = &core_free_zero_copy_buffer_u8;
  } else {
    message = handed_over_bytes(reply.release_trimmed(), len);
  }
  // On refusal the message still belongs to this side. Owned and lent storage both go back through
  // the release callback; an empty copied list has nothing to release.
  if (!post_message(port, &message)) {
    release_unposted(message);
    print_stdout_line("Failed to post a reply to the application: port " + std::to_string(port) +
                      " did not take the message");
  }
}

void post_reply_outside_tasks(std::int64_t port, ReplyWriter&& reply) {
  // The shared pointer keeps the closure copyable whatever ReplyWriter allows, and lets a
  // non-mutable lambda move the writer out. The closure is therefore good for one run.
  rt::Runtime::post_outside_tasks(
      [port, reply = std::make_shared<ReplyWriter>(std::move(reply))] { post_reply(port, std::move(*reply)); });
}

// Building the reply may itself throw, for instance when memory runs out; as the function is
// noexcept, that would end the process without the catch.
ReplyWriter panic_reply(std::string_view text) noexcept {
  try {
    ReplyWriter reply(QUVO_REPLY_PANIC);
    Codec<wire::Text>::write(reply, text);
    return reply;
  } catch (...) {
    return ReplyWriter();
  }
}

std::string current_exception_text() {
  try {
    // Rethrows the exception in flight to learn its type. With none being handled, this statement
    // calls std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    // An unwinding that ends the thread must not be swallowed and turned into text. It passes on
    // through caught_failure_text too, so nothing is reported for it.
    if (rt::thread_ending()) throw;
    return "a failure without a message";
  }
}

std::string caught_failure_text() {
  std::string text = current_exception_text();
  // Taken on the failing thread, while the call that failed is still on its stack.
  const std::string trace = failure_trace();
  report_caught_failure(text, trace);
  text += trace;
  return text;
}

// ---- Host interface table --------------------------------------------------------------------

namespace {
HostApi g_host_api;
}

// Fills a fresh table by comparing names. Unknown names are skipped, a repeated name keeps its
// last function, and a missing one stays null while the result is still 0, so users test a
// function before calling it.
std::intptr_t init_host_api(const QuvoHostApi* table) {
  if (table == nullptr || table->major != 2) return -1;
  HostApi api;
  for (const QuvoHostApiEntry* e = table->entries; e != nullptr && e->name != nullptr; ++e) {
    const std::string_view name = e->name;
    if (name == QUVO_HOST_NEW_PERSISTENT_HANDLE) {
      api.new_persistent_handle = reinterpret_cast<QuvoHostNewPersistentHandleFn>(e->function);
    } else if (name == QUVO_HOST_DELETE_PERSISTENT_HANDLE) {
      api.delete_persistent_handle = reinterpret_cast<QuvoHostDeletePersistentHandleFn>(e->function);
    } else if (name == QUVO_HOST_HANDLE_FROM_PERSISTENT) {
      api.handle_from_persistent = reinterpret_cast<QuvoHostHandleFromPersistentFn>(e->function);
    } else if (name == QUVO_HOST_CURRENT_CONTEXT) {
      api.current_context = reinterpret_cast<QuvoHostCurrentContextFn>(e->function);
    }
  }
  // Replaced as a whole and without a lock, so this has to happen before other threads read the
  // table.
  g_host_api = api;
  return 0;
}

const HostApi& host_api() { return g_host_api; }

// ---- Host objects ----------------------------------------------------------------------------

namespace {

struct HostHandleBox {
  std::int64_t state;
  void* persistent;
  void* context;
};
static_assert(sizeof(HostHandleBox) == 24);

// Host objects and release records that exist, so that an address from outside is checked before
// it is used. Boxes whose release message could not be posted stay here for good.
struct LiveSets {
  std::mutex mutex;
  std::unordered_set<const void*> objects;
  std::unordered_set<const void*> boxes;
};
LiveSets& live() {
  static LiveSets* sets = new LiveSets();  // outlives every thread
  return *sets;
}

void* current_context_or_die(const char* what) {
  const HostApi& api = host_api();
  if (api.current_context == nullptr) fatal(std::string(what) + ": the host function host_current_context is absent");
  return api.current_context();
}

}  // namespace

// The new record starts with one reference, which travels with the returned address. Both host
// functions are checked before the persistent handle is made.
HostObject* HostObject::encode(void* object, std::int64_t port) {
  const HostApi& api = host_api();
  if (api.new_persistent_handle == nullptr) {
    fatal("core_host_object_encode: the host function host_new_persistent_handle is absent");
  }
  void* context = current_context_or_die("core_host_object_encode");
  void* persistent = api.new_persistent_handle(object);
  auto* made = new HostObject(persistent, context, port, reinterpret_cast<std::uintptr_t>(object));
  std::lock_guard<std::mutex> held(live().mutex);
  live().objects.insert(made);
  return made;
}

HostObject* HostObject::find(std::uintptr_t address) {
  const auto* key = reinterpret_cast<const void*>(address);
  std::lock_guard<std::mutex> held(live().mutex);
  // The address is used only as a lookup key, so an unknown one is not dereferenced. No reference
  // is added: the caller must already own one to keep the result alive.
  return live().objects.contains(key) ? reinterpret_cast<HostObject*>(address) : nullptr;
}

namespace {

// Asks the host to delete the handle in `box` (its answer is core_host_object_drop).
void post_release(std::int64_t port, HostHandleBox* box) {
  QuvoHostValue kind{};
  kind.kind = QUVO_HOST_I32;
  kind.value.i32 = QUVO_HOST_MESSAGE_RELEASE;
  QuvoHostValue address{};
  address.kind = QUVO_HOST_I64;
  address.value.i64 = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(box));
  // These items live on this stack frame, so the message is valid only until post_message returns.
  QuvoHostValue* items[] = {&kind, &address};
  QuvoHostValue message{};
  message.kind = QUVO_HOST_LIST;
  message.value.list.count = 2;
  message.value.list.values = items;
  if (!post_message(port, &message)) {
    // The box stays (and with it the host's handle) for the life of the process.
    print_stdout_line("Host object leaked: its handler port " + std::to_string(port) + " is closed");
  }
}

}  // namespace

void HostObject::release() {
  // acq_rel makes writes by threads that released earlier visible to the one that takes the count
  // from 1 to 0 and destroys the record.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  {
    std::lock_guard<std::mutex> held(live().mutex);
    live().objects.erase(this);
  }
  if (state_ == 1) {
    const HostApi& api = host_api();
    void* current = api.current_context ? api.current_context() : nullptr;
    if (current == context_ && api.delete_persistent_handle != nullptr) {
      api.delete_persistent_handle(persistent_);
    } else {
      auto* box = new HostHandleBox{state_, persistent_, context_};
      {
        std::lock_guard<std::mutex> held(live().mutex);
        // Registered before posting, because the host may answer from another thread at once and
        // drop_host_handle_box ends the process for a box it does not find.
        live().boxes.insert(box);
      }
      // Posted from a handler of its own: a release happens in destructors and inside tasks,
      // where the host could not end the thread it posts on (rt::ThreadEnded).
      rt::Runtime::post_outside_tasks([port = port_, box] { post_release(port, box); });
    }
  }
  delete this;
}

void* HostObject::decode() {
  const HostApi& api = host_api();
  if (api.handle_from_persistent == nullptr) {
    fatal("core_host_object_decode: the host function host_handle_from_persistent is absent");
  }
  void* current = current_context_or_die("core_host_object_decode");
  if (current != context_) fatal("core_host_object_decode: called outside the host context of the object");
  if (state_ != 1) fatal("core_host_object_decode: the host object no longer holds a handle");
  // Fetched before release(), which may delete both the persistent handle and this record.
  void* object = api.handle_from_persistent(persistent_);
  release();
  return object;
}

void drop_host_handle_box(std::uintptr_t address) {
  auto* box = reinterpret_cast<HostHandleBox*>(address);
  {
    std::lock_guard<std::mutex> held(live().mutex);
    // Erasing under the lock checks the address before it is read and lets one drop through: a
    // second drop of the same box finds nothing and ends the process.
    if (live().boxes.erase(box) == 0) fatal("core_host_object_drop: unknown release record");
  }
  const HostHandleBox copy = *box;
  delete box;
  if (copy.state != 1) return;
  const HostApi& api = host_api();
  if (api.delete_persistent_handle == nullptr) {
    fatal("core_host_object_drop: the host function host_delete_persistent_handle is absent");
  }
  if (current_context_or_die("core_host_object_drop") != copy.context) {
    fatal("core_host_object_drop: called outside the host context of the handle");
  }
  api.delete_persistent_handle(copy.persistent);
}

// Adds no reference: the count the handle carried becomes this HostRef's, so a handle may be
// adopted once per reference it carries. An unknown handle throws Panic, where the raw host-object
// calls above use fatal.
HostRef HostRef::adopt(std::uintptr_t handle) {
  HostObject* object = HostObject::find(handle);
  if (object == nullptr) throw Panic("No host object at " + std::to_string(handle));
  return HostRef(object);
}

}  // namespace quvo::bridge
