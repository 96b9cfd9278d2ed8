// An upgrade asked for while a device runs its application firmware (its card on the start page,
// its Device Options page): the device's entry in the channel's catalogue is found, its image is
// downloaded and checked and handed to the next upgrade page (pendingFirmware()), and only then is
// the device sent into its bootloader. Every step that fails leaves the device running its
// firmware and ends the hand-over with one message for the user.
//
//   firmware::FirmwareHandover handover;   // ends a download under way when it goes
//   handover.start(device, modelCode, nightly, hooks).then([](const Future<Unit>& done) {
//     if (done.hasError()) tellTheUser(errorText(done.error()));  // the device keeps running
//     else openTheUpgradePage(nightly);
//   });
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "l10n/app_l10n.h"
#include "utilitys/firmware/firmware_config.h"
#include "utilitys/firmware/firmware_http.h"

namespace quvo::app::firmware {

// One channel's catalogue as it concerns one device.
struct FirmwareLookup {
  int pid = 0;  // the product whose catalogue was read
  bool nightly = false;
  QString base;                          // the channel's base address
  std::optional<FirmwareConfig> config;  // none: the catalogue could not be read
  std::optional<Data> entry;             // the device's entry, when the catalogue lists one
  // The entry names an image to download.
  bool downloadable() const { return config && entry && entry->file_path; }
};

// The channel's catalogue (the cached lookup, within the HTTP limits) with the entry of the model
// code. Never fails: a catalogue that cannot be had gives a lookup without one.
Future<FirmwareLookup> lookUpFirmware(int pid, int modelCode, bool nightly);

// The product id under which the catalogue lists a device: the one its system information tells
// for a device of the device protocol (its own when that cannot be read), else its HID product id.
Future<int> catalogueProductId(QuvoDevice device);

// What a hand-over under way shows.
QString downloadingText(int version, std::optional<double> fraction);
inline constexpr const char* kEnteringText = "Firmware downloaded. The device restarts into its bootloader...";

class FirmwareHandover {
 public:
  struct Hooks {
    // The image's download starts, for that entry.
    std::function<void(const Data& entry)> downloading;
    // The bytes so far and the announced length (0 when none).
    HttpDownload::Progress progress;
    // The image is in pendingFirmware(); the device is told next.
    std::function<void()> downloaded;
    // The language of the messages for the user (English when none).
    std::optional<l10n::AppL10n> texts;
    // Developer mode: the device goes into its bootloader once its catalogue was read, without an
    // image (the developer chooses one on the upgrade page). Without a catalogue nothing could be
    // written there, and it keeps running its firmware.
    bool withoutImage = false;
  };

  FirmwareHandover() = default;
  // A hand-over still under way stops: nothing more is sent to the device.
  ~FirmwareHandover();
  FirmwareHandover(const FirmwareHandover&) = delete;
  FirmwareHandover& operator=(const FirmwareHandover&) = delete;

  // Downloads and checks the image of the lookup's entry, puts it into pendingFirmware() (and the
  // device into pendingTarget(), so that the upgrade page writes that device alone) and sends
  // the device into its bootloader: through the device protocol when it has one (answered once the
  // device accepted), else the upgrade page does so over the bootloader exchange with that image.
  // Fails with a std::runtime_error whose text is the user's message: with nothing sent to the
  // device when the image could not be had, with the image dropped when the device refused.
  // With Hooks::withoutImage only the catalogue has to be read before the device is sent.
  // A hand-over started while another is under way stops the other.
  Future<Unit> start(QuvoDevice device, FirmwareLookup lookup, Hooks hooks);
  // The same after looking up the device's entry (catalogueProductId, lookUpFirmware).
  Future<Unit> start(QuvoDevice device, int modelCode, bool nightly, Hooks hooks);

  // Between start and its answer.
  bool underWay() const;
  // Stops the hand-over under way: its download ends and its future fails with `reason`;
  // nothing more is sent to the device.
  void abort(const QString& reason);

  struct Run;

 private:
  std::shared_ptr<Run> begin();

  std::shared_ptr<Run> run_;
};

}  // namespace quvo::app::firmware
