// Bodies of the bridge's own rows: callback objects, log, version and small utilities.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/utility/utf8.h"
#include "api/log.h"
#include "api/process_setup.h"
#include "bridge/function_table.h"
#include "quvo/rows/host_and_version.h"

#ifndef QUVO_LIB_VERSION_NUMBER
// Serves rows that concern the bridge itself rather than a device: wrapping host callbacks,
// routing log lines to the application, reporting the version and checking data. The version
// macros are fallbacks for a build that does not define them, and library_version joins them into
// one string. The checking functions answer an Expected, with failures carried as a UtilityError
// of a matching kind.
#define QUVO_LIB_VERSION_NUMBER "0.0.0"
#endif
#ifndef QUVO_LIB_BUILD_NUMBER
#define QUVO_LIB_BUILD_NUMBER "0"
#endif
#ifndef QUVO_LIB_REVISION
#define QUVO_LIB_REVISION "00000000"
#endif

namespace quvo::bridge {
// From the build's stamp, in a unit of its own (build_time.cpp).
extern const char* const kLibBuildTimeIso;
}  // namespace quvo::bridge

namespace {

using namespace quvo::bridge;

// A creation function takes over the host object's reference and wraps it.
template <class Callback>
Callback make(Callback callback) {
  // Returning the by-value parameter moves it, so ownership passes straight through to the result.
  return callback;
}

std::string library_version() {
  return std::string(QUVO_LIB_VERSION_NUMBER) + "." + QUVO_LIB_BUILD_NUMBER + "-" + QUVO_LIB_REVISION;
}

void log_to_host(SafeCallbackString callback) {
  // Each line blocks the log's delivery thread until the application has taken it.
  quvo::let_core_log_to_host(std::make_shared<quvo::LogCallback>(
      [callback = std::move(callback)](const std::string& line) { callback.call(line); }));
}

quvo::rt::Task<void> log_init_app() {
  quvo::default_process_setup();
  co_return;
}

std::uint64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which would wrap to a huge number in the
  // unsigned cast: -1 ms would read as 18446744073709551615. Such times answer 0.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

quvo::Expected<std::string, quvo::UtilityError> string_from_utf8(std::vector<std::uint8_t> bytes) {
  std::string text;
  std::string error;
  // The call fills text on success and error on failure, so only one of them is used afterwards.
  if (!quvo::safe_string_from_utf8(bytes, text, error)) {
    return quvo::fail(quvo::UtilityError{quvo::UtilityError::Kind::Utf8Conversion, std::move(error), 0});
  }
  return text;
}

quvo::Expected<void, quvo::UtilityError> validate_data_length(std::vector<std::uint8_t> data, std::uint64_t expected,
                                                              std::string name) {
  // Only an exact match passes; longer data fails just as shorter data does. With name "key",
  // expected 8 and 5 bytes given, the message reads "key 数据长度错误: 期望 8, 实际 5".
  if (data.size() == expected) return {};
  return quvo::fail(quvo::UtilityError{quvo::UtilityError::Kind::DataLength,
                                       name + " 数据长度错误: 期望 " + std::to_string(expected) + ", 实际 " +
                                           std::to_string(data.size()),
                                       0});
}

}  // namespace

// Naming the instantiation fixes which callback type the row accepts and returns.
QUVO_BIND(create_safe_callback_device_status, &make<SafeCallbackDeviceStatus>)
QUVO_BIND(create_safe_callback_f64, &make<SafeCallbackf64>)
QUVO_BIND(create_safe_callback_input_event, &make<SafeCallbackInputEvent>)
QUVO_BIND(create_safe_callback_str, &make<SafeCallbackString>)
QUVO_BIND(create_safe_callback_u128_bool, &make<SafeCallback2u128bool>)
QUVO_BIND(create_safe_callback_u128_vecu8, &make<SafeCallback2u128Vecu8>)
QUVO_BIND(create_safe_callback_u8_bool, &make<SafeCallback2u8bool>)
QUVO_BIND(create_safe_callback_vecu8, &make<SafeCallbackVecu8>)

QUVO_BIND(debug_log, +[](std::string text) { quvo::debug_log(text); })
QUVO_BIND(let_core_log_to_host, &log_to_host)
QUVO_BIND(log_init_app, &log_init_app)
QUVO_BIND(log_performance, +[](std::string operation, std::uint64_t millis) { quvo::log_performance(operation, millis); })

QUVO_BIND(get_lib_build_time, +[]() { return std::string(kLibBuildTimeIso); })
QUVO_BIND(get_lib_name, +[]() { return std::string_view("quvo_core"); })
QUVO_BIND(get_lib_version, &library_version)

QUVO_BIND(now_millis, &now_millis)
QUVO_BIND(safe_string_from_utf8, &string_from_utf8)
QUVO_BIND(validate_data_length, &validate_data_length)
