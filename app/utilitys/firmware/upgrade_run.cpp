/*
 * Drives an upgrade page from waiting for a bootloader device to starting the new firmware.
 * firstBuild claims the handed-over image and target, then starts _upgrade or, in developer mode,
 * builds a list to choose from. _upgrade finds the device, opens a reader and, if application
 * firmware answers, fetches the image, sends the device into its bootloader and loops; process
 * then identifies, erases, writes and verifies. A Run links the steps to the device's departure,
 * which ends their waits. The flags busy_, running_, loading_ and restarting_ keep runs, list
 * loading and restarts from overlapping.
 */
#include "utilitys/firmware/upgrade_run.h"

#include <QElapsedTimer>

#include <cmath>

#include "app_settings.h"
#include "base/console.h"
#include "utilitys/state/app_state.h"
#include "l10n/app_localizations.h"
#include "utilitys/firmware/async.h"
#include "utilitys/firmware/bootloader_frame.h"
#include "utilitys/firmware/firmware_http.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "utilitys/firmware/prepared_firmware.h"

namespace quvo::app::firmware {

namespace {

using Step = UpgradeStepType;
using StepState = UpgradeStepState;

}  // namespace

// The device of the steps under way; it leaving fails the running step.
struct FirmwareUpgradeState::Run {
  u128 uuid = 0;
  // Set by the listener from startRun when the device leaves. The steps look at it after their
  // awaits, through failedByLeaving.
  bool lost = false;
  // The device answered as a bootloader; an erase or write frame went to it.
  bool bootloader = false;
  // Never cleared within a run. Once it is set, a failed run no longer offers to start the
  // firmware the device held.
  bool flashTouched = false;
  // The image in hand is another device's: this is not the device the run is for.
  bool notTheDevice = false;
  // The EXECUTE_APP code of the catalogue in use (the default until one is read).
  int executeApp = Cmd::kExecuteApp;
  std::shared_ptr<HidPassiveRW> reader;
  // Set while an image is in transfer, so that the departure of the device can abort it.
  std::shared_ptr<HttpDownload> download;
  // Unregisters the departure listener. The destructor calls it, so the listener lasts as long as
  // the last reference to the run.
  std::function<void()> stopListening;
  ~Run() {
    if (stopListening) stopListening();
  }
};

// The coroutines below call shared_from_this, which needs an object already owned by a shared_ptr,
// so a state has to be made here.
std::shared_ptr<FirmwareUpgradeState> FirmwareUpgradeState::create(bool nightly, FirmwareDeviceSource devices,
                                                                   UpgradeTiming timing) {
  return std::shared_ptr<FirmwareUpgradeState>(new FirmwareUpgradeState(nightly, std::move(devices), timing));
}

FirmwareUpgradeState::FirmwareUpgradeState(bool nightly, FirmwareDeviceSource devices, UpgradeTiming timing)
    : nightly_(nightly),
      devices_(std::move(devices)),
      timing_(timing),
      texts_(std::make_shared<l10n::AppLocalizationsEn>()) {
  _resetSteps();
}

FirmwareUpgradeState::~FirmwareUpgradeState() = default;

// State keeps changing after the page has closed; just the signal is held back.
void FirmwareUpgradeState::rebuild() {
  if (shown_) emit changed();
}

// Takes effect once; later calls return at the top. An image prepared for the other channel is
// dropped, while the target is taken whatever the channel.
void FirmwareUpgradeState::firstBuild() {
  if (!firstBuild_) return;
  firstBuild_ = false;
  // An image downloaded before the device was sent into its bootloader is this page's to write.
  if (pendingFirmware() && pendingFirmware()->nightly == nightly_) prepared_ = std::move(pendingFirmware());
  // Needed after the move as well: a moved-from optional still holds a value, and the next page
  // would take that emptied image for a real one.
  pendingFirmware().reset();
  target_ = std::exchange(pendingTarget(), std::nullopt);
  if (AppSettings::devMode) {
    _loadManualOptions();
  } else {
    _prepareForUpgrade(false);
    _upgrade(nightly_, ordinaryOverrides());
  }
}

// Ends a wait for a device at its next poll. process looks at the flag before erasing and before
// the first write, so a write already under way runs to its end.
void FirmwareUpgradeState::pageClosed() { shown_ = false; }

void FirmwareUpgradeState::select(int index) {
  if (index < 0 || index >= static_cast<int>(manualList_.size())) return;
  selection_ = index;
  rebuild();
}

bool FirmwareUpgradeState::selectionValid() const {
  return selection_ && *selection_ >= 0 && *selection_ < static_cast<int>(manualList_.size());
}

// The size is read before the bytes are moved into the list. The new image becomes the selection,
// as it sits at the end.
void FirmwareUpgradeState::addLocalFirmware(QByteArray bytes, QString name) {
  const qsizetype size = bytes.size();
  manualList_.push_back(FirmwareChoice::local(std::move(bytes), name));
  selection_ = static_cast<int>(manualList_.size()) - 1;
  log("Added local firmware: " + name + " (" + QString::number(size) + " bytes)");
  rebuild();
}

// ---- log, steps and device information ----

void FirmwareUpgradeState::log(const QString& line) {
  consolePrint(line);
  log_.value()->append(line);
  // The list was changed in place through value(), so observers have to be told separately.
  log_.notify();
}

// Replaces whatever line is last, or appends to an empty log. The first progress line of a write
// therefore takes the place of "Writing flash...", and later ones take the place of each other.
void FirmwareUpgradeState::log_ovewrite(const QString& line) {
  consolePrint(line);
  QStringList& lines = *log_.value();
  if (!lines.isEmpty()) lines.removeLast();
  lines.append(line);
  log_.notify();
}

// Walks the enumerators by number, so complete has to stay the last of them and the values must
// run from 0 without gaps. The erase step starts hidden until a catalogue asks for erasing.
void FirmwareUpgradeState::_resetSteps() {
  steps_.clear();
  for (int t = 0; t <= static_cast<int>(Step::complete); ++t) {
    const auto type = static_cast<Step>(t);
    steps_.push_back(UpgradeStep{type, type != Step::eraseFlash, StepState::pending, std::nullopt});
  }
}

// A step's own progress survives just while it is running. The shared progress_ is not touched
// here, which is why failing steps call _clearProgress first.
void FirmwareUpgradeState::_setStepState(UpgradeStepType type, UpgradeStepState state) {
  for (UpgradeStep& step : steps_) {
    if (step.type != type) continue;
    step.state = state;
    if (state != StepState::running) step.progress.reset();
    rebuild();
  }
}

void FirmwareUpgradeState::_updateStepProgress(UpgradeStepType type, double fraction) {
  for (UpgradeStep& step : steps_) {
    if (step.type != type) continue;
    step.progress = fraction;
    step.state = StepState::running;
  }
  // Remembers whose fraction progress_ shows, so that clearing a different step leaves it alone.
  progressOwner_ = type;
  progress_.set(fraction);
  rebuild();
}

void FirmwareUpgradeState::_clearProgress(UpgradeStepType type) {
  for (UpgradeStep& step : steps_) {
    if (step.type == type) step.progress.reset();
  }
  if (progressOwner_ == type) {
    progressOwner_.reset();
    progress_.set(std::nullopt);
  }
  rebuild();
}

void FirmwareUpgradeState::_updateEraseVisibility(bool visible) {
  for (UpgradeStep& step : steps_) {
    if (step.type != Step::eraseFlash || step.visible == visible) continue;
    step.visible = visible;
    rebuild();
  }
}

// Empty arguments keep the value already shown: a run first fills in name, vid and pid, and
// showCheckFwReply later adds version and model code. A name on its own changes nothing, because
// of the first test.
void FirmwareUpgradeState::_updateDeviceInfo(std::optional<QString> deviceName, std::optional<int> vid,
                                             std::optional<int> pid, std::optional<int> version,
                                             std::optional<int> modelCode) {
  if (!vid && !pid && !version && !modelCode) return;
  if (deviceName) deviceName_ = deviceName;
  if (vid) vid_ = vid;
  if (pid) pid_ = pid;
  if (version) version_ = version;
  if (modelCode) modelCode_ = modelCode;
  rebuild();
}

// Clears what the last run showed, including the offer to restart a stranded device. The target,
// the image in hand and the developer list with its selection are kept for the run that follows.
void FirmwareUpgradeState::_prepareForUpgrade(bool updateUI) {
  log_.set(QStringList{});
  progressOwner_.reset();
  progress_.set(std::nullopt);
  failed_ = false;
  stranded_.reset();
  deviceName_.reset();
  vid_.reset();
  pid_.reset();
  version_.reset();
  modelCode_.reset();
  _resetSteps();
  if (updateUI) rebuild();
}

// Version sits in bytes 3 and 4, model code in bytes 5 and 6, high byte first: 0x01 0x02 at 3 and
// 4 reads as 258. The info reply of application firmware is read with the same layout.
int FirmwareUpgradeState::showCheckFwReply(int pid, const QByteArray& reply) {
  const int version = frame::u16be(reply, 3);
  const int modelCode = frame::u16be(reply, 5);
  log("PID: " + QString::number(pid));
  log("Version: " + QString::number(version));
  log("Model code: " + QString::number(modelCode));
  _updateDeviceInfo(std::nullopt, std::nullopt, std::nullopt, version, modelCode);
  return modelCode;
}

// ---- starting a run ----

void FirmwareUpgradeState::_triggerUpgrade() {
  // A run still waiting for its device counts as under way: two runs never drive one page.
  if (busy_ || running_ || restarting_) return;
  if (!AppSettings::devMode) {
    // A new run reads the catalogue and the image anew: a catalogue mended on the server is used.
    prepared_.reset();
    _prepareForUpgrade();
    _upgrade(nightly_, ordinaryOverrides());
    return;
  }
  if (loading_) {
    log("Firmware list is preparing, please wait.");
    return;
  }
  // Points into manualList_, so it holds just until the list changes. The overrides below take
  // copies before the run starts.
  const FirmwareChoice* choice = selectionValid() ? &manualList_[static_cast<std::size_t>(*selection_)] : nullptr;
  // Without the page's catalogue a local image still runs: the run then asks the channel for the
  // catalogue itself, as an ordinary run does, since the bootloader's settings come only from
  // there (the address width and erasing have no defaults to fall back on).
  const bool localWithoutCatalogue = choice && choice->bytes && !manualConfig_;
  if ((manualConfig_ && manualBase_ && choice) || localWithoutCatalogue) {
    UpgradeOverrides overrides;
    // Config and base are set and cleared together by _loadManualOptions. Without a catalogue both
    // stay empty here, and fetchImage then downloads one from the channel's own address.
    overrides.configOverride = manualConfig_;
    overrides.firmwareUrlOverride = manualBase_;
    overrides.selectedFirmware = choice->data;
    overrides.firmwareBytesOverride = choice->bytes;
    overrides.firmwareNameOverride = choice->name;
    _prepareForUpgrade();
    _upgrade(nightly_, std::move(overrides));
    return;
  }
  log("Firmware selection is not ready.");
}

// Returns the last matching device, or the first one when `last` is false: with A, B and C all
// matching, true gives C and false gives A. A target narrows the candidates before the report ids
// are looked at.
std::optional<QuvoDevice> FirmwareUpgradeState::findBootDevice(bool last) const {
  std::optional<QuvoDevice> found;
  if (!devices_.devices) return found;
  for (const QuvoDevice& device : devices_.devices()) {
    if (target_ && target_->device && device.uuid() != *target_->device) continue;
    if (target_ && target_->notIt && target_->notIt->count(device.uuid())) continue;
    const HidDevice hid(device.uuid());
    // A bootloader is told by its reports: it has id 0x02 and lacks 0x21.
    if (!hid.hasReportId(0x02) || hid.hasReportId(0x21)) continue;
    found = device;
    if (!last) break;
  }
  return found;
}

std::set<u128> FirmwareUpgradeState::connectedIds() const {
  std::set<u128> ids;
  if (devices_.devices) {
    for (const QuvoDevice& device : devices_.devices()) ids.insert(device.uuid());
  }
  return ids;
}

bool FirmwareUpgradeState::connected(u128 uuid) const { return connectedIds().count(uuid) != 0; }

// Three outcomes: a device, a failure text, or neither, which means the page closed. Callers have
// to test for the third, since it is no error to report. Without a target the wait has no time
// limit.
Future<FirmwareUpgradeState::BootWait> FirmwareUpgradeState::waitForBootDevice(bool last) {
  // Holding a reference keeps this object alive across the awaits, even if the page lets go of it
  // meanwhile. The other coroutines here do the same.
  auto self = shared_from_this();
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (!shown_) co_return BootWait{};
    // Looked for before the two failures below, so a bootloader that shows up just as the time
    // runs out is still taken.
    if (auto device = findBootDevice(last)) co_return BootWait{device, {}};
    if (target_ && target_->device && !connected(*target_->device)) {
      co_return BootWait{std::nullopt, "The device is no longer connected"};
    }
    // A device sent into its bootloader that does not come back as one must not keep the page
    // from being left.
    if (target_ && waited.elapsed() >= timing_.bootloaderEntryMs) {
      co_return BootWait{std::nullopt, "The device did not restart into its bootloader"};
    }
    co_await delay(timing_.devicePollMs);
  }
}

