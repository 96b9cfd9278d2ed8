// A firmware image in hand before a device is sent into its bootloader. A device is switched only
// once its image has been downloaded and checked, so that a failed download leaves it running its
// firmware; the page that switches it hands the image to the upgrade page that writes it, and
// says which device that page is for.
//
//   firmware::PreparedFirmware prepared = co_await firmware::downloadFirmware(config, entry, pid, base, {});
//   firmware::pendingFirmware() = prepared;   // taken by the next upgrade page
//   firmware::pendingTarget() = firmware::UpgradeTarget::sentFrom(connectedNow);
//   device.intoBootloader();
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <set>

#include "bridge/core_lib.h"
#include "bridge/future.h"
#include "utilitys/firmware/firmware_config.h"
#include "utilitys/firmware/firmware_http.h"

namespace quvo::app::firmware {

// The image of one catalogue entry, with the catalogue that says how to write it.
struct PreparedFirmware {
  int pid = 0;        // the product whose catalogue lists it
  int modelCode = 0;  // the entry's model code
  bool nightly = false;
  QString base;  // the channel's base address
  FirmwareConfig config;
  Data entry;
  QByteArray image;

  // Whether it is the image for a device of that product and model.
  bool fitsDevice(int devicePid, int deviceModelCode) const {
    return pid == devicePid && modelCode == deviceModelCode;
  }
};

// Why the image cannot be written with that catalogue (its size for the product, its digest, the
// catalogue's settings); empty when it can.
QString imageProblem(const FirmwareConfig& config, const Data& entry, int pid, const QByteArray& image);

// Downloads and checks the image of `entry` (below `base` for product `pid`); fails with a
// std::runtime_error whose text says why. `progress` gets the bytes so far and the announced total.
// `download` may be kept to end the transfer early.
Future<PreparedFirmware> downloadFirmware(FirmwareConfig config, Data entry, int pid, QString base, bool nightly,
                                          std::shared_ptr<HttpDownload> download, HttpDownload::Progress progress);

// The image handed on to the next upgrade page, which takes it (or drops it when it was prepared
// for another channel).
std::optional<PreparedFirmware>& pendingFirmware();

// The device an upgrade page is for. An upgrade writes that device only: a bootloader that was
// there before the device was sent into its own is never taken for it.
struct UpgradeTarget {
  // The device itself: waiting in its bootloader, or application firmware of the bootloader
  // exchange that the page sends there.
  std::optional<u128> device;
  // Sent into its bootloader elsewhere: it comes back as a device that is none of these (the
  // devices connected when it was sent, and any found not to be it).
  std::optional<std::set<u128>> notIt;

  static UpgradeTarget of(u128 device) { return {device, std::nullopt}; }
  static UpgradeTarget sentFrom(std::set<u128> connected) { return {std::nullopt, std::move(connected)}; }
};

// The target handed on to the next upgrade page, which takes it; a page opened without one takes
// whichever bootloader it finds.
std::optional<UpgradeTarget>& pendingTarget();

}  // namespace quvo::app::firmware
