// The two steps of FirmwareUpgradeService::canConnectAndUpgrade, for callers that show the device
// before the firmware catalogue answers: what the device itself tells, then the catalogue's part.
#pragma once

#include <optional>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "utilitys/firmware/firmware_upgrade_service.h"

namespace quvo::app {

// A device classified from its own answers: the record without its catalogue fields (model,
// remote and newer version) and the product id to look up (none: the classification is final,
// no catalogue is asked).
struct DeviceClassification {
  DeviceConnectionInfo info;
  std::optional<int> lookupPid;
};

namespace firmware {

// Only the device is asked (a bootloader's model check may read the stable catalogue for its
// command code, within the HTTP time limits).
Future<DeviceClassification> classifyDevice(QuvoDevice device);
// The classification with the matching entry of the channel that the settings and the running
// version select; unchanged when there is none or the lookup fails.
Future<DeviceConnectionInfo> siteFirmware(DeviceClassification classified);

}  // namespace firmware

}  // namespace quvo::app
