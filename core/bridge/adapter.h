// The call adapters: templates that bind a row of the function table (quvo/wire.h) to a body.
// Include it only in row-binding files (through core/bridge/function_table.h); it is heavy.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/runtime/call_order.h"
#include "api/runtime/runtime.h"
#include "bridge/callbacks.h"
#include "bridge/codec.h"
#include "bridge/dispatch.h"
#include "bridge/host.h"
#include "bridge/pools.h"
#include "quvo/wire.h"

namespace quvo::bridge {

// ---- Object results and host functions --------------------------------------------------------

struct NotDecodable {};

// An object result: the value enters its pool (count 1, owned by the application) and the reply
// carries its handle and size hint.
template <Obj T>
struct Codec<wire::Object<T>> {
  using value_type = NotDecodable;
  // The value is stored under its decayed type, so a const or reference result still becomes an
  // object of its own. The 64-bit handle goes out before the 32-bit hint, and the receiver depends
  // on that order. There is no read, so using this wire type as an argument does not compile.
  template <class V>
  static void write(ReplyWriter& w, V&& value) {
    const std::uint64_t handle = create_object<std::decay_t<V>>(T, std::forward<V>(value));
    w.scalar<std::uint64_t>(handle);
    w.scalar<std::int32_t>(wire::obj_size_hint(T));
  }
};

// ---- Body signatures -------------------------------------------------------------------------

template <class... T>
struct TypeList {
  static constexpr std::size_t size = sizeof...(T);
};

// Drops the head of the list until the index is 0: index 1 of (A, B) becomes index 0 of (B), which
// is B. An index past the end meets this undefined primary template and stops the build.
template <std::size_t I, class L>
struct TypeAt;
template <std::size_t I, class H, class... T>
struct TypeAt<I, TypeList<H, T...>> : TypeAt<I - 1, TypeList<T...>> {};
template <class H, class... T>
struct TypeAt<0, TypeList<H, T...>> {
  using type = H;
};

// Yields the parameter list of a body as std::invoke expects it, so a member function gets its
// object as the first parameter. The primary template stays undefined: a closure object does not
// match, which is why a lambda has to be turned into a function pointer first.
template <class F>
struct BodyTraits;
template <class R, class... P>
struct BodyTraits<R (*)(P...)> {
  using params = TypeList<P...>;
};
// noexcept is part of a function's type, so without these forwarding cases a noexcept body would
// match nothing.
template <class R, class... P>
struct BodyTraits<R (*)(P...) noexcept> : BodyTraits<R (*)(P...)> {};
template <class R, class C, class... P>
struct BodyTraits<R (C::*)(P...)> {
  using params = TypeList<C&, P...>;
};
template <class R, class C, class... P>
struct BodyTraits<R (C::*)(P...) noexcept> : BodyTraits<R (C::*)(P...)> {};
template <class R, class C, class... P>
struct BodyTraits<R (C::*)(P...) const> {
  using params = TypeList<const C&, P...>;
};
template <class R, class C, class... P>
struct BodyTraits<R (C::*)(P...) const noexcept> : BodyTraits<R (C::*)(P...) const> {};

// result_type exists only in the task case, so run_task can name it just for bodies that return a
// task.
template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<rt::Task<T>> : std::true_type {
  using result_type = T;
};

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<Expected<T, E>> : std::true_type {};

// Peels off one layer per use. An optional vector gives the vector, and the list binding peels
// that again to reach the element type.
template <class T>
struct ValueOf {
  using type = T;
};
template <class T>
struct ValueOf<std::optional<T>> {
  using type = T;
};
template <class T, class A>
struct ValueOf<std::vector<T, A>> {
  using type = T;
};

// ---- Arguments: wire type W passed to a body parameter P ---------------------------------------
//
// holder           what decoding produces (lives for the whole call)
// decode(r)        reads the argument
// detach/reattach  owned objects: leave the pool after every argument decoded / roll back
// take             owned objects: move the values out (after every detach succeeded)
// lent, exclusive  lent objects: locked for the call
// pass(h)          what the body receives

template <class W, class P>
struct ArgBind {  // plain values
  using holder = typename Codec<W>::value_type;
  // With lent false, the locking code is compiled out for this argument, so the null from object()
  // is not dereferenced.
  static constexpr bool lent = false;
  static constexpr bool exclusive = false;
  static holder decode(ArgReader& r) { return Codec<W>::read(r); }
  static void detach(holder&) {}
  static void reattach(holder&) noexcept {}
  static void take(holder&) {}
  static LockableObject* object(holder&) { return nullptr; }
  static void release(holder&) {}
  // Moves out of the holder, so a call may pass its arguments just once. A reference parameter
  // points into the holder, which outlives the body and the encoding of its result.
  static holder&& pass(holder& h) { return std::move(h); }
};

// An enumeration may reach a body as any enumeration with the same indexes.
template <class E, class P>
struct ArgBind<wire::Enum<E>, P> {
  using holder = E;
  static constexpr bool lent = false;
  static constexpr bool exclusive = false;
  static holder decode(ArgReader& r) { return Codec<wire::Enum<E>>::read(r); }
  static void detach(holder&) {}
  static void reattach(holder&) noexcept {}
  static void take(holder&) {}
  static LockableObject* object(holder&) { return nullptr; }
  static void release(holder&) {}
  // The cast keeps the number and checks nothing: index 2 arrives as whatever enumerator has the
  // value 2 in the body's type.
  static std::remove_cvref_t<P> pass(holder& h) { return static_cast<std::remove_cvref_t<P>>(h); }
};

// Shared part of the read and write bindings. Decoding creates the lend but takes no lock; the
// lock follows once the whole argument block has been decoded, so pass may run only after that.
template <Obj T, bool Exclusive>
struct LentBind {
  using holder = LentRef;
  static constexpr bool lent = true;
  static constexpr bool exclusive = Exclusive;
  static holder decode(ArgReader& r) { return LentRef(T, r.scalar<std::uint64_t>()); }
  static void detach(holder&) {}
  static void reattach(holder&) noexcept {}
  static void take(holder&) {}
  static LockableObject* object(holder& h) { return &h.object(); }
  static void release(holder& h) { h.release(); }
  // Gives back the guard and the lend in one step; used where a call lends exactly one object.
  static void release_with(holder& h, rt::ObjectLock::Guard& guard) { h.release_with(guard); }
};

template <Obj T, class P>
struct ArgBind<wire::Read<T>, P> : LentBind<T, false> {
  using V = std::remove_cvref_t<P>;
  // The const matches the shared lock: a body that asks for a mutable reference to an object lent
  // for reading does not compile.
  static const V& pass(LentRef& h) { return object_value<V>(h.object()); }
};

template <Obj T, class P>
struct ArgBind<wire::Write<T>, P> : LentBind<T, true> {
  using V = std::remove_cvref_t<P>;
  // A mutable reference is allowed here because the exclusive flag makes the call lock the object
  // in write mode.
  static V& pass(LentRef& h) { return object_value<V>(h.object()); }
};

// Filled in two stages: decoding sets the reference, and take later moves the pooled value into
// the optional. Before take the optional is empty, so pass must not run earlier.
template <class V>
struct OwnedSlot {
  OwnedRef ref;
  std::optional<V> value;
};

template <Obj T, class V>
struct OwnedOps {
  static OwnedSlot<V> decode(ArgReader& r) { return OwnedSlot<V>{OwnedRef(T, r.scalar<std::uint64_t>()), {}}; }
  static void detach(OwnedSlot<V>& s) { s.ref.detach(); }
  // Runs while another exception is being handled. Letting a second one out of this noexcept
  // function would terminate the program, so it is swallowed and the first failure is what the
  // caller sees. The rollback also reaches slots whose detach never ran, so the reference has to
  // accept that.
  static void reattach(OwnedSlot<V>& s) noexcept {
    try {
      s.ref.reattach();
    } catch (...) {
    }
  }
  static void take(OwnedSlot<V>& s) { s.value.emplace(s.ref.template take_value<V>()); }
};

template <Obj T, class P>
struct ArgBind<wire::Owned<T>, P> {
  using V = std::remove_cvref_t<P>;
  using Ops = OwnedOps<T, V>;
  using holder = OwnedSlot<V>;
  static constexpr bool lent = false;
  static constexpr bool exclusive = false;
  static holder decode(ArgReader& r) { return Ops::decode(r); }
  static void detach(holder& h) { Ops::detach(h); }
  static void reattach(holder& h) noexcept { Ops::reattach(h); }
  static void take(holder& h) { Ops::take(h); }
  static LockableObject* object(holder&) { return nullptr; }
  static void release(holder&) {}
  // Dereferences the optional without a test, relying on decode having finished its take step.
  static V&& pass(holder& h) { return std::move(*h.value); }
};

template <Obj T, class P>
struct ArgBind<wire::Opt<wire::Owned<T>>, P> {
  using V = typename ValueOf<std::remove_cvref_t<P>>::type;
  using Ops = OwnedOps<T, V>;
  using holder = std::optional<OwnedSlot<V>>;
  static constexpr bool lent = false;
  static constexpr bool exclusive = false;
  static holder decode(ArgReader& r) {
    // A presence byte comes first; when it is 0, no handle follows and none is read. Any other
    // value counts as present.
    if (r.scalar<std::uint8_t>() == 0) return std::nullopt;
    return Ops::decode(r);
  }
  static void detach(holder& h) {
    if (h) Ops::detach(*h);
  }
  static void reattach(holder& h) noexcept {
    if (h) Ops::reattach(*h);
  }
  static void take(holder& h) {
    if (h) Ops::take(*h);
  }
  static LockableObject* object(holder&) { return nullptr; }
  static void release(holder&) {}
  static std::optional<V> pass(holder& h) {
    if (!h) return std::nullopt;
    return std::move(*h->value);
  }
};

template <Obj T, class P>
struct ArgBind<wire::List<wire::Owned<T>>, P> {
  using V = typename ValueOf<std::remove_cvref_t<P>>::type;
  using Ops = OwnedOps<T, V>;
  using holder = std::vector<OwnedSlot<V>>;
  static constexpr bool lent = false;
  static constexpr bool exclusive = false;
  static holder decode(ArgReader& r) {
    const std::size_t n = r.count();
    holder out;
    // Handles are read in wire order, and that order is kept up to the vector the body receives.
    for (std::size_t i = 0; i < n; ++i) out.push_back(Ops::decode(r));
    return out;
  }
  static void detach(holder& h) {
    // If an element fails halfway, the ones before it have already left the pool; the rollback
    // walks the whole list to bring them back.
    for (auto& s : h) Ops::detach(s);
  }
  static void reattach(holder& h) noexcept {
    for (auto& s : h) Ops::reattach(s);
  }
  static void take(holder& h) {
    for (auto& s : h) Ops::take(s);
  }
  static LockableObject* object(holder&) { return nullptr; }
  static void release(holder&) {}
  static std::vector<V> pass(holder& h) {
    std::vector<V> out;
    out.reserve(h.size());
    // Moves the values out, so move-only objects work and the slots are left with moved-from
    // values.
    for (auto& s : h) out.push_back(std::move(*s.value));
    return out;
  }
};

// An optional list of owned objects: as List<Owned<T>> when the flag says present.
template <Obj T, class P>
struct ArgBind<wire::Opt<wire::List<wire::Owned<T>>>, P> {
  using List = ArgBind<wire::List<wire::Owned<T>>, typename ValueOf<std::remove_cvref_t<P>>::type>;
  using holder = std::optional<typename List::holder>;
  static constexpr bool lent = false;
  static constexpr bool exclusive = false;
  static holder decode(ArgReader& r) {
    if (r.scalar<std::uint8_t>() == 0) return std::nullopt;
    return List::decode(r);
  }
  static void detach(holder& h) {
    if (h) List::detach(*h);
  }
  static void reattach(holder& h) noexcept {
    if (h) List::reattach(*h);
  }
  static void take(holder& h) {
    if (h) List::take(*h);
  }
  static LockableObject* object(holder&) { return nullptr; }
  static void release(holder&) {}
  // An absent list reaches the body as nullopt and a present list of length 0 as an empty vector,
  // so the two stay distinct.
  static std::remove_cvref_t<P> pass(holder& h) {
    if (!h) return std::nullopt;
    return List::pass(*h);
  }
};

// An application function passed directly: the reference its handle carries is taken over.
template <class P>
struct ArgBind<wire::HostFn, P> {
  using holder = HostRef;
  static constexpr bool lent = false;
  static constexpr bool exclusive = false;
  static holder decode(ArgReader& r) { return HostRef::adopt(static_cast<std::uintptr_t>(r.scalar<std::uint64_t>())); }
  static void detach(holder&) {}
  static void reattach(holder&) noexcept {}
  static void take(holder&) {}
  static LockableObject* object(holder&) { return nullptr; }
  static void release(holder&) {}
  // The body's parameter type has to be constructible from a HostRef; the reference moves into it
  // and leaves the holder.
  static std::remove_cvref_t<P> pass(holder& h) { return std::remove_cvref_t<P>(std::move(h)); }
};

// ---- Results ---------------------------------------------------------------------------------

template <class W, class E, class R>
void encode_success(ReplyWriter& reply, R&& result) {
  // A body that returns Expected chooses between the success and error replies itself; any other
  // result is a success. The status byte comes first in both cases, and an Expected without a
  // value type adds nothing after it on success.
  if constexpr (IsExpected<std::remove_cvref_t<R>>::value) {
    static_assert(!std::is_same_v<E, wire::NoError>, "the body returns an error, but the row declares none");
    if (result.has_value()) {
      reply.u8(QUVO_REPLY_SUCCESS);
      if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>) {
        Codec<W>::write(reply, std::move(result).value());
      }
    } else {
      reply.u8(QUVO_REPLY_ERROR);
      ErrorCodec<E>::write(reply, result.error());
    }
  } else {
    reply.u8(QUVO_REPLY_SUCCESS);
    Codec<W>::write(reply, std::forward<R>(result));
  }
}

