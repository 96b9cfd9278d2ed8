// The state of a firmware upgrade page and the upgrade run on it: find a device that speaks the
// bootloader exchange, detach the library from it, send application firmware into its
// bootloader (only once its image is downloaded), then walk the steps (device information,
// catalogue, image, erase, write, verify, start) with their states, progress and a running log.
// A bootloader that is left with nothing written can be started into the firmware it holds.
// Without widgets: the page binds it.
//
// The page is for one device (the target handed on by the page that sent it into its bootloader,
// or the bootloader device it was opened for) and writes no other: a bootloader that was there
// before, or that proves to be another device than the image in hand is for, is not taken, and a
// device that does not come back as its bootloader in time fails the run with nothing written.
//
// The state lives in a shared object so that a run outlives a closed page; it never rebuilds a
// closed page and stops waiting for a device once the page is closed.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "l10n/app_l10n.h"
#include "utilitys/firmware/firmware_config.h"
#include "utilitys/firmware/hid_passive_rw.h"
#include "utilitys/firmware/prepared_firmware.h"
#include "base/state_data.h"

namespace quvo::app::firmware {

// What the run needs of the device list: the connected devices, and word of each one that leaves.
struct FirmwareDeviceSource {
  std::function<std::vector<QuvoDevice>()> devices;
  // Calls the function with the id of every device that leaves; answers the function ending that.
  std::function<std::function<void()>(std::function<void(u128)>)> onLeft;
};

// The waits of a run (tests shorten them).
struct UpgradeTiming {
  int devicePollMs = 1000;
  int afterBootloaderMs = 2000;
  int closeAfterSuccessMs = 5000;
  int readMs = HidPassiveRW::kDefaultTimeoutMs;
  int eraseReadMs = 5000;
  // How long a bootloader told to start its firmware may take to leave.
  int restartLeaveMs = 5000;
  // How long a device sent into its bootloader may take to come back as one (also the page's own
  // device, when it is not there as a bootloader).
  int bootloaderEntryMs = 20000;
};

enum class UpgradeStepType { getDeviceInfo, fetchFirmwareInfo, downloadFirmware, eraseFlash, writeFlash, verify, complete };
enum class UpgradeStepState { pending, running, success, failure };

struct UpgradeStep {
  UpgradeStepType type = UpgradeStepType::getDeviceInfo;
  bool visible = true;
  UpgradeStepState state = UpgradeStepState::pending;
  std::optional<double> progress;
};

// One entry of the developer list: a catalogue entry, or a local image with its file name.
struct FirmwareChoice {
  std::optional<Data> data;
  std::optional<QByteArray> bytes;
  std::optional<QString> name;
  static FirmwareChoice remote(Data entry) { return {std::move(entry), std::nullopt, std::nullopt}; }
  static FirmwareChoice local(QByteArray image, QString fileName) {
    return {std::nullopt, std::move(image), std::move(fileName)};
  }
};

struct UpgradeOverrides {
  std::optional<FirmwareConfig> configOverride;
  std::optional<Data> selectedFirmware;
  std::optional<QString> firmwareUrlOverride;
  std::optional<QByteArray> firmwareBytesOverride;
  std::optional<QString> firmwareNameOverride;
  // An image already in hand: written without a new download when it is the device's.
  std::optional<PreparedFirmware> prepared;
};

class FirmwareUpgradeState : public QObject, public std::enable_shared_from_this<FirmwareUpgradeState> {
  Q_OBJECT

 public:
  static std::shared_ptr<FirmwareUpgradeState> create(bool nightly, FirmwareDeviceSource devices,
                                                      UpgradeTiming timing = {});
  ~FirmwareUpgradeState() override;

  // Page lifecycle. firstBuild starts the run (or, in developer mode, the manual list) once.
  void firstBuild();
  // The page closed: nothing is rebuilt any more and waits for a device end.
  void pageClosed();
  bool shown() const { return shown_; }
  // Closes the page (set by the page).
  std::function<void()> closePage;
  void setTexts(l10n::AppL10n texts) { texts_ = std::move(texts); }
  const l10n::AppL10n& texts() const { return texts_; }

  // Run state.
  bool nightly() const { return nightly_; }
  const std::vector<UpgradeStep>& steps() const { return steps_; }
  StateData<QStringList>& logLines() { return log_; }
  StateData<double>& progressValue() { return progress_; }
  std::optional<UpgradeStepType> progressOwner() const { return progressOwner_; }
  bool busy() const { return busy_; }
  bool failed() const { return failed_; }
  // A run is under way (also while it still waits for its device).
  bool running() const { return running_; }
  // The last run failed on a bootloader before anything was written to it, or the developer list
  // was made from a bootloader: the device waits in its bootloader and can be started into the
  // firmware it holds.
  bool strandedInBootloader() const { return stranded_.has_value(); }
  // ... and there is nothing to write to it (the developer list, if any, is empty).
  bool nothingToWrite() const;
  bool restarting() const { return restarting_; }
  // Starts the stranded device's firmware (EXECUTE_APP) and closes the page once it left its
  // bootloader; a device that stays is logged and can be tried again.
  Future<Unit> restartIntoFirmware();
  // The image this page writes without downloading (handed over by the page that sent the device
  // into its bootloader, or fetched by an earlier run before it did so).
  const std::optional<PreparedFirmware>& preparedFirmware() const { return prepared_; }
  const std::optional<QString>& deviceName() const { return deviceName_; }
  std::optional<int> vid() const { return vid_; }
  std::optional<int> pid() const { return pid_; }
  std::optional<int> version() const { return version_; }
  std::optional<int> modelCode() const { return modelCode_; }

