/*
 * Loads one hidapi shared library with dlopen, fills a table with its functions and keeps that
 * table for the whole process. The first call of init_hidapi, direct or through hidapi_if_loaded
 * or hidapi, picks the library name, loads it under a once flag and stores either the table or the
 * failure text; later calls read that result. A library that lacks a required function, or whose
 * functions turn out to be this library's own exports, is closed again and refused. Where a
 * backend cannot hand out report descriptors, they are read from the hidraw node with ioctls.
 */
#include "api/hid/hidapi_seam.h"

#include "api/utility/utf8.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace quvo::hid {
namespace {

// Any address inside this library, to tell our own symbols from the backend's.
const void* own_base() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&own_base), &info) == 0) return nullptr;
  return info.dli_fbase;
}

// Compares load addresses: dladdr gives the base of the object that holds the symbol, own_base
// that of this code. When either lookup fails the answer is false, so the symbol counts as
// foreign.
bool lives_in_this_library(void* symbol) {
  Dl_info info{};
  if (dladdr(symbol, &info) == 0) return false;
  const void* base = own_base();
  return base != nullptr && info.dli_fbase == base;
}

template <class Fn>
bool resolve(void* handle, const char* name, Fn& slot) {
  // dlsym on a handle also searches the libraries that the opened one depends on, so the address
  // found may lie outside the opened file itself.
  void* symbol = dlsym(handle, name);
  slot = reinterpret_cast<Fn>(symbol);
  return symbol != nullptr;
}

struct ProcessTable {
  std::once_flag once;
  std::unique_ptr<HidApi> api;
  std::string error;
};

ProcessTable& process_table() {
  // Never destroyed: detached reader and poll threads call through the table while the process exits.
  static ProcessTable* table = new ProcessTable();
  return *table;
}

}  // namespace

std::unique_ptr<HidApi> load_hidapi(const std::string& library, std::string& error) {
  error.clear();
  // Clears any older error, so that the text read after a failed dlopen belongs to this call.
  dlerror();
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = "Failed to load hidapi library " + library + ": " + (why ? why : "unknown error");
    return nullptr;
  }

  auto api = std::make_unique<HidApi>();
  api->library = library;
  api->handle = handle;

  struct Required {
    const char* name;
    bool found;
  };
#define QUVO_RESOLVE(name) Required{#name, resolve(handle, #name, api->name)}
  const Required required[] = {
      QUVO_RESOLVE(hid_init),
      QUVO_RESOLVE(hid_exit),
      QUVO_RESOLVE(hid_enumerate),
      QUVO_RESOLVE(hid_free_enumeration),
      QUVO_RESOLVE(hid_open),
      QUVO_RESOLVE(hid_open_path),
      QUVO_RESOLVE(hid_close),
      QUVO_RESOLVE(hid_write),
      QUVO_RESOLVE(hid_read),
      QUVO_RESOLVE(hid_read_timeout),
      QUVO_RESOLVE(hid_set_nonblocking),
      QUVO_RESOLVE(hid_get_manufacturer_string),
      QUVO_RESOLVE(hid_get_product_string),
      QUVO_RESOLVE(hid_get_serial_number_string),
      QUVO_RESOLVE(hid_get_feature_report),
      QUVO_RESOLVE(hid_send_feature_report),
      QUVO_RESOLVE(hid_get_input_report),
      QUVO_RESOLVE(hid_get_device_info),
      QUVO_RESOLVE(hid_get_indexed_string),
      QUVO_RESOLVE(hid_error),
      QUVO_RESOLVE(hid_version),
      QUVO_RESOLVE(hid_version_str),
  };
  const Required optional[] = {
      QUVO_RESOLVE(hid_get_report_descriptor),
      QUVO_RESOLVE(hid_send_output_report),
      QUVO_RESOLVE(hid_read_error),
  };