// ---- Object locks of one call ----------------------------------------------------------------

template <std::size_t N>
struct HeldLocks {
  // Indexed by position in the lock order, not by argument.
  std::array<rt::ObjectLock::Guard, N> guards;
  void release() {
    // Releases in the reverse of the order taken. Testing k before the decrement ends the loop
    // correctly at index 0 and skips it when N is 0.
    for (std::size_t k = N; k-- > 0;) guards[k].release();
  }
  // Covers a body that throws. On the normal path release has already run, so a guard has to
  // tolerate being released twice.
  ~HeldLocks() { release(); }
};

// ---- The adapter of one row ------------------------------------------------------------------

template <class Row, auto Body, class Seq>
struct AdapterImpl;

// Carries one row's call from bytes to reply: decode, lock the lent objects, run the body, encode
// its result, release. The three run functions differ in where this happens. Synchronous rows
// finish on the calling thread and return the reply; pooled and asynchronous rows decode there,
// continue elsewhere and post the reply to the port.
template <class Row, auto Body, std::size_t... I>
struct AdapterImpl<Row, Body, std::index_sequence<I...>> {
  using Params = typename BodyTraits<decltype(Body)>::params;
  using WireArgs = typename Row::template apply_args<TypeList>;
  template <std::size_t K>
  using Bind = ArgBind<typename TypeAt<K, WireArgs>::type, typename TypeAt<K, Params>::type>;
  using Holders = std::tuple<typename Bind<I>::holder...>;
  // The leading zero gives the fold a value for a row without arguments.
  static constexpr std::size_t kLent = (std::size_t{0} + ... + (Bind<I>::lent ? 1 : 0));
  // The operations of one device reach its writer in the order of their calls: an asynchronous
  // row of the device module whose first argument is the device takes its turn as it is called
  // (see rt::CallOrder); its requests pass it as the first of them joins the device's writer.
  static constexpr bool kInDeviceOrder = [] {
    // The argument count is tested in an outer if constexpr because index 0 of an empty list has
    // no definition and would stop the build.
    if constexpr (Row::mode == wire::Exec::Async && Row::arg_count > 0) {
      return Row::module == std::string_view("device") &&
             std::is_same_v<typename TypeAt<0, WireArgs>::type, wire::DeviceId>;
    } else {
      return false;
    }
  }();

