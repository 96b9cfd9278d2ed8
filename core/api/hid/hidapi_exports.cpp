// hidapi's functions, exported by libquvo_core.so under their own names. Each forwards through the
// process-wide table of hidapi_seam.h, so a caller gets whichever hidapi the library loaded.
// Nothing here throws: a backend that could not be loaded answers hidapi's failure values, and
// hid_error(NULL) then tells why. (The end of the calling thread passes through to the caller.)

#include "api/hid/hidapi_seam.h"
#include "api/runtime/thread_end.h"

#include <string>

#define QUVO_HIDAPI_EXPORT __attribute__((visibility("default")))

// Declared by newer hidapi headers only.
extern "C" {
QUVO_HIDAPI_EXPORT int hid_get_report_descriptor(hid_device* dev, unsigned char* buf, size_t buf_size);
QUVO_HIDAPI_EXPORT int hid_send_output_report(hid_device* dev, const unsigned char* data, size_t length);
QUVO_HIDAPI_EXPORT const wchar_t* hid_read_error(hid_device* dev);
}

namespace {

const quvo::hid::HidApi* api() {
  try {
    return quvo::hid::hidapi_if_loaded();
  } catch (...) {
    if (quvo::rt::thread_ending()) throw;
    return nullptr;
  }
}

// The load failure as a wide text, for hid_error when there is no backend.
const wchar_t* load_failure() {
  static thread_local std::wstring text;
  try {
    const std::string& error = quvo::hid::init_hidapi();
    text.assign(error.begin(), error.end());
  } catch (...) {
    if (quvo::rt::thread_ending()) throw;
    text.clear();
  }
  return text.c_str();
}

}  // namespace

extern "C" {

QUVO_HIDAPI_EXPORT int hid_init(void) {
  const auto* a = api();
  return a ? a->hid_init() : -1;
}

QUVO_HIDAPI_EXPORT int hid_exit(void) {
  const auto* a = api();
  return a ? a->hid_exit() : -1;
}

QUVO_HIDAPI_EXPORT hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  const auto* a = api();
  return a ? a->hid_enumerate(vendor_id, product_id) : nullptr;
}

QUVO_HIDAPI_EXPORT void hid_free_enumeration(hid_device_info* devs) {
  const auto* a = api();
  if (a) a->hid_free_enumeration(devs);
}

QUVO_HIDAPI_EXPORT hid_device* hid_open(unsigned short vendor_id, unsigned short product_id,
                                        const wchar_t* serial_number) {
  const auto* a = api();
  return a ? a->hid_open(vendor_id, product_id, serial_number) : nullptr;
}

QUVO_HIDAPI_EXPORT hid_device* hid_open_path(const char* path) {
  const auto* a = api();
  return a ? a->hid_open_path(path) : nullptr;
}

QUVO_HIDAPI_EXPORT void hid_close(hid_device* dev) {
  const auto* a = api();
  if (a) a->hid_close(dev);
}

QUVO_HIDAPI_EXPORT int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  const auto* a = api();
  return a ? a->hid_write(dev, data, length) : -1;
}

QUVO_HIDAPI_EXPORT int hid_read(hid_device* dev, unsigned char* data, size_t length) {
  const auto* a = api();
  return a ? a->hid_read(dev, data, length) : -1;
}

QUVO_HIDAPI_EXPORT int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length,
                                        int milliseconds) {
  const auto* a = api();
  return a ? a->hid_read_timeout(dev, data, length, milliseconds) : -1;
}

QUVO_HIDAPI_EXPORT int hid_set_nonblocking(hid_device* dev, int nonblock) {
  const auto* a = api();
  return a ? a->hid_set_nonblocking(dev, nonblock) : -1;
}

QUVO_HIDAPI_EXPORT int hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  const auto* a = api();
  return a ? a->hid_get_manufacturer_string(dev, string, maxlen) : -1;
}

QUVO_HIDAPI_EXPORT int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  const auto* a = api();
  return a ? a->hid_get_product_string(dev, string, maxlen) : -1;
}

QUVO_HIDAPI_EXPORT int hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  const auto* a = api();
  return a ? a->hid_get_serial_number_string(dev, string, maxlen) : -1;
}

QUVO_HIDAPI_EXPORT int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) {
  const auto* a = api();
  return a ? a->hid_get_feature_report(dev, data, length) : -1;
}

QUVO_HIDAPI_EXPORT int hid_send_feature_report(hid_device* dev, const unsigned char* data,
                                               size_t length) {
  const auto* a = api();
  return a ? a->hid_send_feature_report(dev, data, length) : -1;
}

QUVO_HIDAPI_EXPORT int hid_get_input_report(hid_device* dev, unsigned char* data, size_t length) {
  const auto* a = api();
  return a ? a->hid_get_input_report(dev, data, length) : -1;
}

QUVO_HIDAPI_EXPORT hid_device_info* hid_get_device_info(hid_device* dev) {
  const auto* a = api();
  return a ? a->hid_get_device_info(dev) : nullptr;
}

QUVO_HIDAPI_EXPORT int hid_get_indexed_string(hid_device* dev, int string_index, wchar_t* string,
                                              size_t maxlen) {
  const auto* a = api();
  return a ? a->hid_get_indexed_string(dev, string_index, string, maxlen) : -1;
}

QUVO_HIDAPI_EXPORT const wchar_t* hid_error(hid_device* dev) {
  const auto* a = api();
  return a ? a->hid_error(dev) : load_failure();
}

QUVO_HIDAPI_EXPORT const hid_api_version* hid_version(void) {
  const auto* a = api();
  return a ? a->hid_version() : nullptr;
}

QUVO_HIDAPI_EXPORT const char* hid_version_str(void) {
  const auto* a = api();
  return a ? a->hid_version_str() : nullptr;
}

// Older backends lack it: then the descriptor comes from the hidraw node.
QUVO_HIDAPI_EXPORT int hid_get_report_descriptor(hid_device* dev, unsigned char* buf, size_t buf_size) {
  const auto* a = api();
  return a ? a->get_report_descriptor(dev, buf, buf_size) : -1;
}

// Older backends lack it: an output report then goes out through hid_write.
QUVO_HIDAPI_EXPORT int hid_send_output_report(hid_device* dev, const unsigned char* data, size_t length) {
  const auto* a = api();
  if (!a) return -1;
  return a->hid_send_output_report ? a->hid_send_output_report(dev, data, length)
                                   : a->hid_write(dev, data, length);
}

// Older backends lack it: their hid_error also covers reads.
QUVO_HIDAPI_EXPORT const wchar_t* hid_read_error(hid_device* dev) {
  const auto* a = api();
  if (!a) return load_failure();
  return a->hid_read_error ? a->hid_read_error(dev) : a->hid_error(dev);
}

}  // extern "C"
