// The library's only way to HID: hidapi's C API, resolved at run time into one table of function
// pointers. The backend is the system's libhidapi-hidraw.so.0, or the shared library named by the
// environment variable QUVO_HIDAPI_LIBRARY (the tests point it at the simulated device).
//
// Inside the library, always call hidapi through this table, never by the functions' own names:
// libquvo_core.so itself exports those names (hidapi_exports.cpp), and they forward here.
#pragma once

#include <hidapi/hidapi.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quvo::hid {

// Name of the system's hidapi, used when QUVO_HIDAPI_LIBRARY is unset or empty.
inline constexpr const char* kSystemHidapiLibrary = "libhidapi-hidraw.so.0";
// Name of the environment variable that selects another hidapi (for example the simulator).
inline constexpr const char* kHidapiLibraryVariable = "QUVO_HIDAPI_LIBRARY";

// The resolved hidapi functions. The members carry hidapi's own names and signatures.
struct HidApi {
  int (*hid_init)(void) = nullptr;
  int (*hid_exit)(void) = nullptr;
  hid_device_info* (*hid_enumerate)(unsigned short vendor_id, unsigned short product_id) = nullptr;
  void (*hid_free_enumeration)(hid_device_info* devs) = nullptr;
  hid_device* (*hid_open)(unsigned short vendor_id, unsigned short product_id,
                          const wchar_t* serial_number) = nullptr;
  hid_device* (*hid_open_path)(const char* path) = nullptr;
  void (*hid_close)(hid_device* dev) = nullptr;
  int (*hid_write)(hid_device* dev, const unsigned char* data, size_t length) = nullptr;
  int (*hid_read)(hid_device* dev, unsigned char* data, size_t length) = nullptr;
  int (*hid_read_timeout)(hid_device* dev, unsigned char* data, size_t length,
                          int milliseconds) = nullptr;
  int (*hid_set_nonblocking)(hid_device* dev, int nonblock) = nullptr;
  int (*hid_get_manufacturer_string)(hid_device* dev, wchar_t* string, size_t maxlen) = nullptr;
  int (*hid_get_product_string)(hid_device* dev, wchar_t* string, size_t maxlen) = nullptr;
  int (*hid_get_serial_number_string)(hid_device* dev, wchar_t* string, size_t maxlen) = nullptr;
  int (*hid_get_feature_report)(hid_device* dev, unsigned char* data, size_t length) = nullptr;
  int (*hid_send_feature_report)(hid_device* dev, const unsigned char* data,
                                 size_t length) = nullptr;
  int (*hid_get_input_report)(hid_device* dev, unsigned char* data, size_t length) = nullptr;
  hid_device_info* (*hid_get_device_info)(hid_device* dev) = nullptr;
  int (*hid_get_indexed_string)(hid_device* dev, int string_index, wchar_t* string,
                                size_t maxlen) = nullptr;
  const wchar_t* (*hid_error)(hid_device* dev) = nullptr;
  const hid_api_version* (*hid_version)(void) = nullptr;
  const char* (*hid_version_str)(void) = nullptr;

  // Optional: nullptr when the backend does not have them (hidapi before 0.14 / 0.15).
  int (*hid_get_report_descriptor)(hid_device* dev, unsigned char* buf, size_t buf_size) = nullptr;
  int (*hid_send_output_report)(hid_device* dev, const unsigned char* data,
                                size_t length) = nullptr;
  const wchar_t* (*hid_read_error)(hid_device* dev) = nullptr;

  // The file that was opened and its dlopen handle (never closed).
  std::string library;
  void* handle = nullptr;

  // Reads the interface's report descriptor into buf: through hid_get_report_descriptor when the
  // backend has it, else with the HIDIOCGRDESC ioctl on the interface's hidraw node. Answers the
  // number of bytes written to buf, or -1.
  int get_report_descriptor(hid_device* dev, unsigned char* buf, size_t buf_size) const;

  // hid_error(dev) as UTF-8 text ("" when the backend gives none).
  std::string error_text(hid_device* dev) const;
};

// Opens `library` with dlopen (RTLD_NOW | RTLD_LOCAL) and resolves the table. On failure answers
// nullptr and sets `error`: the dlopen failure, or "... has no symbol hid_xxx" naming the first
// missing required function. A backend whose symbols resolve into libquvo_core.so itself is refused.
std::unique_ptr<HidApi> load_hidapi(const std::string& library, std::string& error);

// The backend that the process uses: $QUVO_HIDAPI_LIBRARY when set and not empty, else the system's.
std::string selected_hidapi_library();

// Loads the process-wide table on the first call (thread-safe) and answers "" on success or the
// failure text. The outcome of the first call is kept for the life of the process.
const std::string& init_hidapi();

// The process-wide table after a successful init_hidapi() (which it runs if needed), else nullptr.
const HidApi* hidapi_if_loaded();

// The process-wide table; throws std::runtime_error with init_hidapi()'s failure text.
const HidApi& hidapi();

// HIDIOCGRDESC on the hidraw node `path`: copies at most buf_size bytes of the descriptor into buf
// and answers their count, or -1 (node cannot be opened, not a hidraw node, ioctl failure).
int read_report_descriptor_from_node(const char* path, unsigned char* buf, size_t buf_size);

// A wide text from hidapi as UTF-8. nullopt for a null pointer or a text that is not valid Unicode
// (surrogates, values above U+10FFFF).
std::optional<std::string> wide_to_utf8(const wchar_t* text);

}  // namespace quvo::hid