  // Turns the argument block into holders, with an all-or-nothing step for owned objects. If the
  // second of two owned arguments fails to detach, the first goes back to its pool, and neither
  // has lost its value, since take starts only after the last detach succeeded.
  static Holders decode(std::uint8_t* vec, std::int32_t vec_len, std::int32_t data_len) {
    ArgReader reader(vec, vec_len, data_len);
    // Braced initialisation reads the arguments in order.
    Holders holders{Bind<I>::decode(reader)...};
    // Has to precede the detaches, so that a failure here leaves the pools as they were.
    reader.finish();
    // Owned objects leave their pools only now, all or none.
    try {
      (Bind<I>::detach(std::get<I>(holders)), ...);
    } catch (...) {  // (a thread's end included: the pools stay whole)
      (Bind<I>::reattach(std::get<I>(holders)), ...);
      throw;
    }
    (Bind<I>::take(std::get<I>(holders)), ...);
    return holders;
  }

  // The lent objects in lock order, with their requests.
  struct LockPlan {
    std::array<LockRequest, kLent> requests{};
    std::array<LockableObject*, kLent> objects{};
  };

  // Numbers the lent arguments from 0, skipping the others, and stores that number in the request.
  // Ordering rearranges the requests but leaves objects as it was, so the number is the link
  // between them. If lent argument 1 comes first, requests[0].argument is 1 and the first guard
  // locks objects[1].
  static LockPlan plan(Holders& holders) {
    LockPlan p;
    std::size_t k = 0;
    (
        [&] {
          if constexpr (Bind<I>::lent) {
            LockableObject* object = Bind<I>::object(std::get<I>(holders));
            p.requests[k] = LockRequest{object->order(), static_cast<std::uint32_t>(k), Bind<I>::exclusive};
            p.objects[k] = object;
            ++k;
          }
        }(),
        ...);
    // One object needs no order and cannot be asked for twice.
    if constexpr (kLent > 1) compute_lock_order(p.requests);
    return p;
  }

