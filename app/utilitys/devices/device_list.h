// The process-wide register of connected devices: it follows the library's connection changes,
// publishes the list, calls the listeners screens register for one device, keeps the set of
// devices with unsaved changes and caches each device's firmware classification. Every member is
// static and used on the user-interface thread only.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "utilitys/firmware/upgrade_run.h"
#include "base/state_data.h"

namespace quvo::app {

class DeviceList {
 public:
  // A connection listener; one listener is one function object (compared by identity).
  using Listener = std::shared_ptr<std::function<void(const QuvoDevice& device, bool connected)>>;
  static Listener makeListener(std::function<void(const QuvoDevice&, bool)> function) {
    return std::make_shared<std::function<void(const QuvoDevice&, bool)>>(std::move(function));
  }

  // No value until the first connection change; then a fresh copy after every change. The order
  // is the order of first arrival in this run, the same in every run: the devices present at
  // start-up are ordered by vendor, product and name, and a device that comes back (with a new
  // id) takes its earlier place.
  static StateData<std::vector<QuvoDevice>>& devices();
  // Ids of the devices changed and not yet saved. Writers change the set in place and notify().
  static StateData<std::set<u128>>& hasUnsavedChanges();
  static bool isUnsaved(const QuvoDevice& device);
  // Cache of getCanConnectAndUpgrade by (device id, developer mode at the time of the query).
  static std::map<std::pair<u128, bool>, DeviceConnectionInfo>& deviceConnectionInfos();
  // Drops the device's kept classification in both developer modes: the device changed what it
  // tells (a lock, an unlock), so the next look at it reads it again.
  static void forgetConnectionInfo(const QuvoDevice& device);
  static bool subscribed();

  // Subscribes to the library's connection changes once (again after dispose()).
  static Future<Unit> init();
  // The library's connection handler: false when the change could not be applied.
  static bool onDeviceConnectonChanged(u128 uuid, bool connected);
  // 32 lower-case hexadecimal digits grouped 8-4-4-4-12.
  static QString formatUuid(u128 uuid);
  // The device's classification; a failing query gives the unconnectable fallback (never fails).
  static Future<DeviceConnectionInfo> getCanConnectAndUpgrade(const QuvoDevice& device);

  static void addDeviceConnectionListener(const QuvoDevice& device, const Listener& listener);
  static void removeDeviceConnectionListener(const QuvoDevice& device, const Listener& listener);
  static std::size_t listenerCount(const QuvoDevice& device);

  // Forgets everything (the library subscription stays).
  static void dispose();
  // The connected devices as the firmware upgrade follows them.
  static firmware::FirmwareDeviceSource firmwareDeviceSource();
};

// A locked device lists its unlock command (0x06) alone among its APIs.
inline bool isLockedApiList(const QByteArray& apis) {
  return apis.size() == 1 && static_cast<std::uint8_t>(apis[0]) == 0x06;
}

}  // namespace quvo::app
