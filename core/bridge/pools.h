// Library objects that the host holds: one pool per opaque type, counted handles, the
// process-wide creation order and the per-object lock.
//
// A pool entry holds a LockableObject (its lock, its creation-order number, and the value in
// TypedObject<V>). Pools are type-erased: the value type V of a pool is whatever the library
// puts in; every typed access checks it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "api/runtime/object_lock.h"
#include "bridge/codec.h"
#include "quvo/wire.h"

namespace quvo::bridge {

using wire::Obj;

// Handles run from 1 to this value and then start again at 1, skipping handles still in use.
inline constexpr std::uint64_t kLastHandle = 2'147'483'600;

// Takes the next number of the process-wide creation order (shared by all types).
std::uint64_t next_creation_order();

class LockableObject {
 public:
  LockableObject(const LockableObject&) = delete;
  LockableObject& operator=(const LockableObject&) = delete;
  virtual ~LockableObject() = default;

  rt::ObjectLock& lock() { return lock_; }
  std::uint64_t order() const { return order_; }
  // The host's count of the object while it is in its pool: the companion count of the object's
  // lock. It lives in the object, so a call that holds the object gives its count back without
  // looking the handle up again, and a lent call gives back its lock and its count in one step.
  std::int32_t pool_count() const { return lock_.count(); }
  const std::type_info& value_type() const { return *type_; }

 protected:
  explicit LockableObject(const std::type_info& type) : order_(next_creation_order()), type_(&type) {}

 private:
  rt::ObjectLock lock_;
  const std::uint64_t order_;
  const std::type_info* type_;
};

template <class V>
class TypedObject final : public LockableObject {
 public:
  explicit TypedObject(V v) : LockableObject(typeid(V)), value(std::move(v)) {}
  V value;
};

// The value of a pooled object; a value of another type than V is a failure of the call.
[[noreturn, gnu::cold]] void wrong_object_type();
template <class V>
V& object_value(LockableObject& object) {
  if (object.value_type() != typeid(V)) [[unlikely]] wrong_object_type();
  return static_cast<TypedObject<V>&>(object).value;
}

// The guard of a pool's entries: look-ups share it, entering and removing entries take it alone.
// Sharing is one atomic add and one subtract, inline; an owner blocks new sharers by its bit and
// waits (yielding) for the sharers before it, whose look-ups are short. Owners take turns on a mutex.
class PoolGuard {
 public:
  void lock_shared() {
    while ((word_.fetch_add(1, std::memory_order_acquire) & kOwned) != 0) {
      word_.fetch_sub(1, std::memory_order_relaxed);
      while ((word_.load(std::memory_order_relaxed) & kOwned) != 0) std::this_thread::yield();
    }
  }
  void unlock_shared() { word_.fetch_sub(1, std::memory_order_release); }
  void lock() {
    owners_.lock();
    word_.fetch_or(kOwned, std::memory_order_acquire);
    while ((word_.load(std::memory_order_acquire) & ~kOwned) != 0) std::this_thread::yield();
  }
  void unlock() {
    word_.fetch_and(~kOwned, std::memory_order_release);
    owners_.unlock();
  }

 private:
  static constexpr std::uint32_t kOwned = 1u << 31;
  std::atomic<std::uint32_t> word_{0};
  std::mutex owners_;
};

class Pool {
 public:
  explicit Pool(Obj type) : type_(type) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  Obj type() const { return type_; }
  std::string_view name() const { return wire::obj_name(type_); }
  std::int32_t size_hint() const { return wire::obj_size_hint(type_); }

  // Enters a new object with count 1 and answers its handle. The object is made by make_shared:
  // a thread's lend slots read the count of an object through a weak reference, whose block
  // then holds the object's storage.
  std::uint64_t insert(std::shared_ptr<LockableObject> object);
  // The object of a handle; the count is not changed. Throws Panic for an unknown handle.
  std::shared_ptr<LockableObject> look_up(std::uint64_t handle);
  // Throw Panic for an unknown handle.
  void increment(std::uint64_t handle);
  void decrement(std::uint64_t handle);
  // The host's count for a call that follows (core_arc_increment): increment, and the object
  // found is kept on this thread for the call, which then takes the count and its own hold on
  // the object from this one look-up (see take_lend).
  void lend(std::uint64_t handle);
  // The object of a lend made on this thread for `handle` and still in the pool, or null (the
  // call then looks the handle up). The lend's count is the call's hold on the object: while a
  // count is out the entry stays, and the object with it.
  LockableObject* take_lend(std::uint64_t handle);

