// The firmware catalogue lookups and the classification of connected devices for upgrades.
//
// Catalogues: <base><pid>/config.json, images: <base><pid>/<file_path>, where base is
// AppState::firmwareStable() or firmwareNightly(). Lookups are cached per (base, pid) for the
// whole program run until FirmwareConfigCache::clear().
#pragma once

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "bridge/core_lib.h"
#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/firmware/firmware_config.h"
#include "utilitys/firmware/hid_passive_rw.h"

namespace quvo::app {

namespace firmware {

// 0x0841 -> "1.1.1": bits 15-11 major, 10-6 minor, 5-0 patch.
QString toStrVersion(int version);
QString catalogueAddress(const QString& base, int pid);
QString imageAddress(const QString& base, int pid, const QString& filePath);
// The channel rule: with developer mode on and a channel chosen, 1 stable, else nightly;
// otherwise an odd running version follows nightly, an even or unknown one stable.
QString channelBase(std::optional<int> runningVersion);

}  // namespace firmware

class FirmwareConfigCache {
 public:
  // (base, pid) -> body of the config.json fetched from there.
  static QHash<QPair<QString, int>, QByteArray>& configJson();
  static void clear();
};

// How a connected device can be used: opened, upgraded, or neither.
struct DeviceConnectionInfo {
  std::optional<DeviceInfo> deviceInfo;
  bool connectable = false;
  std::optional<int> remoteVer;
  std::optional<int> newerVer;
  bool isBootloader = false;
  std::optional<int> curVer;
  std::optional<QString> model;
  int modelCode = 0;

  using Tuple = std::tuple<std::optional<DeviceInfo>, bool, std::optional<int>, std::optional<int>, bool,
                           std::optional<int>, std::optional<QString>, int>;
  static DeviceConnectionInfo fromTuple(const Tuple& fields);
};

class FirmwareUpgradeService {
 public:
  using FirmwareConfig = firmware::FirmwareConfig;
  using HidPassiveRW = firmware::HidPassiveRW;
  // (model name, version) of a catalogue entry.
  using SiteFirmware = std::pair<QString, int>;

  // The cached lookup; null on a transport error (nothing cached) or an unreadable document
  // (cached as received).
  static Future<std::optional<FirmwareConfig>> getFirmwareConfig(int pid, QString base);
  // The first entry with that model code; its model ("Unknow" when absent) and version (0).
  static Future<std::optional<SiteFirmware>> hasFirmwareOnSite(int pid, int modelCode, QString base);

  // REQUEST_INFO and its reply, asked once more when the first went unanswered.
  static Future<std::optional<QByteArray>> requestInfo(std::shared_ptr<HidPassiveRW> reader,
                                                       int timeoutMs = HidPassiveRW::kDefaultTimeoutMs);
  // The model code of a bootloader, or null.
  static Future<std::optional<int>> isBootloaderMode(std::shared_ptr<HidPassiveRW> reader);
  // (version, model code) of application firmware that can enter its bootloader, or null. It
  // asks only REQUEST_INFO: the device stays in its firmware.
  static Future<std::optional<std::pair<int, int>>> getVerModelIdO2(std::shared_ptr<HidPassiveRW> reader);
  static Future<DeviceConnectionInfo> canConnectAndUpgrade(QuvoDevice device);
};

}  // namespace quvo::app
