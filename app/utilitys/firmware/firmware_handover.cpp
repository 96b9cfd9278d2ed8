/*
 * Takes a device from its running firmware to the point where an upgrade page can take over:
 * catalogue lookup, image download, then the command into the bootloader. The results are left in
 * pendingFirmware and pendingTarget, which are shared state outside FirmwareHandover. Each start()
 * creates a Run owned jointly by the object and its coroutine, so the coroutine can finish after
 * the object is gone. Stopping aborts the download and sets a reason, which the coroutine notices
 * at its next check.
 */
#include "utilitys/firmware/firmware_handover.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/console.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/state/app_state.h"
#include "utilitys/firmware/async.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "utilitys/firmware/prepared_firmware.h"

namespace quvo::app::firmware {

namespace {

std::runtime_error failure(const QString& what) { return std::runtime_error(what.toStdString()); }

l10n::AppL10n textsOf(const FirmwareHandover::Hooks& hooks) {
  // Hooks without texts get the English ones, so failure messages are available either way.
  return hooks.texts ? *hooks.texts : l10n::AppL10n(std::make_shared<l10n::AppLocalizationsEn>());
}

// A device whose report ids cannot be read counts as not speaking the protocol, so the caller gets
// an answer rather than an exception.
bool speaksProtocol(const QuvoDevice& device) {
  try {
    return device.hasReportId(0x21) || device.hasReportId(0x22);
  } catch (const std::exception&) {
    return false;
  }
}

bool speaksBootloaderExchange(const QuvoDevice& device) {
  try {
    return HidDevice(device.uuid()).hasReportId(0x02);
  } catch (const std::exception&) {
    return false;
  }
}

// The devices connected now: the bootloader of a device sent there is none of them.
std::set<u128> connectedNow() {
  std::set<u128> ids;
  // An absent device list is treated as an empty one.
  for (const QuvoDevice& d : DeviceList::devices().value().value_or(std::vector<QuvoDevice>{})) ids.insert(d.uuid());
  return ids;
}

// Nothing is handed on to an upgrade page.
void dropHandedOver() {
  pendingFirmware().reset();
  pendingTarget().reset();
}

}  // namespace

// One hand-over: its download, and whether its owner stopped it.
struct FirmwareHandover::Run {
  // Created together with the run, so abort has something to act on even before the download
  // begins.
  std::shared_ptr<HttpDownload> download = std::make_shared<HttpDownload>();
  // The reason for the stop, which becomes the message of the exception below; empty while the run
  // may go on.
  std::optional<QString> stopped;
  bool finished = false;

