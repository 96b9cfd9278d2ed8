#include "bridge/pools.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>

#include "api/runtime/thread_end.h"
#include "bridge/thread_owned.h"

namespace quvo::bridge {

namespace {
constinit std::atomic<std::uint64_t> g_creation_order{0};

// Runs a write section of a pool; a failure inside it marks the pool failed.
template <class F>
decltype(auto) guarded_write(std::atomic<bool>& failed, F&& fn) {
  try {
    return fn();
  } catch (const Panic&) {
    throw;  // refusals leave the pool consistent
  } catch (...) {
    if (rt::thread_ending()) throw;  // the thread's end is no failure of the section
    failed.store(true);
    throw;
  }
}
}  // namespace

void wrong_object_type() { throw Panic("Library object holds another type than the call expects"); }

std::uint64_t next_creation_order() { return g_creation_order.fetch_add(1, std::memory_order_relaxed); }

void Pool::report_failed() const {
  throw Panic("The pool of " + std::string(name()) + " failed earlier and cannot be used");
}

void Pool::unknown(std::uint64_t handle) const {
  throw Panic("No " + std::string(name()) + " object with handle " + std::to_string(handle));
}

std::uint64_t Pool::insert(std::shared_ptr<LockableObject> object) {
  std::unique_lock<PoolGuard> held(guard_);
  check_failed();
  return guarded_write(failed_, [&] {
    // After the numbering wrapped, handles still in use are skipped.
    std::uint64_t handle = next_;
    for (;;) {
      if (!entries_.contains(handle)) break;
      handle = handle < kLastHandle ? handle + 1 : 1;
    }
    next_ = handle < kLastHandle ? handle + 1 : 1;
    object->lock().set_count(1);
    entries_.try_emplace(handle, Entry{std::move(object)});
    return handle;
  });
}

std::shared_ptr<LockableObject> Pool::look_up(std::uint64_t handle) {
  std::shared_lock<PoolGuard> held(guard_);
  check_failed();
  const auto it = entries_.find(handle);
  if (it == entries_.end()) unknown(handle);
  return it->second.object;
}

void Pool::increment(std::uint64_t handle) {
  std::shared_lock<PoolGuard> held(guard_);
  check_failed();
  const auto it = entries_.find(handle);
  if (it == entries_.end()) unknown(handle);
  it->second.object->lock().count_up();
}

namespace {

// The lends of this thread whose calls have not come yet: the host adds its count just before it
// sends a call, on the same thread. A few slots suffice (a call lends one object or a few); the
// oldest is forgotten when they are full, and its call looks its handle up. A slot does not keep
// its object alive: a lend whose call never takes it (a call that failed before reading it, a
// count given back on another thread) must not hold the object past its counts, nor count as a
// holder when the object is later taken owned.
//
// A slot whose call came keeps its (weak) reference: the next lend of the same object on this
// thread, the usual case of a wrapper lent to call after call, reuses it without touching the
// object's reference counts. An idle slot holds at most the memory of an object already destroyed.
struct PendingLend {
  const Pool* pool = nullptr;
  std::uint64_t handle = 0;
  LockableObject* object = nullptr;  // the object of `ref`, reached without locking it
  std::weak_ptr<LockableObject> ref;
  bool pending = false;  // a lend waiting for its call
};
constexpr std::size_t kPendingLends = 4;
struct PendingLends {
  std::array<PendingLend, kPendingLends> slots;
  std::size_t next = 0;  // the slot given to a new object when none is idle
};
// The slots are made on the thread's first lend; once the thread is ending and they are gone, its
// lends keep no slot (their calls look the handle up).
using ThreadLends = ThreadOwned<PendingLends>;

bool same_object(const PendingLend& slot, const std::shared_ptr<LockableObject>& object) {
  return slot.object == object.get() && !slot.ref.owner_before(object) && !object.owner_before(slot.ref);
}

// The slot for a new lend of `object`: an idle one that already refers to it, else the first idle
// one, else the oldest (its lend is forgotten).
PendingLend& slot_for(PendingLends& lends, const std::shared_ptr<LockableObject>& object) {
  PendingLend* idle = nullptr;
  std::size_t idle_at = 0;
  for (std::size_t k = 0; k < kPendingLends; ++k) {
    const std::size_t at = (lends.next + k) % kPendingLends;
    PendingLend& p = lends.slots[at];
    if (p.pending) continue;
    if (same_object(p, object)) return p;
    if (idle == nullptr) {
      idle = &p;
      idle_at = at;
    }
  }
  if (idle == nullptr) {
    idle_at = lends.next;
    idle = &lends.slots[idle_at];
  }
  lends.next = (idle_at + 1) % kPendingLends;
  idle->ref = object;
  idle->object = object.get();
  return *idle;
}

void forget_lends(const Pool* pool, std::uint64_t handle) {
  PendingLends* lends = ThreadLends::existing();
  if (lends == nullptr) return;
  for (PendingLend& p : lends->slots) {
    if (p.pending && p.pool == pool && p.handle == handle) p.pending = false;
  }
}

// Adds one count to an object that is in its pool (count above 0); answers false otherwise.
bool add_count_if_pooled(LockableObject& object) {
  return object.lock().count_up_if_positive();
}

}  // namespace

void Pool::lend(std::uint64_t handle) {
  PendingLends* lends = ThreadLends::get();
  if (lends == nullptr) {
    increment(handle);
    return;
  }
  // An idle slot of this handle names its object while that is in the pool: an object out of its
  // pool keeps a count of 0 or less (destroyed or not, its storage lives as long as the slot's
  // reference), and one in it is the entry of its handle. No look-up then.
  if (!failed_.load(std::memory_order_relaxed)) {
    for (PendingLend& p : lends->slots) {
      if (p.pending || p.pool != this || p.handle != handle) continue;
      if (p.ref.expired() || !add_count_if_pooled(*p.object)) break;
      p.pending = true;
      return;
    }
  }
  PendingLend* slot = nullptr;
  {
    std::shared_lock<PoolGuard> held(guard_);
    check_failed();
    const auto it = entries_.find(handle);
    if (it == entries_.end()) unknown(handle);
    const std::shared_ptr<LockableObject>& object = it->second.object;
    object->lock().count_up();
    slot = &slot_for(*lends, object);
  }
  slot->pool = this;
  slot->handle = handle;
  slot->pending = true;
}

LockableObject* Pool::take_lend(std::uint64_t handle) {
  // Two lends of one handle are for two calls, each takes one; they name the same object.
  PendingLends* lends = ThreadLends::existing();
  if (lends == nullptr) return nullptr;
  for (PendingLend& p : lends->slots) {
    if (!p.pending || p.pool != this || p.handle != handle) continue;
    p.pending = false;
    // An object whose counts all went meanwhile (the handle was dropped, or the object was taken
    // owned) has left the pool: the call looks the handle up and fails as for any unknown handle.
    if (!p.ref.expired() && p.object->pool_count() > 0) return p.object;
    p = PendingLend{};  // nothing left worth keeping
  }
  return nullptr;
}

void Pool::decrement(std::uint64_t handle) {
  forget_lends(this, handle);  // a lend given back unused (its call was never sent)
  const LockableObject* object = nullptr;
  {
    std::shared_lock<PoolGuard> held(guard_);
    check_failed();
    const auto it = entries_.find(handle);
    if (it == entries_.end()) unknown(handle);
    object = it->second.object.get();
    if (it->second.object->lock().count_down() > 1) return;
  }
  remove_if_unheld(handle, object);
}

void Pool::give_back(std::uint64_t handle, LockableObject& object) {
  check_failed();
  if (object.lock().count_down() > 1) return;
  remove_if_unheld(handle, &object);
}

void Pool::give_back_with(std::uint64_t handle, LockableObject& object, rt::ObjectLock::Guard& guard) {
  if (failed_.load()) [[unlikely]] {
    guard.release();
    report_failed();
  }
  if (guard.release_and_count_down() > 1) return;
  remove_if_unheld(handle, &object);
}

void Pool::remove_if_unheld(std::uint64_t handle, const LockableObject* object) {
  // The last count went: the entry is removed unless a count came back meanwhile.
  std::shared_ptr<LockableObject> set_aside;
  {
    std::unique_lock<PoolGuard> held(guard_);
    const auto it = entries_.find(handle);
    if (it != entries_.end() && it->second.object.get() == object &&
        it->second.object->pool_count() <= 0) {
      set_aside = std::move(it->second.object);
      entries_.erase(it);
    }
  }
  // The object is destroyed here, outside the guard, unless a call still holds it.
}

bool Pool::detach_sole(std::uint64_t handle, const std::shared_ptr<LockableObject>& object) {
  std::shared_ptr<LockableObject> removed;
  std::unique_lock<PoolGuard> held(guard_);
  check_failed();
  const auto it = entries_.find(handle);
  if (it == entries_.end()) unknown(handle);
  // The pool's pointer and the caller's must be the only ones, and the caller's count the only
  // count. The count goes to 0 in one step: a lend that adds a count without the guard (from its
  // thread's slot) either comes first and the take is refused, or finds the object out of the pool.
  if (it->second.object != object || object.use_count() != 2) return false;
  if (!object->lock().replace_count(1, 0)) return false;
  removed = std::move(it->second.object);
  entries_.erase(it);
  return true;
}

void Pool::reattach(std::uint64_t handle, std::shared_ptr<LockableObject> object) {
  std::unique_lock<PoolGuard> held(guard_);
  if (failed_.load() || entries_.contains(handle)) return;
  guarded_write(failed_, [&] {
    object->lock().set_count(1);
    entries_.try_emplace(handle, Entry{std::move(object)});
  });
}

std::int32_t Pool::count_of(std::uint64_t handle) {
  std::shared_lock<PoolGuard> held(guard_);
  const auto it = entries_.find(handle);
  return it == entries_.end() ? 0 : it->second.object->pool_count();
}

std::size_t Pool::entry_count() {
  std::shared_lock<PoolGuard> held(guard_);
  return entries_.size();
}

void Pool::set_next_handle_for_tests(std::uint64_t next) {
  std::unique_lock<PoolGuard> held(guard_);
  next_ = next;
}

namespace {
using PoolTable = std::array<Pool*, wire::kObjCount>;
// Set once the pools exist: every call reaches its pool with one load, and only the first ones
// go through the initialisation of the table.
constinit std::atomic<PoolTable*> g_pools{nullptr};

[[gnu::noinline]] PoolTable* make_pools() {
  static PoolTable pools = [] {
    PoolTable made{};
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = new Pool(static_cast<Obj>(i));  // never destroyed
    return made;
  }();
  g_pools.store(&pools, std::memory_order_release);
  return &pools;
}
}  // namespace

Pool& pool(Obj type) {
  PoolTable* pools = g_pools.load(std::memory_order_acquire);
  if (pools == nullptr) [[unlikely]] pools = make_pools();
  return *(*pools)[static_cast<std::size_t>(type)];
}

// ---- LentRef / OwnedRef ----------------------------------------------------------------------

LentRef::LentRef(Obj type, std::uint64_t handle) : pool_(&pool(type)) {
  object_ = pool_->take_lend(handle);
  if (object_ == nullptr) {
    kept_ = pool_->look_up(handle);
    object_ = kept_.get();
  }
  handle_ = handle;
}

LentRef& LentRef::operator=(LentRef&& o) noexcept {
  if (this != &o) {
    try {
      release();
    } catch (...) {  // (no thread ends in here: see release_at_end)
    }
    pool_ = o.pool_;
    handle_ = std::exchange(o.handle_, 0);
    object_ = std::exchange(o.object_, nullptr);
    kept_ = std::move(o.kept_);
  }
  return *this;
}

void LentRef::release_at_end() noexcept {
  try {
    release();
  } catch (...) {
    // The pool no longer knows the handle: nothing left to give back. No thread ends in here: a
    // value that goes lets its host objects go through the runtime, never by a call into the host.
  }
}

void LentRef::release_with(rt::ObjectLock::Guard& guard) {
  std::shared_ptr<LockableObject> drop = std::move(kept_);
  LockableObject* object = std::exchange(object_, nullptr);
  const std::uint64_t handle = std::exchange(handle_, 0);
  if (handle == 0) {
    guard.release();
    return;
  }
  pool_->give_back_with(handle, *object, guard);
}

void LentRef::release() {
  std::shared_ptr<LockableObject> drop = std::move(kept_);
  LockableObject* object = std::exchange(object_, nullptr);
  const std::uint64_t handle = std::exchange(handle_, 0);
  if (handle != 0) pool_->give_back(handle, *object);
}

OwnedRef::OwnedRef(Obj type, std::uint64_t handle)
    : type_(type), handle_(handle), object_(pool(type).look_up(handle)) {}

void OwnedRef::detach() {
  if (detached_) return;
  if (pool(type_).detach_sole(handle_, object_)) {
    detached_ = true;
    return;
  }
  // Refused: the count the host handed over is consumed, the object stays for its other holders.
  object_.reset();
  const std::uint64_t handle = std::exchange(handle_, 0);
  pool(type_).decrement(handle);
  throw Panic("Cannot convert the " + std::string(wire::obj_name(type_)) +
              " object into its inner value: probably more than one reference to it exists");
}

void OwnedRef::reattach() {
  if (!detached_) return;
  detached_ = false;
  pool(type_).reattach(handle_, object_);
}

// ---- Lock order ------------------------------------------------------------------------------

void compute_lock_order(std::span<LockRequest> requests) {
  auto by_order = [](const LockRequest& a, const LockRequest& b) { return a.order < b.order; };
  if (requests.size() <= 20) {
    // Insertion sort: stable, and no allocation for the usual one to twenty objects.
    for (std::size_t i = 1; i < requests.size(); ++i) {
      const LockRequest moving = requests[i];
      std::size_t j = i;
      for (; j > 0 && by_order(moving, requests[j - 1]); --j) requests[j] = requests[j - 1];
      requests[j] = moving;
    }
  } else {
    std::stable_sort(requests.begin(), requests.end(), by_order);
  }
  std::size_t run_start = 0;
  bool run_exclusive = false;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (i == 0 || requests[i].order != requests[run_start].order) {
      run_start = i;
      run_exclusive = false;
    }
    run_exclusive = run_exclusive || requests[i].exclusive;
    if (i > run_start && run_exclusive) throw Panic(kDoubleBorrowText);
  }
}

}  // namespace quvo::bridge
