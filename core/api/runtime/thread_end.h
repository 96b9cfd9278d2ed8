#pragma once

#include <exception>

namespace quvo::rt {

// A thread's end (pthread_exit, or pthread_cancel at a cancellation point) unwinds its stack as
// an exception of its own kind, abi::__forced_unwind. A catch (...) that does not rethrow it ends
// the process ("exception not rethrown"), so every catch-all on a library thread or on the path
// of an export lets it through first:
//
//   } catch (...) {
//     if (rt::thread_ending()) throw;  // after handing on what others wait for
//
// The thread's end is no C++ exception (there is no object to name: a handler of its type,
// abi::__forced_unwind, binds a reference to nothing), so the catch-all asks thread_ending().
//
// The host's functions (its posting function above all) may end the thread that calls them, as a
// script interpreter that shuts down does. Neither the frame of a task (a coroutine takes every
// exception, this one included) nor the worker pool's loop can let that through, so a task hands
// its calls into the host to Runtime::post_outside_tasks (api/runtime/runtime.h).

// True inside a catch-all while the thread's end unwinds the stack (no C++ exception is caught).
inline bool thread_ending() noexcept { return !std::current_exception(); }

}  // namespace quvo::rt
