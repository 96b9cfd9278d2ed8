#include "api/process_setup.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

namespace quvo {
namespace {

std::terminate_handler g_previous = nullptr;

bool backtraces_wanted() {
  const char* value = std::getenv(kBacktraceVariable);
  return value != nullptr && std::strcmp(value, "0") != 0;
}

void write_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

[[noreturn]] void failure_hook() {
  std::string what = "unknown failure";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "non-standard exception";
    }
  } else {
    what = "terminate called without an active exception";
  }
  write_stderr("quvo_core failed: " + what + "\n");
  if (backtraces_wanted()) {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    write_stderr("stack backtrace:\n");
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  }
  if (g_previous != nullptr) g_previous();
  std::abort();
}

}  // namespace

void default_process_setup() {
  static std::once_flag once;
  std::call_once(once, [] {
    // setenv with overwrite 0 keeps a setting the process already has.
    ::setenv(kBacktraceVariable, "1", 0);
    std::terminate_handler before = std::get_terminate();
    if (before != &failure_hook) {
      g_previous = before;
      std::set_terminate(&failure_hook);
    }
  });
}

bool process_hook_installed() { return std::get_terminate() == &failure_hook; }

}  // namespace quvo