  // Setting the reason does not interrupt a waiting coroutine, so the steps call this after their
  // waits to avoid carrying on with a stopped run.
  void throwIfStopped() const {
    if (stopped) throw std::runtime_error(stopped->toStdString());
  }
};

namespace {

using Run = FirmwareHandover::Run;
using Hooks = FirmwareHandover::Hooks;

Future<Unit> handOver(QuvoDevice device, FirmwareLookup lookup, Hooks hooks, std::shared_ptr<Run> run) {
  run->throwIfStopped();
  pendingTarget().reset();
  const l10n::AppL10n texts = textsOf(hooks);
  const bool protocol = speaksProtocol(device);
  // A device that speaks only the bootloader exchange is sent nowhere from here: the developer's
  // upgrade page looks at it first (it may be waiting in its bootloader already).
  if (hooks.withoutImage && !protocol && speaksBootloaderExchange(device)) {
    pendingTarget() = UpgradeTarget::of(device.uuid());
    co_return Unit{};
  }
  if (!lookup.config) throw failure(texts.fw_handover_no_catalogue());
  if (!hooks.withoutImage) {
    if (!lookup.downloadable()) throw failure(texts.fw_handover_no_firmware());
    if (hooks.downloading) hooks.downloading(*lookup.entry);
    PreparedFirmware prepared;
    try {
      const Future<PreparedFirmware> download = downloadFirmware(*lookup.config, *lookup.entry, lookup.pid,
                                                                 lookup.base, lookup.nightly, run->download,
                                                                 hooks.progress);
      prepared = co_await download;
      // Checked inside the try, so a stop during the download is reported as a failed download
      // with the stop's reason in its text.
      run->throwIfStopped();
    } catch (const std::exception& e) {
      throw failure(texts.fw_handover_download_failed(QString::fromUtf8(e.what())));
    }
    // Reached only after a complete download that was not stopped, so a failed one never replaces
    // the pending image.
    pendingFirmware() = std::move(prepared);
    if (hooks.downloaded) hooks.downloaded();
  }

  if (!protocol) {
    // Application firmware that speaks only the bootloader exchange: the upgrade page sends it
    // into its bootloader, with the image in hand.
    if (speaksBootloaderExchange(device)) {
      pendingTarget() = UpgradeTarget::of(device.uuid());
      co_return Unit{};
    }
    dropHandedOver();
    throw failure(texts.fw_handover_no_bootloader());
  }
  // The snapshot must be taken before the command goes out: afterwards the list could already
  // contain the bootloader, which would then look like a device that was there before.
  pendingTarget() = UpgradeTarget::sentFrom(connectedNow());
  bool entered = false;
  try {
    const Future<bool> answer = device.intoBootloader();
    entered = co_await answer;
  } catch (const std::exception& e) {
    consolePrint(QString("Error entering the bootloader: ") + e.what());
  }
  // An exception and a plain refusal end the same way. Both pending slots are cleared so that no
  // upgrade page starts with an image for a device that never entered its bootloader.
  if (!entered) {
    dropHandedOver();
    throw failure(texts.fw_handover_no_bootloader());
  }
  co_return Unit{};
}

Future<Unit> lookUpAndHandOver(QuvoDevice device, int modelCode, bool nightly, Hooks hooks, std::shared_ptr<Run> run) {
  const Future<int> productId = catalogueProductId(device);
  const int pid = co_await productId;
  // Checking after each of the two waits means that a stop during the lookup does not go on to a
  // download.
  run->throwIfStopped();
  const Future<FirmwareLookup> found = lookUpFirmware(pid, modelCode, nightly);
  const FirmwareLookup lookup = co_await found;
  run->throwIfStopped();
  const Future<Unit> handed = handOver(device, lookup, std::move(hooks), run);
  co_return co_await handed;
}

// The run ends before anyone else hears of its answer.
Future<Unit> ended(Future<Unit> done, const std::shared_ptr<Run>& run) {
  // The callback holds its own reference to the run, so setting the flag is valid even when the
  // FirmwareHandover has been destroyed.
  done.then([run](const Future<Unit>&) { run->finished = true; });
  return done;
}

}  // namespace

// A missing catalogue is not an error here: config and entry stay empty, and handOver turns that
// into its failure message.
Future<FirmwareLookup> lookUpFirmware(int pid, int modelCode, bool nightly) {
  FirmwareLookup lookup;
  lookup.pid = pid;
  lookup.nightly = nightly;
  lookup.base = nightly ? AppState::firmwareNightly() : AppState::firmwareStable();
  try {
    const Future<std::optional<FirmwareConfig>> config = FirmwareUpgradeService::getFirmwareConfig(pid, lookup.base);
    lookup.config = co_await config;
  } catch (const std::exception& e) {
    consolePrint(QString("Failed to look up the firmware: ") + e.what());
  }
  if (lookup.config) lookup.entry = lookup.config->findData(modelCode);
  co_return lookup;
}

Future<int> catalogueProductId(QuvoDevice device) {
  int pid = 0;
  try {
    if (speaksProtocol(device)) {
      pid = device.pid();
      const auto system = device.getSystemInfo();
      if (const auto info = co_await system) {
        // The id the device reports about itself takes precedence over the one from pid(). If the
        // system information is missing or its reading throws, the earlier value stands; 0 is
        // returned when no id could be read.
        if (const auto own = info->pid()) pid = *own;
      }
    } else {
      pid = HidDevice(device.uuid()).pid();
    }
  } catch (const std::exception& e) {
    consolePrint(QString("Failed to read the product id: ") + e.what());
  }
  co_return pid;
}

QString downloadingText(int version, std::optional<double> fraction) {
  QString text = "Downloading firmware " + toStrVersion(version) + "...";
  // The fraction is limited before rounding: 0.426 shows as 43% and 1.2 as 100%. Without a
  // fraction the text ends after the dots.
  if (fraction) text += " " + QString::number(qRound(std::clamp(*fraction, 0.0, 1.0) * 100)) + "%";
  return text;
}

// The coroutine may still be running at this point; it keeps its Run alive and finds the reason
// there.
FirmwareHandover::~FirmwareHandover() { abort("The hand-over was stopped"); }

// The previous run is stopped first, so one object has at most one run that has not been stopped
// or finished.
std::shared_ptr<FirmwareHandover::Run> FirmwareHandover::begin() {
  abort("Another upgrade was started");
  run_ = std::make_shared<Run>();
  return run_;
}

Future<Unit> FirmwareHandover::start(QuvoDevice device, FirmwareLookup lookup, Hooks hooks) {
  const std::shared_ptr<Run> run = begin();
  return ended(handOver(device, std::move(lookup), std::move(hooks), run), run);
}

Future<Unit> FirmwareHandover::start(QuvoDevice device, int modelCode, bool nightly, Hooks hooks) {
  const std::shared_ptr<Run> run = begin();
  return ended(lookUpAndHandOver(device, modelCode, nightly, std::move(hooks), run), run);
}

// A stopped run is not under way even if its coroutine has yet to end, because abort lets go of
// run_.
bool FirmwareHandover::underWay() const { return run_ && !run_->finished; }

void FirmwareHandover::abort(const QString& reason) {
  if (!run_) return;
  // Detached from the object before anything is stopped, so code that runs in response to the
  // download's abort already sees no run under way.
  const std::shared_ptr<Run> run = std::move(run_);
  run_.reset();
  if (run->finished || run->stopped) return;
  // Set before the download is aborted, so a coroutine resumed by that abort finds the run
  // stopped.
  run->stopped = reason;
  run->download->abort(reason);
}

}  // namespace quvo::app::firmware
