/*
 * Turns a call of an application function into a posted message and a wait for the matching
 * answer. HostArgs gathers the values, HostCallable::post registers a PendingCall under an id and
 * sends the message, and a blocking or a coroutine wait lasts until that PendingCall is over. The
 * answer comes back with the same id through CallbackRegistry::deliver, and decode_flag turns its
 * bytes into the flag or a CallbackFailed. Ownership follows the post: HostArgs gives back its
 * bytes and objects unless the message was taken. The registry and each PendingCall have their own
 * mutex, and neither is held while the other is locked.
 */
#include "bridge/callbacks.h"

#include <cstdlib>
#include <cstring>

#include "api/runtime/thread_end.h"
#include "bridge/dispatch.h"

namespace quvo::bridge {

// ---- Output ----------------------------------------------------------------------------------

bool CallbackOutput::decode_flag() {
  // The vector goes to the reader and vec_ becomes null, so the destructor frees nothing; an
  // output can therefore be decoded only once.
  ArgReader reader(std::exchange(vec_, nullptr), vec_len_, data_len_);
  std::uint8_t action = 0;
  try {
    action = reader.scalar<std::uint8_t>();
  } catch (const Panic&) {
    throw CallbackFailed("The application answered a callback with an empty output");
  }
  if (action == 0) {
    bool flag = false;
    try {
      // Any nonzero byte counts as true: [0, 5] reads like [0, 1].
      flag = reader.scalar<std::uint8_t>() != 0;
      reader.finish();
    } catch (const Panic& e) {
      throw CallbackFailed(std::string("Malformed callback output: ") + e.what());
    }
    return flag;
  }
  if (action == 1) {
    std::string text;
    try {
      text = Codec<wire::Text>::read(reader);
      reader.finish();
    } catch (const Panic& e) {
      throw CallbackFailed(std::string("Malformed callback output: ") + e.what());
    }
    throw CallbackFailed("The application raised an error in a callback that cannot fail: " + text);
  }
  throw CallbackFailed(std::string(kUnreachablePrefix) + "callback output with action " + std::to_string(action));
}

// ---- PendingCall -----------------------------------------------------------------------------

void PendingCall::end(std::optional<CallbackOutput> output, std::optional<std::string> failure) {
  // Moved out under the lock but run after it, so whatever the resumption leads to can lock mutex_
  // again.
  std::function<void()> resume;
  {
    std::lock_guard<std::mutex> held(mutex_);
    // The first outcome wins. A later output is dropped with the parameter, whose destructor frees
    // its vector.
    if (over()) return;
    output_ = std::move(output);
    failure_ = std::move(failure);
    resume = std::move(resume_);
  }
  cv_.notify_all();
  if (resume) resume();
}

void PendingCall::complete(CallbackOutput output) { end(std::move(output), std::nullopt); }

void PendingCall::fail(std::string why) { end(std::nullopt, std::move(why)); }

// Needs mutex_ held and the call over. Since end() sets exactly one of the two, no failure means
// there is an output. It is moved out, so a call serves a single wait.
CallbackOutput PendingCall::take() {
  if (failure_) throw CallbackFailed(*failure_);
  return std::move(*output_);
}

CallbackOutput PendingCall::wait_blocking() {
  rt::ensure_may_block();
  std::unique_lock<std::mutex> held(mutex_);
  // The predicate is checked before sleeping, so an answer that came before the wait began is not
  // missed.
  cv_.wait(held, [&] { return over(); });
  return take();
}

rt::Task<CallbackOutput> PendingCall::wait() {
  auto executor = co_await asio::this_coro::executor;
  // A named awaitable: no temporary with a destructor may live inside a co_await expression (the
  // executor the initiation captures may own a call's turn, see rt::CallOrder).
  auto initiated = asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, executor](auto handler) mutable {
        // std::function needs a copyable target and the coroutine's handler is move-only, hence
        // the shared pointer.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        // Posting to the task's own executor keeps the coroutine from continuing inside end(), on
        // the thread that delivered the answer.
        auto resume = [shared, executor]() mutable { asio::post(executor, [shared]() mutable { (*shared)(); }); };
        std::unique_lock<std::mutex> held(mutex_);
        // Checked under the mutex that end() takes: either the outcome is already there and the
        // handler is posted now, or resume_ is stored before end() can look for it. No wake-up
        // falls between.
        if (over()) {
          held.unlock();
          resume();
          return;
        }
        resume_ = std::move(resume);
      },
      asio::use_awaitable);
  co_await std::move(initiated);
  std::lock_guard<std::mutex> held(mutex_);
  co_return take();
}

