// Calling application functions: callback objects and progress functions.
//
// A callback object (SafeCallbackString, SafeCallback2u128bool, ...) wraps one application
// function; copies share one callable, and two copies are the same callback when same_as()
// says so. Calling one posts [1, host object, call id, arguments...] to the function's handler
// port and waits until the host answers through core_callback_deliver_output:
//
//   bool taken = callback.call(line);                 // blocks this thread (never a runtime worker)
//   bool taken = co_await callback.call_async(line);  // inside a runtime task
//
// Both throw CallbackFailed when the message cannot be posted, when the application reports an
// error, or when its answer is malformed; inside a bridge call that becomes the call's Panic reply.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/runtime/runtime.h"
#include "bridge/host.h"
#include "bridge/pools.h"
#include "api/base/values.h"

namespace quvo::bridge {

class CallbackFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The output of one callback call, as the host delivered it (owns the vector).
class CallbackOutput {
 public:
  CallbackOutput() = default;
  CallbackOutput(std::uint8_t* vec, std::int32_t vec_len, std::int32_t data_len)
      : vec_(vec), vec_len_(vec_len), data_len_(data_len) {}
  CallbackOutput(CallbackOutput&& o) noexcept
      : vec_(std::exchange(o.vec_, nullptr)), vec_len_(o.vec_len_), data_len_(o.data_len_) {}
  CallbackOutput& operator=(CallbackOutput&& o) noexcept {
    std::swap(vec_, o.vec_);
    std::swap(vec_len_, o.vec_len_);
    std::swap(data_len_, o.data_len_);
    return *this;
  }
  ~CallbackOutput() { free_vector(vec_, vec_len_); }

  // [0, flag] gives the flag; [1, text] and every malformed output throw CallbackFailed.
  bool decode_flag();

 private:
  std::uint8_t* vec_ = nullptr;
  std::int32_t vec_len_ = 0;
  std::int32_t data_len_ = 0;
};

// One call waiting for its output.
class PendingCall {
 public:
  void complete(CallbackOutput output);
  // Ends the call without an output: its wait throws CallbackFailed with `why`.
  void fail(std::string why);
  CallbackOutput wait_blocking();
  rt::Task<CallbackOutput> wait();

 private:
  bool over() const { return output_.has_value() || failure_.has_value(); }
  // Ends the call with one of the two, unless it is over already, and wakes its wait.
  void end(std::optional<CallbackOutput> output, std::optional<std::string> failure);
  CallbackOutput take();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<CallbackOutput> output_;
  std::optional<std::string> failure_;
  std::function<void()> resume_;
};

// Call ids and the calls waiting for their outputs.
class CallbackRegistry {
 public:
  // Takes the next call id (from 1, wrapping, skipping ids still waiting) and registers `call`.
  std::int32_t add(std::shared_ptr<PendingCall> call);
  void remove(std::int32_t id);
  // Hands an output to its waiting call; an unknown id only frees the output.
  void deliver(std::int32_t id, CallbackOutput output);
  std::size_t waiting();
  void set_next_id_for_tests(std::uint32_t next);

 private:
  std::mutex mutex_;
  std::unordered_map<std::int32_t, std::shared_ptr<PendingCall>> calls_;
  std::uint32_t next_ = 1;
};

// ---- Arguments of a call ---------------------------------------------------------------------

// The arguments of one callback call, in the host's value form.
class HostArgs {
 public:
  HostArgs() = default;
  HostArgs(const HostArgs&) = delete;
  HostArgs& operator=(const HostArgs&) = delete;
  HostArgs(HostArgs&&) = default;
  HostArgs& operator=(HostArgs&&) = default;
  ~HostArgs();

  HostArgs& flag(bool v);
  HostArgs& i32(std::int32_t v);
  HostArgs& f64(double v);
  // A text with a NUL character is posted as the empty text.
  HostArgs& text(std::string_view v);
  // A device id travels as its decimal text.
  HostArgs& device_id(u128 id);
  // Handed over without a further copy; an empty list travels as a copied empty list.
  HostArgs& bytes(std::span<const std::uint8_t> v);
  // A new library object owned by the application: [handle, size hint].
  template <class V>
  HostArgs& object(Obj type, V value) {
    return object_handle(type, create_object(type, std::move(value)));
  }

 private:
  friend class HostCallable;
  HostArgs& object_handle(Obj type, std::uint64_t handle);
  QuvoHostValue& push();
  // Undoes what the host would have owned (the post failed).
  void abandon();

  struct Slot {
    QuvoHostValue value{};
    std::unique_ptr<QuvoHostValue[]> pair;  // the [handle, size hint] list of an object
    std::unique_ptr<QuvoHostValue*[]> pair_items;
  };
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::string> texts_;
  std::vector<std::pair<Obj, std::uint64_t>> objects_;
  bool posted_ = false;
};

// ---- The shared callable ---------------------------------------------------------------------

// One application function held through its host object.
class HostCallable {
 public:
  explicit HostCallable(HostRef function) : function_(std::move(function)) {}

  bool call(HostArgs args);
  rt::Task<bool> call_async(HostArgs args);

  std::int64_t port() const { return function_.get()->port(); }
  std::uintptr_t identity() const { return function_ ? function_.get()->identity() : 0; }

 private:
  // Posts the call message for `call` and registers it. Throws CallbackFailed when not posted.
  void post(HostArgs& args, const std::shared_ptr<PendingCall>& call);
  HostRef function_;
};

// Base of the callback objects: a shared callable.
class HostCallbackBase {
 public:
  HostCallbackBase() = default;
  explicit HostCallbackBase(HostRef function) : callable_(std::make_shared<HostCallable>(std::move(function))) {}

