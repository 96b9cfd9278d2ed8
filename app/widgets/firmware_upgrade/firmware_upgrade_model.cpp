/*
 * Turns the state of an upgrade run into the texts, numbers and flags a page shows, and reads a
 * chosen local file into that state. The static helpers do the formatting and need no model. The
 * row and flag methods read the shared state afresh on each call and cache nothing, so a caller
 * has to ask again after the state changes.
 */
#include "widgets/firmware_upgrade/firmware_upgrade_model.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "app_settings.h"
#include "utilitys/firmware/firmware_upgrade_service.h"

namespace quvo::app {

using firmware::UpgradeStepType;

namespace {

// The padding is a minimum, not a limit: 0x1a2 becomes "0x01a2", while a five-digit value keeps
// all its digits. Only the digits are upper-cased, so the x of the prefix stays small.
QString paddedHex(int value, bool upper) {
  const QString digits = QString::number(value, 16).rightJustified(4, '0');
  return "0x" + (upper ? digits.toUpper() : digits);
}

}  // namespace

FirmwareUpgradeModel::FirmwareUpgradeModel(bool nightly, firmware::FirmwareDeviceSource devices,
                                           firmware::UpgradeTiming timing)
    : state_(State::create(nightly, std::move(devices), timing)) {}

QString FirmwareUpgradeModel::formatHex(std::optional<int> value) {
  return value ? paddedHex(*value, true) : QString("--");
}

// Clamping comes before scaling, so 1.2 gives "100%", and 0.375 becomes 37.5 and then "38%".
QString FirmwareUpgradeModel::formatPercent(double fraction) {
  // std::round takes halves away from zero.
  return QString::number(static_cast<int>(std::round(std::clamp(fraction, 0.0, 1.0) * 100.0))) + "%";
}

QString FirmwareUpgradeModel::stepLabel(UpgradeStepType type, const l10n::AppL10n& texts) {
  switch (type) {
    case UpgradeStepType::getDeviceInfo: return texts.fw_step_get_device_info();
    case UpgradeStepType::fetchFirmwareInfo: return texts.fw_step_fetch_info();
    case UpgradeStepType::downloadFirmware: return texts.fw_step_download();
    case UpgradeStepType::eraseFlash: return texts.fw_step_erase();
    case UpgradeStepType::writeFlash: return texts.fw_step_write();
    case UpgradeStepType::verify: return texts.fw_step_verify();
    case UpgradeStepType::complete: return texts.fw_step_complete();
  }
  return {};
}

QString FirmwareUpgradeModel::formatFirmwareOption(const firmware::FirmwareChoice& choice,
                                                   const l10n::AppL10n& texts) {
  // A choice without a data entry is labelled as local, with its name and size; absent bytes count
  // as 0.
  if (!choice.data) {
    return "[Local] " + choice.name.value_or(texts.fw_option_unknown_model()) + " • " +
           QString::number(choice.bytes ? choice.bytes->size() : 0) + " bytes";
  }
  const firmware::Data& entry = *choice.data;
  return entry.model.value_or(texts.fw_option_unknown_model()) + " • v" +
         (entry.version ? firmware::toStrVersion(*entry.version) : QString("--")) + " • " +
         (entry.model_code ? paddedHex(*entry.model_code, false) : QString("----"));
}

std::vector<FirmwareUpgradeModel::DeviceInfoRow> FirmwareUpgradeModel::deviceInfoRows() const {
  const l10n::AppL10n& t = texts();
  const State& s = *state_;
  // The page matches these rows by position to the five label pairs made in
  // buildDeviceInfoSection, so a row added here needs a pair there too.
  return {
      {t.fw_device_info_name(), s.deviceName().value_or("--")},
      {t.fw_device_info_vid(), formatHex(s.vid())},
      {t.fw_device_info_pid(), formatHex(s.pid())},
      {t.fw_device_info_version(), s.version() ? QString::number(*s.version()) : QString("--")},
      {t.fw_device_info_model_code(), formatHex(s.modelCode())},
  };
}

std::vector<FirmwareUpgradeModel::StepRow> FirmwareUpgradeModel::visibleSteps() const {
  std::vector<StepRow> rows;
  for (const firmware::UpgradeStep& step : state_->steps()) {
    if (!step.visible) continue;
    // The number comes from the rows gathered so far, so a hidden step leaves no gap: with the
    // second of three steps hidden, the third is numbered 2.
    StepRow row{step.type, QString::number(rows.size() + 1) + ". " + stepLabel(step.type, texts()), step.state,
                std::nullopt};
    if (step.progress) row.percent = formatPercent(*step.progress);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<double> FirmwareUpgradeModel::progressBar() const {
  const std::optional<double> value = state_->progressValue().value();
  if (!value || !state_->progressOwner()) return std::nullopt;
  return std::clamp(*value, 0.0, 1.0);
}

bool FirmwareUpgradeModel::devControlsShown() const { return AppSettings::devMode; }

bool FirmwareUpgradeModel::upgradeEnabled() const { return choosingEnabled() && state_->selectionValid(); }

QStringList FirmwareUpgradeModel::optionTexts() const {
  QStringList texts;
  for (const firmware::FirmwareChoice& choice : state_->manualList()) texts << formatFirmwareOption(choice, this->texts());
  return texts;
}

QString FirmwareUpgradeModel::optionHint() const {
  return state_->loading() ? texts().loading() : texts().fw_select_firmware_hint();
}

void FirmwareUpgradeModel::addLocalFile(const QString& path) {
  // Checked when the path arrives, which can be long after the file dialog was opened; a run or
  // list load begun in between drops the choice without a log line.
  if (!AppSettings::devMode || !choosingEnabled() || !state_->shown() || path.isEmpty()) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    state_->log("Failed to pick firmware: " + file.errorString());
    return;
  }
  const QByteArray bytes = file.readAll();
  // readAll returns what it has got even when reading breaks off, so the error is checked
  // separately to keep a partial image out of the list.
  if (file.error() != QFileDevice::NoError) {
    state_->log("Failed to pick firmware: " + file.errorString());
    return;
  }
  state_->addLocalFirmware(bytes, QFileInfo(path).fileName());
}

}  // namespace quvo::app
