/*
 * Turns the version macros of the build into strings and a number, with fallbacks for a build that
 * does not define them. The build time comes from a constant defined in another unit.
 */
#include "utilitys/version/version.h"

#include "base/console.h"

#ifndef QUVO_APP_VERSION
#define QUVO_APP_VERSION ""
#endif
#ifndef QUVO_APP_BUILD_NUMBER
#define QUVO_APP_BUILD_NUMBER "0"
#endif
#ifndef QUVO_APP_REVISION
#define QUVO_APP_REVISION "00000000"
#endif

namespace quvo::app::build_stamp {
// From the build's stamp, in a unit of its own (build_time.cpp).
extern const char* const kAppBuildTimeIso;
}  // namespace quvo::app::build_stamp

namespace quvo::app {

QString Version::appName() { return "quvo_driver"; }
QString Version::projectVersion() { return QUVO_APP_VERSION; }
// The macro holds text; text that is not a number gives 0.
int Version::buildNumber() { return QString(QUVO_APP_BUILD_NUMBER).toInt(); }
QString Version::revision() { return QUVO_APP_REVISION; }
QString Version::buildTime() { return build_stamp::kAppBuildTimeIso; }

std::optional<VersionInfo> Version::full() {
  if (projectVersion().isEmpty()) {
    consolePrint("packageInfo is null");
    return std::nullopt;
  }
  return VersionInfo{appName(), projectVersion() + "." + QString::number(buildNumber()) + "-" + revision(),
                     buildTime()};
}

}  // namespace quvo::app