// Narrows "none of these" to the device just found, so that a retry goes back to the same device.
// A page opened without a target stays open to whichever comes.
void FirmwareUpgradeState::takeAsTarget(u128 uuid) {
  if (target_) target_ = UpgradeTarget::of(uuid);
}

// Undoes takeAsTarget after the device turned out to be the wrong one. If the page awaited a
// device other than A and B did not fit, it now awaits one that is neither A nor B. A target that
// named a device is restored as it was.
void FirmwareUpgradeState::passOver(u128 uuid, const std::optional<UpgradeTarget>& awaited) {
  target_ = awaited;
  if (target_ && target_->notIt) target_->notIt->insert(uuid);
}

// Common end of a failed run. `reader` may be null when the run failed before opening one;
// otherwise it must be disposed, or the next reader of this device would wait forever.
void FirmwareUpgradeState::endFailedRun(const std::shared_ptr<HidPassiveRW>& reader) {
  log(texts_.fw_upgrade_failed());
  if (reader) reader->dispose();
  failed_ = true;
  busy_ = false;
  rebuild();
}

// `reader` must not be null, because the listener calls it. The run is also left in run_, which is
// where process picks it up.
std::shared_ptr<FirmwareUpgradeState::Run> FirmwareUpgradeState::startRun(u128 uuid,
                                                                         std::shared_ptr<HidPassiveRW> reader) {
  auto run = std::make_shared<Run>();
  run->uuid = uuid;
  run->reader = std::move(reader);
  if (devices_.onLeft) {
    // Weak, because the run's destructor is what removes the listener: a strong reference held by
    // the listener would keep the run from ever being destroyed.
    std::weak_ptr<Run> weak = run;
    run->stopListening = devices_.onLeft([weak](u128 left) {
      auto current = weak.lock();
      if (!current || current->uuid != left || current->lost) return;
      // Set before the aborts, which wake the waiting step with no reply; the step then finds the
      // reason already in place.
      current->lost = true;
      current->reader->abort();
      if (current->download) current->download->abort("Device disconnected");
    });
  }
  run_ = run;
  return run;
}