#undef QUVO_RESOLVE

  // The order of the list decides which missing name is reported. A missing optional function is
  // no failure; its slot stays null for callers to test.
  for (const Required& entry : required) {
    if (!entry.found) {
      error = "hidapi library " + library + " has no symbol " + entry.name;
      dlclose(handle);
      return nullptr;
    }
  }

  // The exports of this library forward into the table; a table pointing back at them would
  // call itself for ever.
  for (const Required& entry : required) {
    if (lives_in_this_library(dlsym(handle, entry.name))) {
      error = "hidapi library " + library + " resolves " + entry.name +
              " to libquvo_core itself";
      dlclose(handle);
      return nullptr;
    }
  }
  for (const Required& entry : optional) {
    if (entry.found && lives_in_this_library(dlsym(handle, entry.name))) {
      error = "hidapi library " + library + " resolves " + entry.name +
              " to libquvo_core itself";
      dlclose(handle);
      return nullptr;
    }
  }
  return api;
}

std::string selected_hidapi_library() {
  const char* chosen = std::getenv(kHidapiLibraryVariable);
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return kSystemHidapiLibrary;
}

const std::string& init_hidapi() {
  ProcessTable& table = process_table();
  // A failed load is a normal return, so it uses up the flag and is not tried again. An exception
  // leaving the lambda would let the next call retry.
  std::call_once(table.once, [&table] {
    std::string error;
    table.api = load_hidapi(selected_hidapi_library(), error);
    table.error = std::move(error);
  });
  return table.error;
}

const HidApi* hidapi_if_loaded() {
  init_hidapi();
  return process_table().api.get();
}

const HidApi& hidapi() {
  const HidApi* api = hidapi_if_loaded();
  if (api == nullptr) throw std::runtime_error(process_table().error);
  return *api;
}

int HidApi::get_report_descriptor(hid_device* dev, unsigned char* buf, size_t buf_size) const {
  if (hid_get_report_descriptor != nullptr) return hid_get_report_descriptor(dev, buf, buf_size);
  if (dev == nullptr) return -1;
  hid_device_info* info = hid_get_device_info(dev);
  if (info == nullptr || info->path == nullptr) return -1;
  return read_report_descriptor_from_node(info->path, buf, buf_size);
}

std::string HidApi::error_text(hid_device* dev) const {
  return wide_to_utf8(hid_error(dev)).value_or(std::string{});
}

int read_report_descriptor_from_node(const char* path, unsigned char* buf, size_t buf_size) {
  if (path == nullptr || (buf == nullptr && buf_size != 0)) return -1;
  // Non-blocking so that a path naming something other than a device node cannot hang the call.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  int result = -1;
  struct stat st {};
  int descriptor_size = 0;
  // The checks run left to right, so an ioctl is sent only to a character device, and result stays
  // -1 as soon as one of them fails.
  if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
      ioctl(fd, HIDIOCGRDESCSIZE, &descriptor_size) == 0 && descriptor_size >= 0) {
    auto report = std::make_unique<hidraw_report_descriptor>();
    // HIDIOCGRDESC takes `size` as the number of bytes wanted, so it must be set before the call.
    report->size = std::min<unsigned>(static_cast<unsigned>(descriptor_size), HID_MAX_DESCRIPTOR_SIZE);
    if (ioctl(fd, HIDIOCGRDESC, report.get()) == 0) {
      // The smaller of descriptor and buffer wins: a 300-byte descriptor with buf_size 100 copies
      // and answers 100, without a sign that it was cut. With buf_size 0, buf may be null and
      // memcpy is skipped.
      const size_t copied = std::min<size_t>(std::min<size_t>(report->size, HID_MAX_DESCRIPTOR_SIZE), buf_size);
      if (copied != 0) std::memcpy(buf, report->value, copied);
      result = static_cast<int>(copied);
    }
  }
  close(fd);
  return result;
}

std::optional<std::string> wide_to_utf8(const wchar_t* text) { return utf8::from_wide(text); }

}  // namespace quvo::hid
