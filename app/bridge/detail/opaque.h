// Library objects held by the application: a counted handle per object.
//
// A wrapper owns one count of its library object. Copies of a wrapper share that count (they are
// references to one object); when the last copy is gone the count is given back through the
// type's core_arc_decrement export, on whatever thread that happens. Lending (passing by
// reference) adds a count for the call; handing over (passing owned) gives the wrapper's count to
// the library and detaches every copy: using it afterwards raises DisposedHandleError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/detail/core_lib_wire.h"
#include "quvo/wire.h"

namespace quvo::app {

// The application's name of a library type ("AmbientLed" for AmbientLED objects).
std::string_view app_type_name(wire::Obj type);

// The reference-count exports of one type, bound on first use (needs an initialised bridge).
struct OpaqueTypeData {
  CoreLibWire::ArcFn increment = nullptr;  // looked up at the first lend
  CoreLibWire::ArcFn decrement = nullptr;  // looked up at the first reception
  static OpaqueTypeData& of(wire::Obj type);
  CoreLibWire::ArcFn increment_fn(wire::Obj type);
};

class OpaqueHandle {
 public:
  OpaqueHandle(wire::Obj type, std::uint64_t handle, std::int32_t size_hint, CoreLibWire::ArcFn decrement)
      : type_(type), handle_(handle), size_hint_(size_hint), decrement_(decrement) {}
  OpaqueHandle(const OpaqueHandle&) = delete;
  OpaqueHandle& operator=(const OpaqueHandle&) = delete;
  ~OpaqueHandle();

  wire::Obj type() const { return type_; }
  std::int32_t size_hint() const { return size_hint_; }
  bool is_disposed() const { return !handle_.has_value(); }
  // The handle without any count change; throws DisposedHandleError once handed over.
  std::uint64_t peek() const;
  // A new count for the library; the wrapper keeps its own.
  std::uint64_t lend();
  // The wrapper's own count for the library; the wrapper is detached.
  std::uint64_t hand_over();
  // Undoes a hand-over whose call was never sent.
  void take_back(std::uint64_t handle) { handle_ = handle; }

 private:
  wire::Obj type_;
  std::optional<std::uint64_t> handle_;
  std::int32_t size_hint_;
  CoreLibWire::ArcFn decrement_;
};

// The wrapper of a library object of type T.
template <wire::Obj T>
class Opaque {
 public:
  static constexpr wire::Obj type = T;

  // Takes over the count that came with a reply.
  static Opaque receive(std::uint64_t handle, std::int32_t size_hint) {
    return Opaque(std::make_shared<OpaqueHandle>(T, handle, size_hint, OpaqueTypeData::of(T).decrement));
  }
  explicit Opaque(std::shared_ptr<OpaqueHandle> handle) : handle_(std::move(handle)) {}

  OpaqueHandle& handle() const { return *handle_; }
  bool isDisposed() const { return handle_->is_disposed(); }
  bool operator==(const Opaque& other) const { return handle_ == other.handle_; }

 private:
  std::shared_ptr<OpaqueHandle> handle_;
};

// The wrapper class of each type (specialised by the record wrappers).
template <wire::Obj T>
struct WrapperOf {
  using type = Opaque<T>;
};
template <wire::Obj T>
using Wrapper = typename WrapperOf<T>::type;

// A wrapper of class W (an Opaque<T> or a record wrapper) taking over a received count.
template <class W>
W receive_wrapper(std::uint64_t handle, std::int32_t size_hint) {
  return W(Opaque<W::type>::receive(handle, size_hint));
}

}  // namespace quvo::app
