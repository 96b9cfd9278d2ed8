/*
 * Manages the counts that application wrappers hold on library objects. OpaqueTypeData keeps the
 * count functions of each type. OpaqueHandle calls its stored decrement in the destructor, while
 * lend and hand_over both start from peek, which throws once the handle is gone.
 */
#include "bridge/detail/opaque.h"

#include <array>
#include <string>

#include "bridge/core_lib.h"
#include "bridge/errors.h"

namespace quvo::app {

std::string_view app_type_name(wire::Obj type) {
  using wire::Obj;
  switch (type) {
    case Obj::AmbientLED: return "AmbientLed";
    case Obj::LCDInfo: return "LcdInfo";
    case Obj::LCDWidget: return "LcdWidget";
    case Obj::LCDFill: return "LcdFill";
    case Obj::LCDFont: return "LcdFont";
    case Obj::LEDInfo: return "LedInfo";
    case Obj::RFConfig: return "RfConfig";
    case Obj::SafeCallback2u128bool: return "SafeCallback2U128Bool";
    case Obj::SafeCallback2u128Vecu8: return "SafeCallback2U128VecU8";
    case Obj::SafeCallbackVecu8: return "SafeCallbackVecU8";
    // The remaining types go by the library's own name.
    default: return wire::obj_name(type);
  }
}

OpaqueTypeData& OpaqueTypeData::of(wire::Obj type) {
  static std::array<OpaqueTypeData, wire::kObjCount> data{};  // user-interface thread only
  OpaqueTypeData& entry = data[static_cast<std::size_t>(type)];
  // Bound at reception, so a wrapper's destructor carries its own function pointer and need not
  // touch this table, which belongs to one thread.
  if (entry.decrement == nullptr) entry.decrement = CoreLib::instance().api().wire().decrement(type);
  return entry;
}

CoreLibWire::ArcFn OpaqueTypeData::increment_fn(wire::Obj type) {
  if (increment == nullptr) increment = CoreLib::instance().api().wire().increment(type);
  return increment;
}

OpaqueHandle::~OpaqueHandle() {
  if (handle_ && decrement_ != nullptr) decrement_(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(*handle_)));
}

std::uint64_t OpaqueHandle::peek() const {
  if (!handle_) {
    throw DisposedHandleError("A " + std::string(app_type_name(type_)) +
                              " was used after being disposed (it was handed over to the core library)");
  }
  return *handle_;
}

std::uint64_t OpaqueHandle::lend() {
  // Checked first, so a detached wrapper throws before a count is added.
  const std::uint64_t handle = peek();
  OpaqueTypeData::of(type_).increment_fn(type_)(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(handle)));
  return handle;
}

std::uint64_t OpaqueHandle::hand_over() {
  const std::uint64_t handle = peek();
  // The empty handle keeps the destructor from giving back a count the library now owns; take_back
  // restores it.
  handle_.reset();
  return handle;
}

}  // namespace quvo::app