  static rt::ObjectLock::Mode mode_of(const LockRequest& r) {
    return r.exclusive ? rt::ObjectLock::Mode::Write : rt::ObjectLock::Mode::Read;
  }

  static void release_lent(Holders& holders) { (Bind<I>::release(std::get<I>(holders)), ...); }

  // decltype(auto) keeps a returned reference a reference. C++ does not fix the order in which the
  // arguments are passed, which does no harm because each pass touches its own holder alone. Call
  // it once per set of holders, as pass moves values out.
  static decltype(auto) invoke(Holders& holders) { return std::invoke(Body, Bind<I>::pass(std::get<I>(holders))...); }

  using BodyResult = decltype(invoke(std::declval<Holders&>()));

  static void encode(ReplyWriter& reply, Holders& holders) {
    if constexpr (std::is_void_v<BodyResult>) {
      invoke(holders);
      // Written after the body has returned, so a body that throws leaves no success byte behind.
      reply.u8(QUVO_REPLY_SUCCESS);
    } else {
      encode_success<typename Row::result, typename Row::error>(reply, invoke(holders));
    }
  }

  // Locks the one lent object of a call that lends one.
  static rt::ObjectLock::Guard lock_single(Holders& holders) {
    // Called only when exactly one argument is lent, so the fold below sets this pointer once
    // before it is dereferenced.
    LockableObject* object = nullptr;
    rt::ObjectLock::Mode mode = rt::ObjectLock::Mode::Read;
    (
        [&] {
          if constexpr (Bind<I>::lent) {
            object = Bind<I>::object(std::get<I>(holders));
            if constexpr (Bind<I>::exclusive) mode = rt::ObjectLock::Mode::Write;
          }
        }(),
        ...);
    return object->lock().lock(mode);
  }

