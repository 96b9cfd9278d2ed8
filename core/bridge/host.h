// The link to the host: its posting function, its interface table, host objects (counted
// records of application objects) and the posting of replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "bridge/codec.h"
#include "quvo/boundary.h"

namespace quvo::bridge {

// Ends the process: a failure that reached an export's boundary.
[[noreturn]] void fatal(std::string_view what);

// ---- Posting ---------------------------------------------------------------------------------

void store_post_function(QuvoPostFn post);
// Calls the stored posting function; false when none is stored or the host refused.
bool post_message(std::int64_t port, QuvoHostValue* message);
// Registration count of the host's shutdown callbacks; at zero posting becomes a no-op success.
void shutdown_callback(void*);
void add_shutdown_registration();
// True once the last shutdown callback ran: posts are dropped from then on.
bool host_shut_down();

// The 24-byte release record of a byte array handed to the host without copying.
struct ZeroCopyPeer {
  std::int64_t capacity;  // in elements
  void* data;
  std::int64_t length;  // in elements
};
static_assert(sizeof(ZeroCopyPeer) == 24);

// The release record of lent storage (a device's reusable reply buffer): capacity holds
// kLentStorage, and releasing gives the storage back to its home instead of freeing it.
inline constexpr std::int64_t kLentStorage = -1;
struct LentPeer : ZeroCopyPeer {
  std::shared_ptr<device::ReusableBuffer> home;
};
// Releases what a ZeroCopyPeer or LentPeer record stands for, and the record.
void release_zero_copy(ZeroCopyPeer* peer, std::size_t width);

// Wraps library storage (malloc, exactly `len` bytes) as a handed-over byte list, or an empty
// copied list for len 0 (the storage is then freed). The peer is freed by
// core_free_zero_copy_buffer_u8.
QuvoHostValue handed_over_bytes(std::uint8_t* storage, std::size_t len);
// Releases what handed_over_bytes made when the post failed.
void release_unposted(QuvoHostValue& value);

// Posts one reply to a reply port without copying. A reply the host refuses is released at once
// with a warning line on standard output.
void post_reply(std::int64_t port, ReplyWriter&& reply);
// The same from a task or the worker pool: posted once their frames are off the stack
// (rt::Runtime::post_outside_tasks), since the host may end the thread it posts on.
void post_reply_outside_tasks(std::int64_t port, ReplyWriter&& reply);

// The Panic reply of a failure: action 3 and the text (an empty reply if even that fails).
ReplyWriter panic_reply(std::string_view text) noexcept;
// The text of the exception being handled (call inside a catch block).
std::string current_exception_text();
// The text of a failure that becomes a call's Panic reply (call inside a catch block): the
// exception's text followed by the failing thread's stack once a module's start ran; the failure
// is reported on standard error too.
std::string caught_failure_text();

// ---- Host interface table --------------------------------------------------------------------

struct HostApi {
  QuvoHostNewPersistentHandleFn new_persistent_handle = nullptr;
  QuvoHostDeletePersistentHandleFn delete_persistent_handle = nullptr;
  QuvoHostHandleFromPersistentFn handle_from_persistent = nullptr;
  QuvoHostCurrentContextFn current_context = nullptr;
};

// 0, or -1 when the table's major version is not 2 (nothing is taken then).
std::intptr_t init_host_api(const QuvoHostApi* table);
const HostApi& host_api();

// ---- Host objects ----------------------------------------------------------------------------

// The library's counted record of one application object. Its address is the host-object
// handle that crosses the boundary; each handle given to the host carries one reference.
class HostObject {
 public:
  // Makes a HostObject with one reference (ends the process without a host table).
  static HostObject* encode(void* object, std::int64_t port);
  // The live HostObject at an address, or nullptr.
  static HostObject* find(std::uintptr_t address);

  void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Releases one reference; the last one deletes the persistent handle (in the host context) or
  // posts a release message [0, box] to the handler port (anywhere else).
  void release();

  // In the host context: the application object; releases the reference the handle carried.
  void* decode();

  std::int64_t port() const { return port_; }
  // The application object's address as the host gave it: tells whether two host objects wrap
  // one application object. Never dereferenced.
  std::uintptr_t identity() const { return identity_; }
  std::uintptr_t address() const { return reinterpret_cast<std::uintptr_t>(this); }

 private:
  HostObject(void* persistent, void* context, std::int64_t port, std::uintptr_t identity)
      : persistent_(persistent), context_(context), port_(port), identity_(identity) {}
  std::atomic<std::int64_t> refs_{1};
  std::int64_t state_ = 1;  // 1 while it holds a handle
  void* persistent_;
  void* context_;
  std::int64_t port_;
  std::uintptr_t identity_;
};

// Deletes the handle of a release record (core_host_object_drop).
void drop_host_handle_box(std::uintptr_t box);

// A counted hold on a HostObject (one reference), movable and copyable.
class HostRef {
 public:
  HostRef() = default;
  // Takes over the reference that the handle carries (decoding a host-object argument).
  static HostRef adopt(std::uintptr_t handle);
  HostRef(const HostRef& o) : object_(o.object_) {
    if (object_) object_->retain();
  }
  HostRef(HostRef&& o) noexcept : object_(std::exchange(o.object_, nullptr)) {}
  HostRef& operator=(HostRef o) noexcept {
    std::swap(object_, o.object_);
    return *this;
  }
  ~HostRef() {
    if (object_) object_->release();
  }

  HostObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit HostRef(HostObject* object) : object_(object) {}
  HostObject* object_ = nullptr;
};

}  // namespace quvo::bridge
