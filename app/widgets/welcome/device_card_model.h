// What a device card shows and offers, from what is known about its device.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "utilitys/firmware/device_classification.h"
#include "utilitys/firmware/firmware_upgrade_service.h"

namespace quvo::app {

namespace l10n {
class AppL10n;
}

// The longest password the library sends: its text area holds 32 bytes, the closing 0 among them.
inline constexpr int kPasswordMaxCharacters = 31;
// 4 or more printable ASCII characters (0x20-0x7E), optionally followed by one NUL; at most
// kPasswordMaxCharacters characters in all.
bool isValidPassword(const QString& text);
// The unlock record: the UTF-8 encoding byte 4, one byte per character, a closing 0.
std::vector<int> passwordRecordBytes(const QString& password);

// Locked: the device information's API list is exactly [0x06]. Writes the "API List: " line.
bool isLocked(const std::optional<DeviceConnectionInfo>& info);

// The USB speed's name: "Unknown" without a value, the table's name, else the number.
QString usbSpeedName(std::optional<int> usbSpeed);

// The card's three (developer mode: six) information lines.
QString cardInfoText(const l10n::AppL10n& texts, const std::optional<DeviceConnectionInfo>& info,
                     std::optional<int> usbSpeed, bool devMode, int vid, int pid);

// A card's connection information comes in two steps, so that the card never waits for the
// network: the device's own classification (a kept record with device information at once, with
// nothing to look up; a failing classification gives the unconnectable fallback, kept), then the
// catalogue's part, which the device list keeps as the device's record while `wanted` answers true
// (a newer load of the card, after an unlock, has dropped the older record).
Future<DeviceClassification> cardClassification(const QuvoDevice& device);
Future<DeviceConnectionInfo> cardSiteFirmware(const QuvoDevice& device, DeviceClassification classified,
                                              std::function<bool()> wanted = {});

struct CardActions {
  enum class Main { none, unlock, connect };
  Main main = Main::none;
  bool upgradeButton = false;
  bool oldSiteButton = false;
  QString oldSiteTooltip;
  bool upgradeIcon = false;
  QString upgradeTooltip;
  bool clickable = false;  // the whole card runs the main action
  // Whether the two ask for the same card apart from the upgrade icon and its tooltip.
  bool sameButtons(const CardActions& other) const {
    return main == other.main && upgradeButton == other.upgradeButton && oldSiteButton == other.oldSiteButton &&
           oldSiteTooltip == other.oldSiteTooltip && clickable == other.clickable;
  }
};
CardActions cardActions(const l10n::AppL10n& texts, const std::optional<DeviceConnectionInfo>& info, bool devMode);

// An upgrade asked for on the card, while it is under way: the device's firmware entry is looked
// up, its image downloaded, then the device sent into its bootloader.
struct CardUpgrade {
  enum class Phase { idle, lookingUp, downloading, entering };
  Phase phase = Phase::idle;
  std::optional<int> version;      // of the image being downloaded
  std::optional<double> fraction;  // of its download, when its length is known
  bool underWay() const { return phase != Phase::idle; }
};
// What the card shows of it; empty while idle.
QString cardUpgradeStatus(const CardUpgrade& upgrade);

// The card's header icon: a keyboard up to model code 4096, a remote control above.
inline bool isKeyboardModel(int modelCode) { return modelCode <= 4096; }

}  // namespace quvo::app
