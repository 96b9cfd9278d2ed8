// What the device list and the device screens know about a device's firmware, until the firmware
// catalogue and the bootloader exchange exist: the device is classified by its report ids and its
// device information; no catalogue is read, so no remote or newer version is ever known.
#pragma once

#include <QString>

#include <optional>
#include <utility>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"

namespace quvo::app {

struct DeviceConnectionInfo {
  std::optional<DeviceInfo> deviceInfo;  // absent for bootloader and report-2 devices
  bool connectable = false;
  std::optional<int> remoteVer;  // the matching catalogue firmware's version
  std::optional<int> newerVer;   // remoteVer when it is newer than curVer
  bool isBootloader = false;
  std::optional<int> curVer;     // the running firmware's version
  std::optional<QString> model;  // the catalogue's model name
  int modelCode = 0;             // 0: not reported
};

class FirmwareUpgrade {
 public:
  // major.minor.patch from bits 15-11, 10-6 and 5-0: 0x0843 is "1.1.3".
  static QString toStrVersion(int version);
};

class FirmwareConfigCache {
 public:
  // Forgets the downloaded catalogues (none are kept yet).
  static void clear();
};

class FirmwareUpgradeService {
 public:
  // Devices with report id 0x21 or 0x22 are read through the library and are connectable; any
  // other device is not. Fails when the library cannot be asked.
  static Future<DeviceConnectionInfo> canConnectAndUpgrade(const QuvoDevice& device);
  // (model name, version) of the firmware published for the model on the channel `base`; none
  // while no catalogue can be read.
  static Future<std::optional<std::pair<QString, int>>> hasFirmwareOnSite(int pid, int modelCode, const QString& base);
};

}  // namespace quvo::app
