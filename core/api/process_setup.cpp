/*
 * Makes an uncaught failure print its text and, when wanted, its stack before the process ends,
 * and renders stacks for failures that were caught. default_process_setup has to come first: it
 * installs the hook and, through g_traces, switches failure_trace on.
 */
#include "api/process_setup.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

namespace quvo {
namespace {

// Written before set_terminate makes failure_hook reachable, so the hook finds it settled.
std::terminate_handler g_previous = nullptr;
// Set once a module's start ran the set-up: caught failures then carry the stack.
std::atomic<bool> g_traces{false};

// Read afresh at each call. Only an unset variable or exactly "0" means no, so an empty value
// counts as yes.
bool backtraces_wanted() {
  const char* value = std::getenv(kBacktraceVariable);
  return value != nullptr && std::strcmp(value, "0") != 0;
}

void write_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Flushed so that the heading comes before the frames, which backtrace_symbols_fd writes
  // straight to the descriptor.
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
  // setenv with overwrite 0 keeps a setting the process already has.
  ::setenv(kBacktraceVariable, "1", 0);
  static std::once_flag once;
  std::call_once(once, [] {
    std::terminate_handler before = std::get_terminate();
    // Recorded as its own predecessor, the hook would call itself without end.
    if (before != &failure_hook) {
      g_previous = before;
      std::set_terminate(&failure_hook);
    }
    g_traces.store(true);
  });
}

bool process_hook_installed() { return std::get_terminate() == &failure_hook; }

std::string failure_trace() {
  if (!g_traces.load()) return {};
  if (!backtraces_wanted())
    return std::string("\nstack backtrace disabled: set ") + kBacktraceVariable + "=1 to record one";
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  std::string out = "\nstack backtrace:";
  char** symbols = ::backtrace_symbols(frames, count);
  // Frame 0 is this function.
  for (int i = 1; i < count; ++i) {
    out += "\n  " + std::to_string(i - 1) + ": ";
    if (symbols != nullptr) {
      out += symbols[i];
    } else {
      char address[2 + 2 * sizeof(void*) + 1];
      std::snprintf(address, sizeof address, "%p", frames[i]);
      out += address;
    }
  }
  // backtrace_symbols returns one block for all the strings, so one free is enough, and free
  // accepts the null of a failed call.
  std::free(symbols);
  return out;
}

void report_caught_failure(std::string_view what, std::string_view trace) {
  std::string text = "quvo_core caught a failure: ";
  text.append(what);
  text.append(trace);
  text.push_back('\n');
  write_stderr(text);
}

}  // namespace quvo