  // Synchronous and pooled calls: locks taken blocking, body, reply, release.
  static ReplyWriter execute_blocking(Holders& holders) {
    ReplyWriter reply;
    if constexpr (kLent == 1) {
      // One object: no order to compute, one guard, given back together with the lend's count.
      rt::ObjectLock::Guard guard = lock_single(holders);
      // Encoding happens under the lock because the result may be a reference into the lent
      // object.
      encode(reply, holders);
      (
          [&] {
            if constexpr (Bind<I>::lent) Bind<I>::release_with(std::get<I>(holders), guard);
          }(),
          ...);
    } else {
      HeldLocks<kLent> locks;
      if constexpr (kLent > 0) {
        LockPlan p = plan(holders);
        for (std::size_t k = 0; k < kLent; ++k) {
          const LockRequest& r = p.requests[k];
          // Calls that take their locks in one common order cannot end up waiting for each other
          // in a circle. The object is looked up through the request, since position k is a place
          // in the lock order.
          locks.guards[k] = p.objects[r.argument]->lock().lock(mode_of(r));
        }
      }
      encode(reply, holders);
      // Locks go before lends: a guard still refers to the lock of its object, so the object has
      // to stay lent until then.
      locks.release();
      release_lent(holders);
    }
    return reply;
  }