// ---- Registry --------------------------------------------------------------------------------

std::int32_t CallbackRegistry::add(std::shared_ptr<PendingCall> call) {
  std::lock_guard<std::mutex> held(mutex_);
  for (;;) {
    // The counter is unsigned and so wraps without overflow: after 2147483647 the id is
    // -2147483648, and after -1 come 0 and 1.
    const auto id = static_cast<std::int32_t>(next_++);
    if (calls_.contains(id)) continue;
    calls_.emplace(id, std::move(call));
    return id;
  }
}

void CallbackRegistry::remove(std::int32_t id) {
  // Declared before the lock, so it is destroyed after the unlock and a last reference to the call
  // does not die under the registry's mutex.
  std::shared_ptr<PendingCall> dropped;
  std::lock_guard<std::mutex> held(mutex_);
  const auto it = calls_.find(id);
  if (it == calls_.end()) return;
  dropped = std::move(it->second);
  calls_.erase(it);
}

void CallbackRegistry::deliver(std::int32_t id, CallbackOutput output) {
  std::shared_ptr<PendingCall> call;
  {
    std::lock_guard<std::mutex> held(mutex_);
    const auto it = calls_.find(id);
    if (it != calls_.end()) {
      // Erasing the entry with the lookup makes a second answer for the same id find nothing. The
      // call is completed after the unlock.
      call = std::move(it->second);
      calls_.erase(it);
    }
  }
  if (call) call->complete(std::move(output));
  // Otherwise the output is freed here.
}

std::size_t CallbackRegistry::waiting() {
  std::lock_guard<std::mutex> held(mutex_);
  return calls_.size();
}

void CallbackRegistry::set_next_id_for_tests(std::uint32_t next) {
  std::lock_guard<std::mutex> held(mutex_);
  next_ = next;
}

// ---- Arguments -------------------------------------------------------------------------------

HostArgs::~HostArgs() {
  // A moved-from HostArgs also gets here with posted_ false, but its lists are empty and nothing
  // is released twice.
  if (!posted_) abandon();
}

QuvoHostValue& HostArgs::push() {
  // Each slot has its own allocation, so the value addresses that post() collects stay valid while
  // slots_ grows.
  slots_.push_back(std::make_unique<Slot>());
  return slots_.back()->value;
}

HostArgs& HostArgs::flag(bool v) {
  QuvoHostValue& value = push();
  value.kind = QUVO_HOST_FLAG;
  value.value.flag = v;
  return *this;
}

HostArgs& HostArgs::i32(std::int32_t v) {
  QuvoHostValue& value = push();
  value.kind = QUVO_HOST_I32;
  value.value.i32 = v;
  return *this;
}

HostArgs& HostArgs::f64(double v) {
  QuvoHostValue& value = push();
  value.kind = QUVO_HOST_DOUBLE;
  value.value.f64 = v;
  return *this;
}

HostArgs& HostArgs::text(std::string_view v) {
  // The value is passed as a C string, which would end at the first NUL and cut the text short.
  if (v.find('\0') != std::string_view::npos) v = {};
  texts_.emplace_back(v);
  QuvoHostValue& value = push();
  value.kind = QUVO_HOST_TEXT;
  value.value.text = texts_.back().c_str();
  return *this;
}

HostArgs& HostArgs::device_id(u128 id) { return text(u128_to_string(id)); }

HostArgs& HostArgs::bytes(std::span<const std::uint8_t> v) {
  std::uint8_t* storage = empty_vector_placeholder();
  // malloc(0) may return null, which would look like a failed allocation, so an empty list uses
  // the shared placeholder.
  if (!v.empty()) {
    storage = static_cast<std::uint8_t*>(std::malloc(v.size()));
    if (storage == nullptr) throw std::bad_alloc();
    std::memcpy(storage, v.data(), v.size());
  }
  QuvoHostValue& value = push();
  value = handed_over_bytes(storage, v.size());
  return *this;
}

