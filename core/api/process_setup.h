// Process-wide set-up that every module's initialisation runs first.
#pragma once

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

}  // namespace quvo
