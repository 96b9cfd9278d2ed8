// A record lent to an asynchronous device operation that takes the record's lock itself, so it
// can let go of it as soon as it has copied what it sends: nothing stays locked while the device
// or the application is waited for (no user-interface freeze behind a slow device, no deadlock
// with a progress callback that touches the same record).
//
// The row declares the argument as usual, Read<Obj::X> (shared lock) or Write<Obj::X>
// (exclusive lock); the body takes it as LentRecord<V> instead of const V& / V&:
//
//   QUVO_ROW(643, quvo_device_set_key_info, "device", Async, NoError,
//            Opt<Object<Obj::KeyInfo>>(DeviceId, U8, Read<Obj::KeyInfo>))
//
//   rt::Task<std::optional<KeyInfo>> set_key_info(u128 device, std::uint8_t index,
//                                                 bridge::LentRecord<KeyInfo> value) {
//     device::ByteVec bytes = co_await value.copy_bytes();   // locked for the copy only
//     co_return co_await device::op::write<KeyInfo>(device::op::Target::of(device), 0x10, index,
//                                                   std::move(bytes));
//   }
//
// The call's count on the object is held until the call ends, as for every lent argument.
// Include this header only in row-binding files (it pulls in the adapter templates).
#pragma once

#include <type_traits>
#include <utility>

#include "api/quvo_device/device_api/operation.h"
#include "api/runtime/object_lock.h"
#include "bridge/adapter.h"

namespace quvo::bridge {

template <class V>
class LentRecord {
 public:
  LentRecord(LockableObject& object, bool exclusive) : object_(&object), exclusive_(exclusive) {}

  // Awaits the object's lock (the row's kind), runs fn(const V&) under it, releases it and
  // answers fn's result.
  template <class F>
  rt::Task<std::invoke_result_t<F&, const V&>> with(F fn) const {
    auto held = co_await object_->lock().async_lock(exclusive_ ? rt::ObjectLock::Mode::Write
                                                               : rt::ObjectLock::Mode::Read);
    co_return fn(std::as_const(object_value<V>(*object_)));
  }

  // The record view's bytes, copied under the lock.
  rt::Task<device::ByteVec> copy_bytes() const {
    return with([](const V& value) { return device::op::bytes_of(value); });
  }

  // The lock itself, for callers that hold it across more than one step.
  rt::ObjectLock& lock() const { return object_->lock(); }
  bool exclusive() const { return exclusive_; }

 private:
  LockableObject* object_;
  bool exclusive_;
};

template <Obj T, class V, bool Exclusive>
struct LentRecordBind {
  using holder = LentRef;
  // Not locked by the adapter: the body locks it for as long as it needs.
  static constexpr bool lent = false;
  static constexpr bool exclusive = Exclusive;
  static holder decode(ArgReader& r) { return LentRef(T, r.scalar<std::uint64_t>()); }
  static void detach(holder&) {}
  static void reattach(holder&) noexcept {}
  static void take(holder&) {}
  static LockableObject* object(holder&) { return nullptr; }
  static void release(holder& h) { h.release(); }
  static LentRecord<V> pass(holder& h) {
    object_value<V>(h.object());  // the pool holds the expected type
    return LentRecord<V>(h.object(), Exclusive);
  }
};

template <Obj T, class V>
struct ArgBind<wire::Read<T>, LentRecord<V>> : LentRecordBind<T, V, false> {};

template <Obj T, class V>
struct ArgBind<wire::Write<T>, LentRecord<V>> : LentRecordBind<T, V, true> {};

}  // namespace quvo::bridge
