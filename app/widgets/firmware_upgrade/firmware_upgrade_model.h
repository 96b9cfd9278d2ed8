// What the firmware upgrade page shows, as text and flags: the device rows, the visible steps
// with their numbers and percentages, the developer list and which controls are enabled. The
// run itself lives in FirmwareUpgradeState; this model only reads it and forwards the page's
// actions to it.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "l10n/app_l10n.h"
#include "utilitys/firmware/upgrade_run.h"

namespace quvo::app {

class FirmwareUpgradeModel {
 public:
  using State = firmware::FirmwareUpgradeState;

  struct DeviceInfoRow {
    QString label;
    QString value;
  };
  struct StepRow {
    firmware::UpgradeStepType type;
    QString text;  // "4. Erase flash"
    firmware::UpgradeStepState state;
    std::optional<QString> percent;  // "38%"
  };

  FirmwareUpgradeModel(bool nightly, firmware::FirmwareDeviceSource devices, firmware::UpgradeTiming timing = {});

  State& state() { return *state_; }
  const State& state() const { return *state_; }
  // Texts of the page and of the run's log lines.
  void setTexts(l10n::AppL10n texts) { state_->setTexts(std::move(texts)); }
  const l10n::AppL10n& texts() const { return state_->texts(); }

  // "--" for none, else "0x" and upper-case hex of at least four digits.
  static QString formatHex(std::optional<int> value);
  // The fraction clamped to 0..1 as a whole percentage, halves rounded away from zero: "38%".
  static QString formatPercent(double fraction);
  static QString stepLabel(firmware::UpgradeStepType type, const l10n::AppL10n& texts);
  static QString formatFirmwareOption(const firmware::FirmwareChoice& choice, const l10n::AppL10n& texts);

  std::vector<DeviceInfoRow> deviceInfoRows() const;
  // The visible steps in order, numbered from 1 over the visible ones only.
  std::vector<StepRow> visibleSteps() const;
  // The progress bar's value: present only while the value and its owning step both are.
  std::optional<double> progressBar() const;

  bool backEnabled() const { return !state_->busy(); }
  bool showRetry() const { return state_->failed(); }
  bool devControlsShown() const;
  bool upgradeEnabled() const;
  // The drop-down and the upload button.
  bool choosingEnabled() const { return !state_->busy() && !state_->loading(); }
  // Loading the developer list again after it failed.
  bool reloadShown() const { return devControlsShown() && state_->manualListFailed(); }
  bool reloadEnabled() const { return choosingEnabled() && !state_->running() && !state_->restarting(); }
  QStringList optionTexts() const;
  QString optionHint() const;

  // The developer's file choice: its contents become a local entry, selected at once. An empty
  // path (cancelled) does nothing; a file that cannot be read is logged.
  void addLocalFile(const QString& path);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quvo::app
