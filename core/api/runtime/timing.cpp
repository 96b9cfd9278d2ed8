/*
 * Keeps the limits in one global, handed out by reference.
 */
#include "api/runtime/timing.h"

namespace quvo::rt {

namespace {
Timing g_timing;
}

Timing& timing() { return g_timing; }

// Stores limit by limit, so concurrent readers may see a mix.
void reset_timing() { g_timing = Timing{}; }

}  // namespace quvo::rt