// On the page's first run this carries the image handed over, if there was one. After a retry has
// cleared prepared_ it carries none, and the run fetches its own.
UpgradeOverrides FirmwareUpgradeState::ordinaryOverrides() const {
  UpgradeOverrides overrides;
  overrides.prepared = prepared_;
  return overrides;
}

Future<Unit> FirmwareUpgradeState::_upgrade(bool nightly, UpgradeOverrides overrides) {
  auto self = shared_from_this();
  running_ = true;
  // Clears running_ on every way out, exceptions included. It is declared after `self`, so it is
  // destroyed first and `state` still points to a live object.
  struct Ending {
    FirmwareUpgradeState* state;
    ~Ending() { state->running_ = false; }
  } ending{this};

  // One pass deals with one appearance of a device. Application firmware takes two: the first
  // sends it into its bootloader, the second finds the bootloader and writes it.
  for (;;) {
    log(texts_.upgrade_firmware_tip());
    const BootWait found = co_await waitForBootDevice(true);
    if (!found.device) {
      if (found.failure.isEmpty()) co_return Unit{};  // the page closed while waiting
      // Nothing was written: no device was taken.
      log(found.failure);
      _setStepState(Step::getDeviceInfo, StepState::failure);
      endFailedRun(nullptr);
      co_return Unit{};
    }
    const std::optional<QuvoDevice>& device = found.device;
    // Kept from before the narrowing on the next line, as passOver has to restore it if this
    // device does not fit.
    const std::optional<UpgradeTarget> awaited = target_;
    takeAsTarget(device->uuid());
    busy_ = true;
    rebuild();

    // Declared outside the try so that the catch block can still dispose the reader.
    std::shared_ptr<HidPassiveRW> reader;
    std::shared_ptr<Run> run;
    try {
      log("Switching to passive mode...");
      if (co_await device->isActiveMode()) {
        if (!co_await device->passivMode()) {
          log("Failed to switch to passive mode");
          endFailedRun(reader);
          co_return Unit{};
        }
      }
      const HidDevice hid(device->uuid());
      _updateDeviceInfo(hid.getProductName(), hid.vid(), hid.pid(), std::nullopt, std::nullopt);
      reader = co_await HidPassiveRW::create(hid);
      run = startRun(device->uuid(), reader);

      const auto info = co_await FirmwareUpgradeService::requestInfo(reader, timing_.readMs);
      // A bootloader answers with status 2 and its identification.
      run->bootloader = info && frame::byteAt(*info, 1) == 2;
      // A valid reply that lists the enter-bootloader command comes from firmware that can be sent
      // there. Anything else, no reply included, goes straight on to process.
      if (info && frame::checksumOk(*info)) {
        const QByteArray apis = frame::apiList(*info);
        log("apis: " + frame::hexBytes(apis));
        if (apis.contains(char(frame::kEnterBootloader))) {
          // The image comes first: a device whose image could not be had keeps running its firmware.
          if (!overrides.prepared) {
            _setStepState(Step::getDeviceInfo, StepState::running);
            const int modelCode = showCheckFwReply(hid.pid(), *info);
            _setStepState(Step::getDeviceInfo, StepState::success);
            overrides.prepared = co_await fetchImage(hid.pid(), modelCode, nightly, overrides, run);
            if (!overrides.prepared) {
              run_.reset();
              log("The device keeps running its firmware");
              endFailedRun(reader);
              co_return Unit{};
            }
          }
          // From here on the device is expected to leave. Both references to the run are dropped
          // before the command goes out, so that its departure does not count as a lost device.
          run_.reset();
          run.reset();
          // The device comes back as a bootloader that none of the devices connected now is.
          target_ = UpgradeTarget::sentFrom(connectedIds());
          reader->send(frame::enterBootloader());
          reader->send(frame::enterBootloader());
          co_await delay(timing_.afterBootloaderMs);
          reader->dispose();
          // The image is now in overrides.prepared, so the next pass does not download it again,
          // and process checks it against the model code the bootloader reports. busy_ stays true
          // through the wait.
          continue;  // the run starts again and waits for the bootloader
        }
      }

      log("start upgrade");
      const auto [ok, code] = co_await process(reader, hid.pid(), nightly, overrides);
      // The local `run` still holds the outcome, which the cases below read.
      run_.reset();
      if (!ok) {
        if (run->notTheDevice) {
          passOver(run->uuid, awaited);
        } else if (run->bootloader && !run->flashTouched && !run->lost) {
          // Nothing was written: the firmware the bootloader holds still runs if it is started.
          stranded_ = Stranded{run->uuid, run->executeApp};
        }
        endFailedRun(reader);
        co_return Unit{};
      }
      _setStepState(Step::complete, StepState::running);
      log("Excute firmware...");
      reader->send(frame::executeApp(code));
      log(texts_.fw_upgrade_complete());
      _setStepState(Step::complete, StepState::success);
      // The start command may still be queued at this point; the reader sends what is in its
      // outbox even after it was disposed.
      reader->dispose();
      busy_ = false;
      rebuild();
    } catch (const std::exception& e) {
      run_.reset();
      log(QString("Upgrade stopped: ") + e.what());
      endFailedRun(reader);
      co_return Unit{};
    }
    // busy_ is already false, but running_ holds until this coroutine ends, so no new run starts
    // during the pause before the page closes.
    co_await delay(timing_.closeAfterSuccessMs);
    if (shown_ && closePage) closePage();
    co_return Unit{};
  }
}

