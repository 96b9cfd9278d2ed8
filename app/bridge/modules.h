// The library functions that belong to no device, one group per library module, and the
// callback objects that carry application functions into the library. A callback object is
// handed over when it is passed on (the wrapper is disposed afterwards); its function runs on the
// user-interface thread and answers a flag, at once or later through a Future; the library's
// call waits for the flag. An exception (thrown, or failing the Future) is reported to the
// library as the call's failure.
//
//   utility::createSafeCallbackVecu8([](QByteArray bytes) { return keep(bytes); });          // bool
//   utility::createSafeCallbackVecu8([this](QByteArray bytes) { return askTheUser(bytes); });  // Future<bool>
#pragma once

#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bridge/core_lib.h"

namespace quvo::app {

// An application function of A... that answers a flag (bool) or a Future<bool>.
template <class... A>
class AppFunction {
 public:
  template <class F>
    requires std::is_same_v<std::invoke_result_t<F&, A...>, Future<bool>> || std::is_invocable_r_v<bool, F&, A...>
  AppFunction(F function) {
    if constexpr (std::is_same_v<std::invoke_result_t<F&, A...>, Future<bool>>) {
      body_ = std::move(function);
    } else {
      body_ = [function = std::move(function)](A... arguments) mutable {
        return Future<bool>::ready(static_cast<bool>(function(std::move(arguments)...)));
      };
    }
  }
  Future<bool> operator()(A... arguments) const { return body_(std::move(arguments)...); }

 private:
  std::function<Future<bool>(A...)> body_;
};

namespace hid_api {
// Vendor and product filter; an absent product id admits every product of the vendor.
using DeviceFilter = std::tuple<std::uint16_t, std::optional<std::uint16_t>>;
CallResult<rows::request_device> requestDevice(const std::vector<DeviceFilter>& filters);
CallResult<rows::is_supported> isSupported();
// The devices found whose HID nodes this user may not open.
CallResult<rows::hid_api_get_refused_devices> getRefusedDevices();
}  // namespace hid_api

namespace input_recorder {
CallResult<rows::start_input_record> startInputRecord(const SafeCallbackInputEvent& callback);
SafeCallbackInputEvent createSafeCallbackInputEvent(AppFunction<InputEvent> function);
}  // namespace input_recorder

namespace log {
CallResult<rows::let_core_log_to_host> letCoreLogToHost(const SafeCallbackString& callback);
}  // namespace log

namespace utility {
SafeCallbackString createSafeCallbackStr(AppFunction<QString> function);
SafeCallback2U128Bool createSafeCallbackU128Bool(AppFunction<u128, bool> function);
SafeCallbackVecU8 createSafeCallbackVecu8(AppFunction<QByteArray> function);
SafeCallback2U128VecU8 createSafeCallbackU128Vecu8(AppFunction<u128, QByteArray> function);
CallResult<rows::sub_file_change> subFileChange(const QString& path, const SafeCallbackString& callback);
}  // namespace utility

namespace device {
// The library first reports (id, true) for every device already connected, then every change.
CallResult<rows::device_sub_connection_changed> subConnectionChanged(const SafeCallback2U128Bool& callback);
}  // namespace device

namespace utility {
// The rectangle that holds every display: left, right, top, bottom (it always contains (0, 0)).
CallResult<rows::get_screens_rect> getScreensRect();
}  // namespace utility

namespace version {
CallResult<rows::get_lib_name> getLibName();
CallResult<rows::get_lib_version> getLibVersion();
CallResult<rows::get_lib_build_time> getLibBuildTime();
}  // namespace version

// Text forms of the enumerations that cross the bridge: "ScreenLayer.main", "InputEventType.keyPress".
QString toString(wire::ScreenLayer layer);
QString toString(wire::InputEventType type);

namespace os_service {
CallResult<rows::install_service> installService(const QString& executable);
CallResult<rows::uninstall_service> uninstallService();
}  // namespace os_service

}  // namespace quvo::app