HostArgs& HostArgs::object_handle(Obj type, std::uint64_t handle) {
  // Recorded so that abandon() can drop the pool's reference if the message is never taken.
  objects_.emplace_back(type, handle);
  slots_.push_back(std::make_unique<Slot>());
  Slot& slot = *slots_.back();
  slot.pair = std::make_unique<QuvoHostValue[]>(2);
  slot.pair_items = std::make_unique<QuvoHostValue*[]>(2);
  slot.pair[0].kind = QUVO_HOST_I64;
  // The cast keeps the 64 bits; a handle of 2^63 or more shows as a negative number.
  slot.pair[0].value.i64 = static_cast<std::int64_t>(handle);
  slot.pair[1].kind = QUVO_HOST_I64;
  slot.pair[1].value.i64 = wire::obj_size_hint(type);
  slot.pair_items[0] = &slot.pair[0];
  slot.pair_items[1] = &slot.pair[1];
  slot.value.kind = QUVO_HOST_LIST;
  slot.value.value.list.count = 2;
  slot.value.value.list.values = slot.pair_items.get();
  return *this;
}

void HostArgs::abandon() {
  for (auto& slot : slots_) release_unposted(slot->value);
  for (const auto& [type, handle] : objects_) {
    try {
      pool(type).decrement(handle);
    } catch (...) {
      if (rt::thread_ending()) throw;
    }
  }
  objects_.clear();
}

// ---- Calls -----------------------------------------------------------------------------------

void HostCallable::post(HostArgs& args, const std::shared_ptr<PendingCall>& call) {
  BridgeHandler& handler = bridge_handler();
  // Registered before posting, because the host may answer on another thread before post_message
  // returns.
  const std::int32_t id = handler.callbacks.add(call);

  // The message carries one reference of the host object; the application's decode releases it.
  HostObject* function = function_.get();
  function->retain();

  QuvoHostValue head[3]{};
  head[0].kind = QUVO_HOST_I32;
  head[0].value.i32 = QUVO_HOST_MESSAGE_CALL;
  head[1].kind = QUVO_HOST_I64;
  head[1].value.i64 = static_cast<std::int64_t>(function->address());
  head[2].kind = QUVO_HOST_I32;
  head[2].value.i32 = id;
  std::vector<QuvoHostValue*> items;
  // Two arguments give a list of five. The head, this list and the message live in this frame, so
  // nothing may point to them after the return.
  items.reserve(3 + args.slots_.size());
  for (auto& value : head) items.push_back(&value);
  for (auto& slot : args.slots_) items.push_back(&slot->value);
  QuvoHostValue message{};
  message.kind = QUVO_HOST_LIST;
  message.value.list.count = static_cast<intptr_t>(items.size());
  message.value.list.values = items.data();

  // After the host's shutdown nobody answers either: such a call fails like an unposted one.
  bool posted = false;
  try {
    posted = !host_shut_down() && post_message(function->port(), &message);
  } catch (...) {
    if (!rt::thread_ending()) throw;
    // The host ended this thread while it took the message (what it took is its own now): the
    // call is over for the library.
    args.posted_ = true;
    handler.callbacks.remove(id);
    call->fail("The thread that posted a callback call ended");
    throw;
  }
  if (!posted) {
    // Nobody will answer: the call fails now instead of waiting for ever.
    handler.callbacks.remove(id);
    function->release();
    throw CallbackFailed("Failed to post a callback call to the application: port " +
                         std::to_string(function->port()) + " did not take the message");
  }
  args.posted_ = true;
}

bool HostCallable::call(HostArgs args) {
  // Checked before posting, so a thread that may not block is refused before the application sees
  // a call.
  rt::ensure_may_block();
  auto call = std::make_shared<PendingCall>();
  post(args, call);
  return call->wait_blocking().decode_flag();
}

rt::Task<bool> HostCallable::call_async(HostArgs args) {
  // The message goes out from a handler of its own, not from this task's frame, which could not
  // let the thread's end through should the host end the thread it posts on. (The task holds its
  // callback object, and with it this callable, until the call is over.)
  auto call = std::make_shared<PendingCall>();
  rt::Runtime::post_outside_tasks([this, call, args = std::make_shared<HostArgs>(std::move(args))] {
    try {
      post(*args, call);
    } catch (const std::exception& e) {
      // The waiting task cannot see an exception thrown in this handler, so the failure reaches it
      // through the call.
      call->fail(e.what());
    } catch (...) {
      if (rt::thread_ending()) throw;
      call->fail("Failed to post a callback call to the application");
    }
  });
  // The handler may post, and the host answer, before this wait starts; wait() then finds the call
  // over and resumes at once.
  CallbackOutput output = co_await call->wait();
  co_return output.decode_flag();
}

}  // namespace quvo::bridge
