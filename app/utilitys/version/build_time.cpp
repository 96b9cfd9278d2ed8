// The application's build time, from the stamp that the library's build time comes from too.
// A unit of its own: a new stamp recompiles this file alone.
#include "quvo/build_stamp.h"

namespace quvo::app::build_stamp {
extern const char* const kAppBuildTimeIso;
const char* const kAppBuildTimeIso = QUVO_BUILD_TIME_ISO;
}  // namespace quvo::app::build_stamp