  // Developer list.
  bool loading() const { return loading_; }
  const std::optional<QString>& manualError() const { return manualError_; }
  const std::vector<FirmwareChoice>& manualList() const { return manualList_; }
  std::optional<int> selection() const { return selection_; }
  // The list could not be made (the device refused the passive mode or its reader, or the
  // catalogue could not be read): it can be loaded again.
  bool manualListFailed() const { return manualFailed_; }
  void select(int index);
  bool selectionValid() const;
  // Appends a local image and selects it.
  void addLocalFirmware(QByteArray bytes, QString name);

  // Operations of the run, named as the page calls them.
  void log(const QString& line);
  void log_ovewrite(const QString& line);
  void _resetSteps();
  void _setStepState(UpgradeStepType type, UpgradeStepState state);
  void _updateStepProgress(UpgradeStepType type, double fraction);
  void _clearProgress(UpgradeStepType type);
  void _updateEraseVisibility(bool visible);
  void _updateDeviceInfo(std::optional<QString> deviceName, std::optional<int> vid, std::optional<int> pid,
                         std::optional<int> version, std::optional<int> modelCode);
  void _prepareForUpgrade(bool updateUI = true);
  void _triggerUpgrade();
  Future<Unit> _upgrade(bool nightly, UpgradeOverrides overrides = {});
  Future<std::pair<bool, int>> process(std::shared_ptr<HidPassiveRW> reader, int pid, bool nightly,
                                       UpgradeOverrides overrides);
  Future<Unit> _loadManualOptions();
  // Loads the developer list again after it failed, asking the server anew for its catalogue;
  // local images added before stay in the list.
  void reloadManualOptions();

 signals:
  // Any field changed while the page is shown.
  void changed();

 private:
  struct Run;
  FirmwareUpgradeState(bool nightly, FirmwareDeviceSource devices, UpgradeTiming timing);
  void rebuild();
  // The last connected device with report id 2 and without 0x21 (the manual list: the first) that
  // the target allows.
  std::optional<QuvoDevice> findBootDevice(bool last) const;
  bool connected(u128 uuid) const;
  std::set<u128> connectedIds() const;
  struct BootWait {
    std::optional<QuvoDevice> device;
    QString failure;  // why none came; empty when the page closed
  };
  // Looks every devicePollMs: for as long as it takes when the page is for no device in
  // particular, else for bootloaderEntryMs.
  Future<BootWait> waitForBootDevice(bool last);
  // The device found is the page's from now on (a Retry writes it again).
  void takeAsTarget(u128 uuid);
  // The device found for `awaited` proved not to be the page's: the page waits for another.
  void passOver(u128 uuid, const std::optional<UpgradeTarget>& awaited);
  // The device of the developer list, once the list is made or failed: when it answers as a
  // bootloader it can be started into the firmware it holds (EXECUTE_APP with `executeApp`).
  Future<Unit> offerRestartIfBootloader(std::shared_ptr<HidPassiveRW> reader, int executeApp);
  // Logs and shows the version and model code of a CHECK_FW reply; answers the model code.
  int showCheckFwReply(int pid, const QByteArray& reply);
  void endFailedRun(const std::shared_ptr<HidPassiveRW>& reader);
  // The device of the steps under way, watched for leaving; also kept as run_.
  std::shared_ptr<Run> startRun(u128 uuid, std::shared_ptr<HidPassiveRW> reader);
  // The catalogue, the entry and the image for the device (steps fetchFirmwareInfo and
  // downloadFirmware, with the size check): none after failing the step that failed.
  Future<std::optional<PreparedFirmware>> fetchImage(int pid, int modelCode, bool nightly, UpgradeOverrides overrides,
                                                     std::shared_ptr<Run> run);
  // Whether the device of `run` left: then `step` fails at once.
  bool failedByLeaving(const std::shared_ptr<Run>& run, UpgradeStepType step);
  // The overrides of a run outside developer mode: only the image in hand.
  UpgradeOverrides ordinaryOverrides() const;

  bool nightly_;
  FirmwareDeviceSource devices_;
  UpgradeTiming timing_;
  l10n::AppL10n texts_;
  bool shown_ = true;
  bool firstBuild_ = true;

  std::vector<UpgradeStep> steps_;
  StateData<QStringList> log_{QStringList{}};
  StateData<double> progress_;
  std::optional<UpgradeStepType> progressOwner_;
  bool busy_ = false;
  bool failed_ = false;
  bool running_ = false;
  struct Stranded {
    u128 uuid = 0;
    int executeApp = Cmd::kExecuteApp;
  };
  std::optional<Stranded> stranded_;
  bool restarting_ = false;
  std::optional<PreparedFirmware> prepared_;
  std::optional<UpgradeTarget> target_;  // none: the page is for whichever bootloader it finds
  std::optional<QString> deviceName_;
  std::optional<int> vid_, pid_, version_, modelCode_;

  bool loading_ = false;
  std::optional<QString> manualError_;
  std::vector<FirmwareChoice> manualList_;
  std::optional<int> selection_;
  std::optional<FirmwareConfig> manualConfig_;
  std::optional<QString> manualBase_;
  bool manualFailed_ = false;
  // The catalogue the list could not read, as (base, product id).
  std::optional<std::pair<QString, int>> unreadCatalogue_;

  std::shared_ptr<Run> run_;  // the device of the steps under way, while they run
};

}  // namespace quvo::app::firmware
