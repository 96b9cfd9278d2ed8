// The application's own version, fixed when it is built: project version, build number, and the
// source revision and build time stamped the same way as the library's.
#pragma once

#include <QString>

#include <optional>

namespace quvo::app {

struct VersionInfo {
  QString name;       // application name
  QString version;    // "<version>.<build>-<revision>"
  QString buildTime;  // ISO 8601 with its offset from UTC
};

class Version {
 public:
  static QString appName();
  static QString projectVersion();  // "1.0.0"
  static int buildNumber();
  static QString revision();        // eight hexadecimal digits
  static QString buildTime();
  // The name, the full version text and the build time; none when the build carries no version
  // (then "packageInfo is null" is printed).
  static std::optional<VersionInfo> full();
};

}  // namespace quvo::app