  // Gives back one count of a lent `object` (held by the caller), without the handle's look-up.
  void give_back(std::uint64_t handle, LockableObject& object);
  // The same, for a caller that holds the object's lock with `guard`: both go in one step.
  void give_back_with(std::uint64_t handle, LockableObject& object, rt::ObjectLock::Guard& guard);

  // Removes the entry of `handle` when its count is 1 and `object` is the only pointer besides
  // the pool's; answers false (and changes nothing) otherwise. Throws Panic for an unknown handle.
  bool detach_sole(std::uint64_t handle, const std::shared_ptr<LockableObject>& object);
  // Puts a detached object back under its handle with count 1 (when the handle is still free).
  void reattach(std::uint64_t handle, std::shared_ptr<LockableObject> object);

  // For tests: the count of a handle (0 when absent) and the number of entries.
  std::int32_t count_of(std::uint64_t handle);
  std::size_t entry_count();
  void set_next_handle_for_tests(std::uint64_t next);

 private:
  // The count (in the object) changes under the shared guard; only entering and removing
  // entries take the guard exclusively.
  struct Entry {
    std::shared_ptr<LockableObject> object;
  };
  void check_failed() const {
    if (failed_.load()) [[unlikely]] report_failed();
  }
  [[noreturn, gnu::cold]] void report_failed() const;
  void remove_if_unheld(std::uint64_t handle, const LockableObject* object);
  [[noreturn]] void unknown(std::uint64_t handle) const;

  const Obj type_;
  PoolGuard guard_;
  std::atomic<bool> failed_{false};
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t next_ = 1;
};

Pool& pool(Obj type);

// Creates an object from a value and enters it in the pool of `type` (count 1).
template <class V>
std::uint64_t create_object(Obj type, V value) {
  return pool(type).insert(std::make_shared<TypedObject<V>>(std::move(value)));
}

// ---- References held by a call ---------------------------------------------------------------

// A lent object: holds the count that the host added before it sent the handle; released at
// the end of the call (on every path). A lend made on this thread hands its object over with
// that count; an object looked up (lent on another thread) is also held by pointer.
class LentRef {
 public:
  LentRef() = default;
  LentRef(Obj type, std::uint64_t handle);  // takes the lend, or looks the handle up
  LentRef(LentRef&& o) noexcept
      : pool_(o.pool_),
        handle_(std::exchange(o.handle_, 0)),
        object_(std::exchange(o.object_, nullptr)),
        kept_(std::move(o.kept_)) {}
  LentRef& operator=(LentRef&& o) noexcept;
  LentRef(const LentRef&) = delete;
  LentRef& operator=(const LentRef&) = delete;
  ~LentRef() {
    if (handle_ != 0) release_at_end();
  }

  LockableObject& object() const { return *object_; }
  std::uint64_t handle() const { return handle_; }
  // Gives the count back; throws Panic when the pool no longer knows the handle.
  void release();
  // The same, together with `guard`, a hold of this object's lock, in one step.
  void release_with(rt::ObjectLock::Guard& guard);

 private:
  void release_at_end() noexcept;
  Pool* pool_ = nullptr;
  std::uint64_t handle_ = 0;
  LockableObject* object_ = nullptr;
  std::shared_ptr<LockableObject> kept_;  // a looked-up object
};

// An object handed over. Until take() it stays in its pool, so a call that fails before taking
// it loses nothing; take() removes it when the host's count is its only one.
class OwnedRef {
 public:
  OwnedRef() = default;
  OwnedRef(Obj type, std::uint64_t handle);  // looks the handle up
  OwnedRef(OwnedRef&&) noexcept = default;
  OwnedRef& operator=(OwnedRef&&) noexcept = default;

  // Removes the object from its pool. On refusal (the object is shared) the handed-over count
  // is consumed and Panic is thrown.
  void detach();
  // Undoes detach() (another owned argument of the same call was refused).
  void reattach();
  bool detached() const { return detached_; }

  template <class V>
  V take_value() {
    return std::move(object_value<V>(*object_));
  }

 private:
  Obj type_{};
  std::uint64_t handle_ = 0;
  std::shared_ptr<LockableObject> object_;
  bool detached_ = false;
};

// ---- Lock order ------------------------------------------------------------------------------

struct LockRequest {
  std::uint64_t order;
  std::uint32_t argument;
  bool exclusive;
};

inline constexpr const char* kDoubleBorrowText =
    "Cannot borrow an object mutably, and at the same time borrow again in another argument";

// Sorts the requests by creation order (stable) and throws Panic when one object is asked for
// twice with at least one exclusive use.
void compute_lock_order(std::span<LockRequest> requests);

}  // namespace quvo::bridge