  static SyncResult sync_result(ReplyWriter& reply) {
    // The size is read before the buffer leaves the writer.
    const auto len = static_cast<std::int32_t>(reply.size());
    return SyncResult{reply.release_trimmed(), len, 0};
  }

  static SyncResult run_sync(std::uint8_t* vec, std::int32_t vec_len, std::int32_t data_len) {
    [[maybe_unused]] const CallInfo info{std::nullopt, Row::name, CallMode::Sync};
    try {
      Holders holders = decode(vec, vec_len, data_len);
      // The reply is built in place and handed over from there (no move into another writer).
      ReplyWriter reply = execute_blocking(holders);
      return sync_result(reply);
    } catch (...) {
      // catch (...) also stops the unwinding that ends a thread. That has to continue, so it is
      // rethrown without a reply; any other exception becomes a panic reply and does not reach the
      // caller.
      if (rt::thread_ending()) throw;
      ReplyWriter reply = panic_reply(caught_failure_text());
      return sync_result(reply);
    }
  }

  static void run_pooled(std::int64_t port, std::uint8_t* vec, std::int32_t vec_len, std::int32_t data_len) {
    [[maybe_unused]] const CallInfo info{port, Row::name, CallMode::Posted};
    try {
      // Decoding on the calling thread means the posted work never touches the argument bytes. The
      // holders live on the heap and move into the handler with their pointer.
      auto holders = std::make_unique<Holders>(decode(vec, vec_len, data_len));
      asio::post(bridge_handler().runtime.pool(), [port, holders = std::move(holders)]() mutable {
        ReplyWriter reply;
        try {
          reply = execute_blocking(*holders);
        } catch (...) {
          if (rt::thread_ending()) throw;
          reply = panic_reply(caught_failure_text());
        }
        // The arguments are destroyed before the reply goes out, so the application does not see a
        // finished call that still holds its objects. The reply is already encoded and needs
        // nothing from them.
        holders.reset();
        post_reply_outside_tasks(port, std::move(reply));
      });
    } catch (...) {
      if (rt::thread_ending()) throw;
      // Reached when decoding or posting fails; the application still gets one answer on the port.
      post_reply(port, panic_reply(caught_failure_text()));
    }
  }

  // Takes its parameters by value so that they live in the coroutine frame across every
  // suspension. The turn is null for rows that need no device order.
  static rt::Task<void> run_task(std::int64_t port, std::unique_ptr<Holders> holders, std::shared_ptr<rt::Turn> turn) {
    ReplyWriter reply;
    bool failed = false;
    std::string failure;
    try {
      // The wait comes before any lock. A call that held an object while waiting could block an
      // earlier call that needs the same object, and neither would move on.
      if (turn && !turn->reached()) {
        // A named awaitable: no temporary with a destructor may live inside a co_await expression.
        auto earlier = turn->async_wait(asio::use_awaitable);
        co_await std::move(earlier);
      }
      HeldLocks<kLent> locks;
      if constexpr (kLent > 0) {
        LockPlan p = plan(*holders);
        for (std::size_t k = 0; k < kLent; ++k) {
          const LockRequest& r = p.requests[k];
          // Suspends the coroutine instead of blocking the thread that runs the io context.
          locks.guards[k] = co_await p.objects[r.argument]->lock().async_lock(mode_of(r));
        }
      }
      using Value = typename IsTask<BodyResult>::result_type;
      if constexpr (std::is_void_v<Value>) {
        co_await invoke(*holders);
        reply.u8(QUVO_REPLY_SUCCESS);
      } else {
        encode_success<typename Row::result, typename Row::error>(reply, co_await invoke(*holders));
      }
      locks.release();
      release_lent(*holders);
    } catch (...) {
      if (rt::thread_ending()) throw;
      failed = true;
      // The text has to be fetched while the exception is still being handled; the reply is built
      // further down, where success and failure meet again.
      failure = caught_failure_text();
    }
    // Runs after success and failure alike, or later calls would keep waiting behind this one. If
    // a request has already passed the turn, this is a repeat, which pass has to accept.
    if (turn) turn->pass();  // a call that never reached the device's writer
    if (failed) reply = panic_reply(failure);
    holders.reset();
    post_reply_outside_tasks(port, std::move(reply));
  }

