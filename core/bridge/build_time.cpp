// The library's build time, from the stamp that the application's build time comes from too.
// A unit of its own: a new stamp recompiles this file alone.
#include "quvo/build_stamp.h"

namespace quvo::bridge {
extern const char* const kLibBuildTimeIso;
const char* const kLibBuildTimeIso = QUVO_BUILD_TIME_ISO;
}  // namespace quvo::bridge
