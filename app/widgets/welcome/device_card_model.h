// What a device card shows and offers, from what is known about its device.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include "utilitys/firmware/firmware_upgrade_service.h"

namespace quvo::app {

namespace l10n {
class AppL10n;
}

// 4 to 32 printable ASCII characters (0x20-0x7E), optionally followed by one NUL; at most 32
// characters in all.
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

struct CardActions {
  enum class Main { none, unlock, connect };
  Main main = Main::none;
  bool upgradeButton = false;
  bool oldSiteButton = false;
  QString oldSiteTooltip;
  bool upgradeIcon = false;
  QString upgradeTooltip;
  bool clickable = false;  // the whole card runs the main action
};
CardActions cardActions(const l10n::AppL10n& texts, const std::optional<DeviceConnectionInfo>& info, bool devMode);

// The card's header icon: a keyboard up to model code 4096, a remote control above.
inline bool isKeyboardModel(int modelCode) { return modelCode <= 4096; }

}  // namespace quvo::app