  static void run_async(std::int64_t port, std::uint8_t* vec, std::int32_t vec_len, std::int32_t data_len) {
    [[maybe_unused]] const CallInfo info{port, Row::name, CallMode::Posted};
    try {
      auto holders = std::make_unique<Holders>(decode(vec, vec_len, data_len));
      asio::io_context& io = bridge_handler().runtime.io();
      if constexpr (kInDeviceOrder) {
        // Taken on the calling thread before the task is spawned, so turns follow the order of the
        // calls and not the moment at which tasks start. The device id is read here, before the
        // holders are moved away.
        std::shared_ptr<rt::Turn> turn = rt::take_turn(std::get<0>(*holders));
        // The executor gets its own copy of the turn, which leaves the local one free to be moved
        // into the task.
        rt::CallExecutor on(io.get_executor(), turn);
        // The detached token ignores the outcome of the task, so run_task has to turn failures
        // into replies itself.
        asio::co_spawn(on, run_task(port, std::move(holders), std::move(turn)),
                       asio::bind_executor(rt::InlineExecutor{}, asio::detached));
      } else {
        asio::co_spawn(io, run_task(port, std::move(holders), nullptr),
                       asio::bind_executor(rt::InlineExecutor{}, asio::detached));
      }
    } catch (...) {
      if (rt::thread_ending()) throw;
      post_reply(port, panic_reply(caught_failure_text()));
    }
  }

  // Sets one of the two function pointers, sync or posted, according to the row's mode. The
  // assertions tie the mode to the body's type, because only run_task awaits a result.
  static DispatchEntry entry() {
    DispatchEntry e;
    e.canon = &Row::canon;
    e.mode = Row::mode;
    e.name = Row::name;
    if constexpr (Row::mode == wire::Exec::Sync) {
      static_assert(!IsTask<BodyResult>::value, "a synchronous row needs a plain body");
      e.sync = &run_sync;
    } else if constexpr (Row::mode == wire::Exec::Pooled) {
      static_assert(!IsTask<BodyResult>::value, "a pooled row needs a plain body");
      e.posted = &run_pooled;
    } else {
      static_assert(IsTask<BodyResult>::value, "an asynchronous row needs a body that returns rt::Task<T>");
      e.posted = &run_async;
    }
    return e;
  }
};

template <class Row, auto Body>
struct Registration {
  using Params = typename BodyTraits<decltype(Body)>::params;
  // For a member function the object counts too: a method with one parameter needs a row with two
  // arguments.
  static_assert(Params::size == Row::arg_count, "the body's parameters do not match the row's arguments");
  using Impl = AdapterImpl<Row, Body, std::make_index_sequence<Row::arg_count>>;
  // The work is done in the constructor, so a static object of this type registers its row during
  // static initialisation.
  Registration() { register_entry(Row::id, Impl::entry()); }
};

}  // namespace quvo::bridge

// The ## operator does not expand macros among its operands; the second macro adds a step in which
// they are expanded first. The joined name contains the row, so binding a row twice in one source
// file is a redefinition and does not compile.
#define QUVO_BRIDGE_CAT2(a, b) a##b
#define QUVO_BRIDGE_CAT(a, b) QUVO_BRIDGE_CAT2(a, b)

// Binds the row quvo::rows::ROW to a body: a function pointer, a member-function pointer
// (the object is the first argument) or a captureless lambda written with a leading '+'.
#define QUVO_BIND(ROW, ...)                                                                   \
  [[maybe_unused]] static const ::quvo::bridge::Registration<::quvo::rows::ROW, __VA_ARGS__> \
      QUVO_BRIDGE_CAT(quvo_bound_row_, ROW){};