  bool same_as(const HostCallbackBase& other) const { return callable_ == other.callable_; }
  // The application object behind the callback (0 for an empty one): two callback objects made
  // from one application function have the same identity.
  std::uintptr_t host_identity() const { return callable_ ? callable_->identity() : 0; }
  explicit operator bool() const { return callable_ != nullptr; }

 protected:
  bool invoke(HostArgs args) const { return callable().call(std::move(args)); }
  rt::Task<bool> invoke_async(HostArgs args) const { return callable().call_async(std::move(args)); }

 private:
  HostCallable& callable() const {
    if (!callable_) throw CallbackFailed("The callback object holds no function");
    return *callable_;
  }
  std::shared_ptr<HostCallable> callable_;
};

// (text) -> flag: log lines, changed files.
class SafeCallbackString : public HostCallbackBase {
 public:
  using HostCallbackBase::HostCallbackBase;
  static constexpr Obj kType = Obj::SafeCallbackString;
  bool call(std::string_view text) const { return invoke(std::move(HostArgs().text(text))); }
  rt::Task<bool> call_async(std::string_view text) const { return invoke_async(std::move(HostArgs().text(text))); }
};

// (device id, connected) -> flag: connection listeners.
class SafeCallback2u128bool : public HostCallbackBase {
 public:
  using HostCallbackBase::HostCallbackBase;
  static constexpr Obj kType = Obj::SafeCallback2u128bool;
  bool call(u128 id, bool flag) const { return invoke(std::move(HostArgs().device_id(id).flag(flag))); }
  rt::Task<bool> call_async(u128 id, bool flag) const {
    return invoke_async(std::move(HostArgs().device_id(id).flag(flag)));
  }
};

// (device id, report bytes) -> flag: report listeners.
class SafeCallback2u128Vecu8 : public HostCallbackBase {
 public:
  using HostCallbackBase::HostCallbackBase;
  static constexpr Obj kType = Obj::SafeCallback2u128Vecu8;
  bool call(u128 id, std::span<const std::uint8_t> bytes) const {
    return invoke(std::move(HostArgs().device_id(id).bytes(bytes)));
  }
  rt::Task<bool> call_async(u128 id, std::span<const std::uint8_t> bytes) const {
    return invoke_async(std::move(HostArgs().device_id(id).bytes(bytes)));
  }
};

// (byte, flag) -> flag; the byte is posted as an i32.
class SafeCallback2u8bool : public HostCallbackBase {
 public:
  using HostCallbackBase::HostCallbackBase;
  static constexpr Obj kType = Obj::SafeCallback2u8bool;
  bool call(std::uint8_t value, bool flag) const { return invoke(std::move(HostArgs().i32(value).flag(flag))); }
  rt::Task<bool> call_async(std::uint8_t value, bool flag) const {
    return invoke_async(std::move(HostArgs().i32(value).flag(flag)));
  }
};

// (bytes) -> flag: the streamed display-asset read.
class SafeCallbackVecu8 : public HostCallbackBase {
 public:
  using HostCallbackBase::HostCallbackBase;
  static constexpr Obj kType = Obj::SafeCallbackVecu8;
  bool call(std::span<const std::uint8_t> bytes) const { return invoke(std::move(HostArgs().bytes(bytes))); }
  rt::Task<bool> call_async(std::span<const std::uint8_t> bytes) const {
    return invoke_async(std::move(HostArgs().bytes(bytes)));
  }
};

// (double) -> flag.
class SafeCallbackf64 : public HostCallbackBase {
 public:
  using HostCallbackBase::HostCallbackBase;
  static constexpr Obj kType = Obj::SafeCallbackf64;
  bool call(double value) const { return invoke(std::move(HostArgs().f64(value))); }
  rt::Task<bool> call_async(double value) const { return invoke_async(std::move(HostArgs().f64(value))); }
};

// (DeviceStatus) -> flag: the application receives a new DeviceStatus object [handle, 152] of its
// own; V is the library's status value type.
class SafeCallbackDeviceStatus : public HostCallbackBase {
 public:
  using HostCallbackBase::HostCallbackBase;
  static constexpr Obj kType = Obj::SafeCallbackDeviceStatus;
  template <class V>
  bool call(V status) const {
    return invoke(std::move(HostArgs().object(Obj::DeviceStatus, std::move(status))));
  }
  template <class V>
  rt::Task<bool> call_async(V status) const {
    return invoke_async(std::move(HostArgs().object(Obj::DeviceStatus, std::move(status))));
  }
};

// (InputEvent) -> flag: a new InputEvent object [handle, 128] owned by the application.
class SafeCallbackInputEvent : public HostCallbackBase {
 public:
  using HostCallbackBase::HostCallbackBase;
  static constexpr Obj kType = Obj::SafeCallbackInputEvent;
  template <class V>
  bool call(V event) const {
    return invoke(std::move(HostArgs().object(Obj::InputEvent, std::move(event))));
  }
  template <class V>
  rt::Task<bool> call_async(V event) const {
    return invoke_async(std::move(HostArgs().object(Obj::InputEvent, std::move(event))));
  }
};

// A progress function passed directly as an argument (wire type HostFn): (fraction) -> flag,
// posted as a double.
class ProgressFunction : public HostCallbackBase {
 public:
  using HostCallbackBase::HostCallbackBase;
  bool call(float fraction) const { return invoke(std::move(HostArgs().f64(static_cast<double>(fraction)))); }
  rt::Task<bool> call_async(float fraction) const {
    return invoke_async(std::move(HostArgs().f64(static_cast<double>(fraction))));
  }
};

}  // namespace quvo::bridge
