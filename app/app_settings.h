// The application's persistent settings: process-wide values that screens read directly, each
// backed by one key of the per-user settings store. init() loads them once at start-up, writing
// the default of every missing key; later changes are made in memory and written at once.
#pragma once

#include <QSettings>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "l10n/app_l10n.h"
#include "base/state_data.h"

namespace quvo::app {

// A read or write of the settings store failed.
class SettingsStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Vendor id -> product ids, in insertion order; an empty list (or a product id 0) admits every
// product of the vendor.
using VidPids = std::vector<std::pair<int, std::vector<int>>>;
// One entry of the library's enumeration filter: vendor id, product id or every product.
using VidPidFilter = std::pair<std::uint16_t, std::optional<std::uint16_t>>;

class AppSettings {
 public:
  static constexpr std::int64_t kDefaultColorSeed = 0xFF2196F3;
  static VidPids defaultVidPids() { return {{0x8089, {}}}; }

  // The values, valid once init() ran.
  static VidPids vidPids;
  static int firmwareVerChannel;     // 0 follow the device, 1 stable, 2 nightly
  static std::int64_t colorSeed;     // 32-bit ARGB
  static bool devMode;
  static bool enableL10nDev;
  static int darkMode;               // 0 follow the system, 1 light, 2 dark
  static bool useSpeedNotification;
  // HTTPS roots of the firmware download server, and of the one used in developer mode.
  static constexpr const char* kDefaultFirmwareServer = "https://www.quvo.example/";
  static constexpr const char* kDefaultFirmwareDevServer = "https://dev-download.quvo.example/";
  static QString firmwareServer;
  static QString firmwareDevServer;

  // The text mode lives with the texts; it starts as original and is never stored.
  static l10n::L10nMode l10nMode() { return l10n::l10nMode(); }

  // The store every read and write goes through: the per-user store of the application's
  // organisation and name unless one was set (tests use a file of their own).
  static QSettings& asyncPrefs();
  static void setStore(std::unique_ptr<QSettings> store);

  // Loads every setting, writing the default of each missing key, and hands the vendor/product
  // filter to the library (not waited for). Store failures raise SettingsStoreError.
  static void init();

  // The filter handed to the library, in map order.
  static std::vector<VidPidFilter> requestVidPids();
  // Hands that filter to the library (not waited for).
  static void requestDevices();

  static void setDarkMode(int mode);
  // Switches developer mode and stores it. The switch is announced on devModeSwitched() before
  // the store is written, so the screens that show developer tools follow it whatever the store
  // does (its failure goes to the caller).
  static void setDevMode(bool on);
  // Developer mode as last switched by setDevMode() or clearAll(); none before the first switch.
  static StateData<bool>& devModeSwitched();
  static void setUseSpeedNotification(bool value);
  // Written by the settings screen right after changing the value in memory.
  static void saveVidPids();
  static void saveFirmwareVerChannel();
  static void saveColorSeed();
  static void saveDevMode();
  static void saveEnableL10nDev();

  // Removes every key, restores the defaults and loads the settings anew, which writes every
  // default back. The restored colour seed is published on restoredColorSeed().
  static void clearAll();
  // The colour seed the defaults were last restored to (none before the first clearAll()); the
  // themes follow it back to the standard blue.
  static StateData<std::int64_t>& restoredColorSeed();

  // The stored form of the vendor/product map: {"32905":[]} for the default.
  static QString encodeVidPids(const VidPids& map);
  // Nothing when the text is not an object of decimal 16-bit vendor ids mapping to arrays of
  // 16-bit product ids.
  static std::optional<VidPids> decodeVidPids(const QString& text);
};

}  // namespace quvo::app