// In ordinary mode a stranded device is enough. In developer mode the list must be empty too,
// since an entry in it could still be written.
bool FirmwareUpgradeState::nothingToWrite() const {
  return stranded_ && (!AppSettings::devMode || manualList_.empty());
}

// Starts the firmware a bootloader still holds, without writing. The device leaving the list of
// connected ones is taken as proof, as the command itself is not answered here.
Future<Unit> FirmwareUpgradeState::restartIntoFirmware() {
  auto self = shared_from_this();
  if (!stranded_ || restarting_ || busy_ || running_ || loading_) co_return Unit{};
  const Stranded target = *stranded_;
  restarting_ = true;
  rebuild();
  if (!connected(target.uuid)) {
    log("The device is no longer connected");
    // With the device gone there is nothing left to restart, so the offer is withdrawn.
    stranded_.reset();
    restarting_ = false;
    rebuild();
    co_return Unit{};
  }
  log("Restarting the device into its firmware...");
  QString failure;
  try {
    const QuvoDevice device(target.uuid);
    if (co_await device.isActiveMode()) co_await device.passivMode();
    auto reader = co_await HidPassiveRW::create(HidDevice(target.uuid));
    reader->send(frame::executeApp(target.executeApp));
    reader->dispose();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (failure.isEmpty()) {
    // Counts the pauses rather than measured time. With a limit of 3000 and a poll of 500, say, it
    // would pause six times at most, and it stops as soon as the device is gone.
    for (int waited = 0; connected(target.uuid) && waited < timing_.restartLeaveMs; waited += timing_.devicePollMs) {
      co_await delay(timing_.devicePollMs);
    }
    if (connected(target.uuid)) failure = "the device stayed in its bootloader";
  }
  restarting_ = false;
  // stranded_ is kept on this path, so the restart can be tried again.
  if (!failure.isEmpty()) {
    log("Failed to restart the device: " + failure);
    rebuild();
    co_return Unit{};
  }
  stranded_.reset();
  log("The device left its bootloader");
  rebuild();
  if (shown_ && closePage) closePage();
  co_return Unit{};
}

// ---- the steps ----

bool FirmwareUpgradeState::failedByLeaving(const std::shared_ptr<Run>& run, UpgradeStepType step) {
  if (!run || !run->lost) return false;
  log("Device disconnected");
  _clearProgress(step);
  _setStepState(step, StepState::failure);
  return true;
}

// Gets catalogue and image without sending the device anything, so it serves both application
// firmware that is still running and a bootloader. An empty result means that the failed step is
// already marked and logged. The arguments are taken by value because the coroutine outlives the
// call expression's references.
Future<std::optional<PreparedFirmware>> FirmwareUpgradeState::fetchImage(int pid, int modelCode, bool nightly,
                                                                        UpgradeOverrides overrides,
                                                                        std::shared_ptr<Run> run) {
  auto self = shared_from_this();
  const auto failAt = [this](Step step) {
    _clearProgress(step);
    _setStepState(step, StepState::failure);
    return std::optional<PreparedFirmware>();
  };
  const auto lost = [this, run](Step step) { return failedByLeaving(run, step); };

  // Catalogue.
  PreparedFirmware prepared;
  prepared.pid = pid;
  prepared.modelCode = modelCode;
  prepared.nightly = nightly;
  prepared.base = overrides.firmwareUrlOverride.value_or(nightly ? AppState::firmwareNightly()
                                                                 : AppState::firmwareStable());
  _setStepState(Step::fetchFirmwareInfo, StepState::running);
  // Refers into `prepared`, so filling it in below fills in the result.
  FirmwareConfig& config = prepared.config;
  if (overrides.configOverride) {
    log("Using cached firmware info...");
    config = *overrides.configOverride;
  } else {
    log("Requesting firmware info...");
    const QString address = catalogueAddress(prepared.base, pid);
    consolePrint("url: " + address);
    std::optional<HttpReply> reply;
    QString failure;
    try {
      reply = co_await httpGet(address);
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
    // Comes before the test for a missing reply, so that a departure is reported as such and not
    // as a failed request.
    if (lost(Step::fetchFirmwareInfo)) co_return std::nullopt;
    if (!reply) {
      log("Failed to request firware info. " + failure);
      co_return failAt(Step::fetchFirmwareInfo);
    }
    consolePrint("configJsonStr: " + QString::fromUtf8(reply->body));
    try {
      config = FirmwareConfig::parse(reply->body);
    } catch (const std::exception& e) {
      log("Failed to parse firmware info. " + QString::fromUtf8(e.what()));
      co_return failAt(Step::fetchFirmwareInfo);
    }
  }
  // Recorded before the checks below, so that a restart offered after one of them fails already
  // uses this catalogue's code.
  if (run) run->executeApp = config.commands().executeApp();
  if (!config.data) {
    log("No firmware data found");
    co_return failAt(Step::fetchFirmwareInfo);
  }
  // The erase setting is dereferenced right after this check, here and later in process, so the
  // check has to stay ahead of it.
  if (!config.usableForUpgrade()) {
    log("Invalid firmware config");
    co_return failAt(Step::fetchFirmwareInfo);
  }
  _updateEraseVisibility(*config.erase_flash != 0);

  // The image.
  if (overrides.firmwareBytesOverride) {
    log("Selected local firmware: " + overrides.firmwareNameOverride.value_or("Uploaded firmware"));
    _setStepState(Step::fetchFirmwareInfo, StepState::success);
    _setStepState(Step::downloadFirmware, StepState::running);
    log("Using uploaded firmware...");
    // An image without an entry gets an empty one. That has no digest, so imageProblem judges it
    // by size and addresses alone.
    prepared.entry = overrides.selectedFirmware.value_or(Data{});
    prepared.image = *overrides.firmwareBytesOverride;
    _setStepState(Step::downloadFirmware, StepState::success);
  } else {
    std::optional<Data> entry;
    if (overrides.selectedFirmware) {
      if (!overrides.selectedFirmware->file_path) {
        log("Selected firmware missing file path");
        co_return failAt(Step::fetchFirmwareInfo);
      }
      entry = overrides.selectedFirmware;
      log("Selected firmware: " + entry->model.value_or("Unknown"));
    } else {
      entry = config.findData(modelCode);
      if (!entry || !entry->file_path) {
        log("No firmware data found for model code: " + QString::number(modelCode));
        co_return failAt(Step::fetchFirmwareInfo);
      }
    }
    if (entry->version) log("Target version: " + QString::number(*entry->version));
    _setStepState(Step::fetchFirmwareInfo, StepState::success);

    _setStepState(Step::downloadFirmware, StepState::running);
    log("Downloading firmware...");
    auto download = std::make_shared<HttpDownload>();
    if (run) run->download = download;
    std::optional<HttpReply> reply;
    QString failure;
    try {
      const Future<HttpReply> started =
          download->start(imageAddress(prepared.base, pid, *entry->file_path), [this](qint64 received, qint64 total) {
            // A total of 0 or less gives no fraction to show, and the test also keeps the division
            // from a zero total. 51200 of 204800 bytes shows as 0.25.
            if (total > 0) _updateStepProgress(Step::downloadFirmware, double(received) / double(total));
          });
      reply = co_await started;
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
    // The transfer is over, so a later departure has nothing to abort.
    if (run) run->download.reset();
    if (lost(Step::downloadFirmware)) co_return std::nullopt;
    if (!reply) {
      log("Failed to download firmware " + failure);
      co_return failAt(Step::downloadFirmware);
    }
    if (reply->status != 200) {
      log("Failed to download firmware " + QString::number(reply->status));
      co_return failAt(Step::downloadFirmware);
    }
    _clearProgress(Step::downloadFirmware);
    prepared.entry = *entry;
    prepared.image = reply->body;
  }

  // Size, digest and the catalogue's addresses.
  log("response: " + QString::number(prepared.image.size()));
  // The same check for local and downloaded images, made before anything is erased. A failure
  // counts against the download step even for a local image.
  const QString problem = imageProblem(config, prepared.entry, pid, prepared.image);
  if (!problem.isEmpty()) {
    log(problem);
    co_return failAt(Step::downloadFirmware);
  }
  _setStepState(Step::downloadFirmware, StepState::success);
  co_return prepared;
}

// Runs the bootloader exchange and returns {true, start code} after a passed verify, or {false, 0}
// with the reason logged. Requests go out one at a time, and a failed one ends the run without a
// retry. startRun must have set run_ first.
Future<std::pair<bool, int>> FirmwareUpgradeState::process(std::shared_ptr<HidPassiveRW> reader, int pid,
                                                           bool nightly, UpgradeOverrides overrides) {
  auto self = shared_from_this();
  const std::shared_ptr<Run> run = run_;
  const auto failAt = [this](Step step) {
    _clearProgress(step);
    _setStepState(step, StepState::failure);
    return std::pair<bool, int>{false, 0};
  };
  const auto lost = [this, run](Step step) { return failedByLeaving(run, step); };
  // A reply that cannot be the request's fails the step: the run judges only its own replies.
  const auto foreign = [this, &failAt](const QByteArray& reply, const QByteArray& request, bool commandInByte1,
                                       Step step) {
    if (frame::answers(reply, request, commandInByte1)) return false;
    log("Reply to another request: " + frame::hexBytes(reply));
    failAt(step);
    return true;
  };
  constexpr std::pair<bool, int> kFailed{false, 0};

  // 1. Device information.
  _setStepState(Step::getDeviceInfo, StepState::running);
  log("Get device info...");
  const QByteArray checkFrame = frame::checkFw(Cmd::kCheckFw);
  const auto check = co_await reader->request(checkFrame, timing_.readMs);
  if (lost(Step::getDeviceInfo)) co_return kFailed;
  if (!check) {
    log("Failed to get model code");
    co_return failAt(Step::getDeviceInfo);
  }
  // Before the catalogue is known the reply's layout is not: only its report id tells.
  if (foreign(*check, checkFrame, false, Step::getDeviceInfo)) co_return kFailed;
  const int modelCode = showCheckFwReply(pid, *check);

  // The image in hand was downloaded for the device the run is for: a device it does not fit is
  // another one, and is not written.
  if (overrides.prepared && !overrides.prepared->fitsDevice(pid, modelCode)) {
    log("The downloaded firmware is not for this device");
    // Tells _upgrade to pass this device over and go back to awaiting the right one, instead of
    // offering to restart it.
    if (run) run->notTheDevice = true;
    co_return failAt(Step::getDeviceInfo);
  }
  _setStepState(Step::getDeviceInfo, StepState::success);

  // 2-8. Catalogue and image: the one in hand, else fetched now.
  std::optional<PreparedFirmware> prepared;
  if (overrides.prepared) {
    prepared = overrides.prepared;
    const Data& entry = prepared->entry;
    log("Using the downloaded firmware: " + entry.model.value_or("Unknown") +
        (entry.version ? " v" + toStrVersion(*entry.version) : QString()) + " (" +
        QString::number(prepared->image.size()) + " bytes)");
    // fetchImage is skipped on this path, so the start code and the erase step's visibility are
    // set from the catalogue that came with the image.
    if (run) run->executeApp = prepared->config.commands().executeApp();
    _updateEraseVisibility(*prepared->config.erase_flash != 0);
    _setStepState(Step::fetchFirmwareInfo, StepState::success);
    _setStepState(Step::downloadFirmware, StepState::success);
  } else {
    prepared = co_await fetchImage(pid, modelCode, nightly, overrides, run);
    if (!prepared) co_return kFailed;
  }
  const FirmwareConfig& config = prepared->config;
  const QByteArray& image = prepared->image;
  const auto length = static_cast<std::size_t>(image.size());

  // 9-10. Erase.
  log("Upgrading firmware...");
  // The last point where closing the page stops the run with the flash untouched. flashTouched is
  // still false, so _upgrade can keep the restart offer.
  if (!shown_) co_return kFailed;
  const bool erase = *config.erase_flash != 0;
  _setStepState(Step::eraseFlash, erase ? StepState::running : StepState::success);
  log("Erase flash: " + QString::number(*config.erase_flash));
  // Set before the frame is sent, not after its reply: if the reply is lost, the erase may have
  // happened all the same. It is also set when no erase is wanted, because the writes follow at
  // once.
  if (run) run->flashTouched = true;
  if (erase) {
    const QByteArray frameBytes = frame::eraseFlash(config, static_cast<std::uint32_t>(length));
    log("erase flash: " + frame::hexBytes(frameBytes));
    // Erasing has its own time limit, apart from the one for the other replies.
    const auto reply = co_await reader->request(frameBytes, timing_.eraseReadMs);
    if (lost(Step::eraseFlash)) co_return kFailed;
    if (!reply) {
      log("Failed to erase flash: no response");
      co_return failAt(Step::eraseFlash);
    }
    if (foreign(*reply, frameBytes, config.statusInByte2(), Step::eraseFlash)) co_return kFailed;
    if (frame::status(*reply, config.statusInByte2()) != 0) {
      log("Failed to erase flash: " + frame::hexBytes(*reply));
      co_return failAt(Step::eraseFlash);
    }
    log("Erase flash result: " + frame::hexBytes(*reply));
    _setStepState(Step::eraseFlash, StepState::success);
  }

  // 11-13. Write.
  if (!shown_) co_return kFailed;
  _setStepState(Step::writeFlash, StepState::running);
  log("Writing flash...");
  // The next chunk is sent after the previous one was acknowledged with status 0. `offset` counts
  // from the start of the image. If a chunk were 56 bytes, an image of 4100 would take 73 full
  // frames and a last one of 12 bytes.
  for (std::size_t offset = 0; offset < length; offset += frame::kChunk) {
    const std::size_t n = std::min<std::size_t>(frame::kChunk, length - offset);
    const QByteArray write = frame::writeData(config, static_cast<std::uint32_t>(offset),
                                              image.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(n)));
    const auto reply = co_await reader->request(write, timing_.readMs);
    if (lost(Step::writeFlash)) co_return kFailed;
    if (!reply) {
      log("Failed to write flash, res == null");
      co_return failAt(Step::writeFlash);
    }
    if (foreign(*reply, write, config.statusInByte2(), Step::writeFlash)) co_return kFailed;
    const int status = frame::status(*reply, config.statusInByte2());
    if (status != 0) {
      log("Failed to write flash, res == " + QString::number(status));
      // With status 2 the reply carries a text from the device, which goes to the console and not
      // to the page's log.
      if (status == 2) consolePrint("msg from device: " + frame::text(*reply));
      co_return failAt(Step::writeFlash);
    }
    // For a full chunk the quotient is its index, so page and log are refreshed at chunks 0, 100,
    // 200 and so on, not after each write.
    const double chunks = double(offset) / double(n);
    if (std::fmod(chunks, 100.0) == 0.0) {
      _updateStepProgress(Step::writeFlash, double(offset + n) / double(length));
      log_ovewrite("Write flash progress: " + QString::number(offset + n) + "/" + QString::number(length));
    }
  }
  _clearProgress(Step::writeFlash);
  _setStepState(Step::writeFlash, StepState::success);
  log("Firmware upload completed");

  // 14. Verify.
  _setStepState(Step::verify, StepState::running);
  const QByteArray verifyFrame = frame::verify(config, static_cast<std::uint32_t>(length));
  log("Verifying firmware... " + frame::listBytes(verifyFrame));
  const auto verified = co_await reader->request(verifyFrame, timing_.readMs);
  if (lost(Step::verify)) co_return kFailed;
  if (verified && foreign(*verified, verifyFrame, config.statusInByte2(), Step::verify)) co_return kFailed;
  // -1 stands for no reply. It cannot pass below, because the test asks for a reply first.
  const int status = verified ? frame::status(*verified, config.statusInByte2()) : -1;
  if (verified) consolePrint("Verify status: " + QString::number(status));
  // Verify is more lenient than erase and write: status 1 passes as well as 0, and some catalogues
  // accept any reply that belongs to the request. No reply at all fails.
  if (verified && (status == 0 || status == 1 || config.anyVerifyReplyPasses())) {
    log("Firmware verified");
    _setStepState(Step::verify, StepState::success);
    co_return std::pair<bool, int>{true, config.commands().executeApp()};
  }
  log("Failed to verify firmware " + (verified ? frame::listBytes(*verified) : QString("null")));
  co_return failAt(Step::verify);
}

// ---- the developer list ----

Future<Unit> FirmwareUpgradeState::_loadManualOptions() {
  auto self = shared_from_this();
  loading_ = true;
  manualFailed_ = false;
  manualError_.reset();
  manualConfig_.reset();
  manualBase_.reset();
  stranded_.reset();
  // Local images stay: only the catalogue's entries are made again.
  std::erase_if(manualList_, [](const FirmwareChoice& choice) { return choice.data.has_value(); });
  // The entries just removed shift the indexes, so an old selection could point at another image.
  selection_.reset();
  rebuild();
  if (log_.value()->isEmpty()) log(texts_.upgrade_firmware_tip());
  // Ends loading with an error, which also allows a reload. If local images remain, the last one
  // is selected, so it can be upgraded with even though no catalogue was read.
  const auto stop = [this](const QString& line, const QString& error) {
    log(line);
    loading_ = false;
    manualFailed_ = true;
    manualError_ = error;
    if (!manualList_.empty()) selection_ = static_cast<int>(manualList_.size()) - 1;
    rebuild();
  };
  const BootWait found = co_await waitForBootDevice(false);
  if (!found.device) {
    // A wait without a failure text means the page closed, so no error is shown.
    if (!found.failure.isEmpty()) stop(found.failure, texts_.fw_manual_no_bootloader());
    co_return Unit{};  // or the page closed
  }
  const std::optional<QuvoDevice>& device = found.device;
  // The list is made from this device, and the upgrade started from it writes this device.
  takeAsTarget(device->uuid());
  std::shared_ptr<HidPassiveRW> reader;
  try {
    if (co_await device->isActiveMode()) {
      if (!co_await device->passivMode()) {
        stop("Failed to switch to passive mode", texts_.fw_manual_switch_passive_failed());
        co_return Unit{};
      }
    }
  } catch (const std::exception&) {
    stop("Failed to switch to passive mode", texts_.fw_manual_switch_passive_failed());
    co_return Unit{};
  }
  const HidDevice hid(device->uuid());
  int pid = 0;
  QString failure;
  try {
    _updateDeviceInfo(hid.getProductName(), hid.vid(), hid.pid(), std::nullopt, std::nullopt);
    pid = hid.pid();
    reader = co_await HidPassiveRW::create(hid);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!reader) {
    stop("Failed to create HID instance: " + failure, texts_.fw_manual_device_comm_failed());
    co_return Unit{};
  }
  const QString base = nightly_ ? AppState::firmwareNightly() : AppState::firmwareStable();
  const auto config = co_await FirmwareUpgradeService::getFirmwareConfig(pid, base);
  if (!config) {
    // Remembered so that reloadManualOptions can drop this catalogue from the cache; otherwise the
    // reload could be given the same unreadable one.
    unreadCatalogue_ = std::pair{base, pid};
    // No catalogue was read, so the default start code has to do.
    co_await offerRestartIfBootloader(reader, Cmd::kExecuteApp);
    reader->dispose();
    if (!shown_) co_return Unit{};
    stop("Failed to load firmware config", texts_.fw_manual_config_load_failed());
    co_return Unit{};
  }
  std::optional<Data> matched;
  const auto check = co_await reader->request(frame::checkFw(Cmd::kCheckFw), timing_.readMs);
  // A missing reply costs just the preselection; the list is built all the same.
  if (!check) {
    log("Failed to get model code");
  } else {
    matched = config->findData(showCheckFwReply(pid, *check));
  }
  // Whatever the developer then chooses, a bootloader can be left without writing anything.
  co_await offerRestartIfBootloader(reader, config->commands().executeApp());
  reader->dispose();
  if (!shown_) co_return Unit{};
  loading_ = false;
  manualConfig_ = config;
  manualBase_ = base;
  // Set aside so that the catalogue's entries come first. Images added while the catalogue was
  // loading are in here too.
  std::vector<FirmwareChoice> local = std::move(manualList_);
  manualList_.clear();
  for (const Data& entry : config->data.value_or(std::vector<Data>{})) manualList_.push_back(FirmwareChoice::remote(entry));
  const bool remoteEntries = !manualList_.empty();
  for (FirmwareChoice& choice : local) manualList_.push_back(std::move(choice));
  selection_.reset();
  if (!manualList_.empty()) {
    // The first entry is the fallback. With model codes 10, 20 and 30 and a device of model 20,
    // the loop moves the selection to index 1. Local images carry no entry and are passed over.
    selection_ = 0;
    if (matched) {
      for (std::size_t i = 0; i < manualList_.size(); ++i) {
        const std::optional<Data>& entry = manualList_[i].data;
        if (entry && entry->model_code == matched->model_code) {
          selection_ = static_cast<int>(i);
          break;
        }
      }
    }
  }
  // Depends on the catalogue's entries alone, so the message also appears when the list holds
  // nothing but local images.
  manualError_ = remoteEntries ? std::nullopt : std::optional<QString>(texts_.fw_manual_no_data());
  log(remoteEntries ? "Select firmware and press Upgrade to start." : "No firmware data found");
  rebuild();
  co_return Unit{};
}

// Works after a failed load and while nothing else is under way; a list that loaded is left as it
// is.
void FirmwareUpgradeState::reloadManualOptions() {
  if (!AppSettings::devMode || !manualFailed_ || loading_ || busy_ || running_ || restarting_) return;
  // A catalogue that came as an unreadable page (a server error) is asked for anew.
  if (const auto unread = std::exchange(unreadCatalogue_, std::nullopt)) {
    FirmwareConfigCache::configJson().remove(QPair<QString, int>(unread->first, unread->second));
  }
  _loadManualOptions();
}

// Sets stranded_ if the device answers as a bootloader and otherwise leaves it alone. The reader
// stays the caller's to dispose.
Future<Unit> FirmwareUpgradeState::offerRestartIfBootloader(std::shared_ptr<HidPassiveRW> reader, int executeApp) {
  auto self = shared_from_this();
  // A bootloader answers with status 2 and its identification.
  const auto info = co_await FirmwareUpgradeService::requestInfo(reader, timing_.readMs);
  if (info && frame::byteAt(*info, 1) == 2) stranded_ = Stranded{reader->device().uuid(), executeApp};
  co_return Unit{};
}

}  // namespace quvo::app::firmware
