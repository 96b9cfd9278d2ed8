/*
 * Forwards the library functions that belong to no device: each wrapper names its row as the
 * template argument of core_call and passes its arguments on in order. The functions that take an
 * AppFunction first wrap it with host_function and answer a callback object. Such an object is
 * then given to a subscribing call such as subFileChange or letCoreLogToHost, so creation comes
 * before subscription. Nothing is stored here between calls. The two toString overloads work from
 * local name tables and do not call the library.
 */
#include "bridge/modules.h"

namespace quvo::app {

namespace hid_api {
CallResult<rows::request_device> requestDevice(const std::vector<DeviceFilter>& filters) {
  return core_call<rows::request_device>(filters);
}
CallResult<rows::is_supported> isSupported() { return core_call<rows::is_supported>(); }
CallResult<rows::hid_api_get_refused_devices> getRefusedDevices() {
  return core_call<rows::hid_api_get_refused_devices>();
}
}  // namespace hid_api

namespace input_recorder {
CallResult<rows::start_input_record> startInputRecord(const SafeCallbackInputEvent& callback) {
  return core_call<rows::start_input_record>(callback);
}
// The function is moved on, not run here. Whatever it captures by pointer or reference must stay
// valid for as long as the library can still call it.
SafeCallbackInputEvent createSafeCallbackInputEvent(AppFunction<InputEvent> function) {
  return core_call<rows::create_safe_callback_input_event>(host_function<InputEvent>(std::move(function)));
}
}  // namespace input_recorder

namespace log {
CallResult<rows::let_core_log_to_host> letCoreLogToHost(const SafeCallbackString& callback) {
  return core_call<rows::let_core_log_to_host>(callback);
}
}  // namespace log

namespace utility {
SafeCallbackString createSafeCallbackStr(AppFunction<QString> function) {
  return core_call<rows::create_safe_callback_str>(host_function<QString>(std::move(function)));
}
// The explicit types fix the argument order, id first and flag second, which is the shape
// subConnectionChanged needs.
SafeCallback2U128Bool createSafeCallbackU128Bool(AppFunction<u128, bool> function) {
  return core_call<rows::create_safe_callback_u128_bool>(host_function<u128, bool>(std::move(function)));
}
SafeCallbackVecU8 createSafeCallbackVecu8(AppFunction<QByteArray> function) {
  return core_call<rows::create_safe_callback_vecu8>(host_function<QByteArray>(std::move(function)));
}
SafeCallback2U128VecU8 createSafeCallbackU128Vecu8(AppFunction<u128, QByteArray> function) {
  return core_call<rows::create_safe_callback_u128_vecu8>(host_function<u128, QByteArray>(std::move(function)));
}
// The callback is handed over with the call, so watching a second path takes a second callback
// object.
CallResult<rows::sub_file_change> subFileChange(const QString& path, const SafeCallbackString& callback) {
  return core_call<rows::sub_file_change>(path, callback);
}
}  // namespace utility

namespace device {
CallResult<rows::device_sub_connection_changed> subConnectionChanged(const SafeCallback2U128Bool& callback) {
  return core_call<rows::device_sub_connection_changed>(callback);
}
}  // namespace device

namespace utility {
CallResult<rows::get_screens_rect> getScreensRect() { return core_call<rows::get_screens_rect>(); }
}  // namespace utility

namespace version {
CallResult<rows::get_lib_name> getLibName() { return core_call<rows::get_lib_name>(); }
CallResult<rows::get_lib_version> getLibVersion() { return core_call<rows::get_lib_version>(); }
CallResult<rows::get_lib_build_time> getLibBuildTime() { return core_call<rows::get_lib_build_time>(); }
}  // namespace version

// The table follows the numeric order of the enumeration: value 1 gives "ScreenLayer.main". A
// value of 3 or more gives "ScreenLayer.?" instead of reading past the table.
QString toString(wire::ScreenLayer layer) {
  static const char* const names[] = {"bootup", "main", "sleep"};
  const auto index = static_cast<std::size_t>(layer);
  return QStringLiteral("ScreenLayer.") + QString::fromLatin1(index < 3 ? names[index] : "?");
}

// Same scheme with six names: value 2 gives "InputEventType.keyPress", value 6 gives
// "InputEventType.?". A new enumerator needs both a name at its position and a higher bound.
QString toString(wire::InputEventType type) {
  static const char* const names[] = {"mouseMove", "mouseWheel", "keyPress", "keyRelease", "buttonPress",
                                      "buttonRelease"};
  const auto index = static_cast<std::size_t>(type);
  return QStringLiteral("InputEventType.") + QString::fromLatin1(index < 6 ? names[index] : "?");
}

namespace os_service {
CallResult<rows::install_service> installService(const QString& executable) {
  return core_call<rows::install_service>(executable);
}
CallResult<rows::uninstall_service> uninstallService() { return core_call<rows::uninstall_service>(); }
}  // namespace os_service

}  // namespace quvo::app
