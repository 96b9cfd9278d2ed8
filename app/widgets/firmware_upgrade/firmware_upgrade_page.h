// The full page on which a firmware upgrade runs: the device being upgraded, the steps with their
// progress, the log, Retry after a failure; in developer mode a list of the catalogue's entries
// and local image files to choose from. The page starts its run when it is first shown and closes
// itself five seconds after success.
//
//   auto* page = new FirmwareUpgrade(/*nightly=*/false, devices, parent);
//   connect(page, &FirmwareUpgrade::closeRequested, shell, [shell, page] { shell->pop(page); });
//   page->show();
#pragma once

#include <QWidget>

#include <optional>

#include "bridge/future.h"
#include "utilitys/firmware/firmware_config.h"
#include "utilitys/firmware/upgrade_run.h"
#include "widgets/firmware_upgrade/firmware_upgrade_model.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quvo::app {

class StateBuilderBase;

class FirmwareUpgrade : public QWidget {
  Q_OBJECT

 public:
  explicit FirmwareUpgrade(bool nightly, firmware::FirmwareDeviceSource devices = {}, QWidget* parent = nullptr);
  FirmwareUpgrade(bool nightly, firmware::FirmwareDeviceSource devices, firmware::UpgradeTiming timing,
                  QWidget* parent = nullptr);
  ~FirmwareUpgrade() override;

  bool nightly() const { return nightly_; }
  FirmwareUpgradeModel& model() { return model_; }

  // 0x0841 -> "1.1.1".
  static QString toStrVersion(int version);
  // The cached catalogue lookup of a product on a firmware server root.
  static Future<std::optional<firmware::FirmwareConfig>> getFirmwareConfig(int pid, QString base);

 signals:
  // The back arrow, or the run five seconds after success: whoever pushed the page removes it.
  void closeRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildLayout();
  // What the page says of a device left in its bootloader with nothing to write, and its restart.
  QWidget* buildStrandedSection();
  QWidget* buildDeviceInfoSection();
  QWidget* buildStepsSection();
  QWidget* buildDevControls();
  QWidget* buildLogSection();
  // Rebuilds from the state once per pass of the event loop, however often it changed.
  void scheduleRefresh();
  void refresh();
  void refreshSteps();
  void refreshDevControls();
  void closePage();
  void pickAndAddFirmware();

  bool nightly_;
  FirmwareUpgradeModel model_;
  bool refreshPending_ = false;
  QObject* languageScope_ = nullptr;  // whose language changes the page follows

  QToolButton* back_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* deviceTitle_ = nullptr;
  QGridLayout* deviceRows_ = nullptr;
  QLabel* stepsTitle_ = nullptr;
  QLabel* stepsPlaceholder_ = nullptr;
  QVBoxLayout* stepRows_ = nullptr;
  QWidget* devControls_ = nullptr;
  QPushButton* upgrade_ = nullptr;
  QComboBox* options_ = nullptr;
  QPushButton* upload_ = nullptr;
  QLabel* manualError_ = nullptr;
  QPushButton* reloadList_ = nullptr;
  QToolButton* logToggle_ = nullptr;
  StateBuilderBase* logLines_ = nullptr;
  QPushButton* retry_ = nullptr;
  QWidget* stranded_ = nullptr;
  QLabel* strandedMessage_ = nullptr;
  QPushButton* restartDevice_ = nullptr;
};

// The upgrade page for the application's screens: it follows the connected devices of DeviceList,
// waits as `screenUpgradeTiming()` says (tests shorten it) and leaves the navigator when it asks
// to close.
class Navigator;
FirmwareUpgrade* makeFirmwareUpgradePage(bool nightly, Navigator* navigator);
firmware::UpgradeTiming& screenUpgradeTiming();

}  // namespace quvo::app
