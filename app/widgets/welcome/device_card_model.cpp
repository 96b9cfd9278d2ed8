/*
 * Works out what a device card shows and offers from the record of its device, and fetches that
 * record. The record comes in two steps: cardClassification answers from the kept records or
 * classifies the device, and its result goes into cardSiteFirmware for the catalogue's part. Both
 * steps share the record map in DeviceList, whose key is the device's uuid together with developer
 * mode, so each mode has its own record. The text and action functions accept an absent record
 * too, which is how a card looks before its first answer.
 */
#include "widgets/welcome/device_card_model.h"

#include <QStringList>

#include <algorithm>

#include "app_settings.h"
#include "base/console.h"
#include "l10n/app_l10n.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/devices/device_option_args.h"
#include "base/error_text.h"
#include "utilitys/firmware/firmware_handover.h"

namespace quvo::app {

bool isValidPassword(const QString& text) {
  // The closing NUL counts here, because the length is checked before it is taken off: 30
  // characters and a NUL pass, 31 and a NUL do not.
  if (text.size() > kPasswordMaxCharacters) return false;
  QString body = text;
  if (body.endsWith(QChar(0))) body.chop(1);
  // Only one NUL comes off. "abc" with a NUL is left with 3 characters and fails here; a second
  // NUL fails the range check below.
  if (body.size() < 4) return false;
  for (QChar c : body) {
    if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
  }
  return true;
}

std::vector<int> passwordRecordBytes(const QString& password) {
  std::vector<int> bytes{4};
  // One byte per character is enough only for text that isValidPassword accepts; the mask would
  // cut a wider code to its low byte. "abcd" gives 4, 97, 98, 99, 100, 0.
  for (QChar c : password) bytes.push_back(c.unicode() & 0xFF);
  bytes.push_back(0);
  return bytes;
}

bool isLocked(const std::optional<DeviceConnectionInfo>& info) {
  // A missing record, device information or API list counts as not locked, so cardActions offers
  // connect, not unlock, to a device with information but no list.
  if (!info || !info->deviceInfo) return false;
  const auto list = info->deviceInfo->apiList();
  if (!list) return false;
  QStringList entries;
  // The cast keeps a byte above 0x7F from being sign-extended where char is signed.
  for (char c : *list) entries << "0x" + QString::number(static_cast<std::uint8_t>(c), 16);
  consolePrint("API List: " + entries.join(", "));
  return isLockedApiList(*list);
}

QString usbSpeedName(std::optional<int> usbSpeed) {
  if (!usbSpeed) return "Unknown";
  auto found = DeviceOptionArgs::usbSpeed.find(*usbSpeed);
  return found != DeviceOptionArgs::usbSpeed.end() ? found->second : QString::number(*usbSpeed);
}

QString cardInfoText(const l10n::AppL10n& texts, const std::optional<DeviceConnectionInfo>& info,
                     std::optional<int> usbSpeed, bool devMode, int vid, int pid) {
  const QString model = info && info->model ? *info->model : QString("Unknown");
  const int version = info ? info->curVer.value_or(0) : 0;
  QString text = texts.model() + ": " + model + "\n" + texts.firmware_ver() + ": " +
                 firmware::toStrVersion(version) + "\n" + texts.usb_speed() + ": " + usbSpeedName(usbSpeed) + "\n";
  if (devMode) {
    // The ids are cut to 16 bits and padded to four digits: 5 is printed as 0x0005.
    text += QString("VID: 0x%1\nPID: 0x%2\nModelCode: %3")
                .arg(vid & 0xFFFF, 4, 16, QChar('0'))
                .arg(pid & 0xFFFF, 4, 16, QChar('0'))
                .arg(info ? info->modelCode : 0);
  }
  return text;
}

namespace {

// A record is kept only for a device still connected: a departure has dropped its records.
void keep(const std::pair<u128, bool>& key, const DeviceConnectionInfo& info) {
  // Without this check an answer that arrives after the device has left would put its record back.
  const auto& listed = DeviceList::devices().value();
  if (!listed || std::none_of(listed->begin(), listed->end(), [&](const QuvoDevice& d) { return d.uuid() == key.first; }))
    return;
  DeviceList::deviceConnectionInfos()[key] = info;
}

}  // namespace

Future<DeviceClassification> cardClassification(const QuvoDevice& device) {
  // Taken once at the start, so a late answer is kept under the mode that was on when it was asked
  // for.
  const std::pair<u128, bool> key{device.uuid(), AppSettings::devMode};
  auto& kept = DeviceList::deviceConnectionInfos();
  // A kept record without device information, such as the one the fallback leaves, is not served:
  // the device is classified again.
  if (auto found = kept.find(key); found != kept.end() && found->second.deviceInfo) {
    return Future<DeviceClassification>::ready(DeviceClassification{found->second, std::nullopt});
  }
  Future<DeviceClassification> result;
  auto fallback = [result, key](const QString& error) {
    consolePrint("Error in getcanConnectAndUpgrade: " + error);
    // The failure ends as an ordinary result with an empty record; the caller has no error to
    // handle.
    keep(key, DeviceConnectionInfo{});
    result.complete(DeviceClassification{});
  };
  try {
    firmware::classifyDevice(device).then([result, key, fallback](const Future<DeviceClassification>& done) {
      if (done.hasError()) return fallback(errorText(done.error()));
      // While a catalogue lookup is still to come the record is not final; cardSiteFirmware keeps
      // it then.
      if (!done.result().lookupPid) keep(key, done.result().info);
      result.complete(done.result());
    });
  } catch (const std::exception& e) {
    fallback(QString::fromUtf8(e.what()));
  }
  return result;
}

Future<DeviceConnectionInfo> cardSiteFirmware(const QuvoDevice& device, DeviceClassification classified,
                                              std::function<bool()> wanted) {
  const std::pair<u128, bool> key{device.uuid(), AppSettings::devMode};
  Future<DeviceConnectionInfo> result;
  // Copied before the classification is moved into the lookup, to have something to answer when
  // that ends in an error.
  const DeviceConnectionInfo own = classified.info;
  firmware::siteFirmware(std::move(classified))
      .then([result, key, own, wanted = std::move(wanted)](const Future<DeviceConnectionInfo>& done) {
    // The lookups answer none on every failure; anything else keeps the device's own record.
    const DeviceConnectionInfo info = done.hasError() ? own : done.result();
    // An unwanted answer is not kept, yet it still completes the result, so whoever waits for it
    // is released.
    if (!wanted || wanted()) keep(key, info);
    result.complete(info);
  });
  return result;
}

CardActions cardActions(const l10n::AppL10n& texts, const std::optional<DeviceConnectionInfo>& info, bool devMode) {
  CardActions actions;
  const bool hasInfo = info && info->deviceInfo;
  if (hasInfo) {
    actions.main = isLocked(info) ? CardActions::Main::unlock : CardActions::Main::connect;
    actions.clickable = true;
  }
  // A bootloader gets the upgrade button alone of these two. Without device information and
  // outside the bootloader, a known remote version gives both buttons, and none gives only the old
  // site's; with no record at all it is again only the old site's.
  actions.upgradeButton = info && (info->isBootloader || (!info->deviceInfo && info->remoteVer));
  actions.oldSiteButton = !info || (!info->deviceInfo && !info->isBootloader);
  if (actions.oldSiteButton) {
    actions.oldSiteTooltip = info && info->connectable ? texts.no_avaliable_firmware() : texts.device_can_not_upgrade();
  }
  // Developer mode shows the icon even without a newer version; the tooltip then names the remote
  // version, or 0 when that is unknown.
  actions.upgradeIcon = devMode || (info && info->connectable && info->newerVer);
  if (info && info->newerVer) {
    actions.upgradeTooltip = texts.new_firmware_tip() + " " + texts.firmware_ver() + " " +
                             firmware::toStrVersion(*info->newerVer);
  } else {
    actions.upgradeTooltip = "Force upgrade " + firmware::toStrVersion(info ? info->remoteVer.value_or(0) : 0);
  }
  return actions;
}

QString cardUpgradeStatus(const CardUpgrade& upgrade) {
  switch (upgrade.phase) {
    case CardUpgrade::Phase::idle: return {};
    case CardUpgrade::Phase::lookingUp: return "Looking up the firmware...";
    case CardUpgrade::Phase::downloading: return firmware::downloadingText(upgrade.version.value_or(0), upgrade.fraction);
    case CardUpgrade::Phase::entering: return firmware::kEnteringText;
  }
  return {};
}

}  // namespace quvo::app
