// Process-wide set-up that every module's initialisation runs first.
#pragma once

#include <string>
#include <string_view>

namespace quvo {

// The environment variable that asks for failure backtraces ("1" unless the process set it).
inline constexpr const char* kBacktraceVariable = "QUVO_BACKTRACE";

// Asks for failure backtraces through the environment (unless already set) and puts a
// termination hook in front of the one installed before; the hook prints the failure and, when
// backtraces are asked for, the stack to standard error, then calls the earlier hook. Safe to run
// any number of times from any thread: the hook is installed once.
void default_process_setup();

// True when the current termination hook is the library's.
bool process_hook_installed();

// The stack of the current thread, rendered to be appended to a failure's text (it starts with a
// line break): empty before any module's start ran default_process_setup, a short notice when
// backtraces are switched off.
std::string failure_trace();

// Reports a failure that the library caught (it becomes a call's failure reply) on standard error:
// its text, then the trace taken for it.
void report_caught_failure(std::string_view what, std::string_view trace);

}  // namespace quvo
