// The library functions that belong to no device, one group per library module, and the
// callback objects that carry application functions into the library. A callback object is
// handed over when it is passed on (the wrapper is disposed afterwards); its function runs on the
// user-interface thread and answers a flag; an exception is reported to the library as the
// call's failure.
#pragma once

#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "bridge/core_lib.h"

namespace quvo::app {

namespace hid_api {
// Vendor and product filter; an absent product id admits every product of the vendor.
using DeviceFilter = std::tuple<std::uint16_t, std::optional<std::uint16_t>>;
CallResult<rows::request_device> requestDevice(const std::vector<DeviceFilter>& filters);
CallResult<rows::is_supported> isSupported();
}  // namespace hid_api

namespace input_recorder {
CallResult<rows::start_input_record> startInputRecord(const SafeCallbackInputEvent& callback);
SafeCallbackInputEvent createSafeCallbackInputEvent(std::function<bool(InputEvent)> function);
}  // namespace input_recorder

namespace log {
CallResult<rows::let_core_log_to_host> letCoreLogToHost(const SafeCallbackString& callback);
}  // namespace log

namespace utility {
SafeCallbackString createSafeCallbackStr(std::function<bool(QString)> function);
SafeCallback2U128Bool createSafeCallbackU128Bool(std::function<bool(u128, bool)> function);
SafeCallbackVecU8 createSafeCallbackVecu8(std::function<bool(QByteArray)> function);
SafeCallback2U128VecU8 createSafeCallbackU128Vecu8(std::function<bool(u128, QByteArray)> function);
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
