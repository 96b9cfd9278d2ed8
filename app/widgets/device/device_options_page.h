// DeviceOptions: the device-wide settings of the open device (only those its option record
// supplies, within its limits), firmware upgrade, reboot, factory reset, clearing the analog-key
// calibration and the device lock. Every change sends the whole record and marks the device as
// having unsaved changes.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "widgets/common/kept_work.h"
#include "widgets/device/device_lock_model.h"
#include "widgets/device/device_options_model.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;

namespace quvo::app {

// What the page carries over when it is made anew for new texts: its model (the record the user
// has been changing, the catalogue's answers, an upgrade under way), and where it was scrolled.
struct DeviceOptionsWork {
  std::shared_ptr<DeviceOptionsModel> model;
  int scrolled = 0;
};

class DeviceOptions : public QWidget, public KeepsWork {
  Q_OBJECT

 public:
  // Made anew in place of the page of the same device (new texts): takes over its work instead of
  // reading the device again.
  explicit DeviceOptions(QuvoDevice device, QWidget* parent = nullptr);
  ~DeviceOptions() override;

  std::any workInProgress() override;

  // Replaceable for tests: the lock dialog, the snack bar and the screens' rectangle.
  static std::function<DeviceLockResult(QWidget* context)> lockDialog;
  static std::function<void(const QString& text)> showMessage;
  static std::function<Future<std::vector<std::int32_t>>()> screensRect;

  DeviceOptionsModel& model() { return *model_; }
  // While there is no option record: the centred progress indicator, or once the device gave
  // none, the notice that it could not be read (objectName "readFailed").
  QWidget* progress() const { return progress_; }
  // The content once loaded (none before).
  QWidget* content() const { return content_; }

  // A lock the device takes is handed to the host, which leaves a device that reads as locked.
  void openDeviceLock();
  // Channel 1 stable, 2 nightly: downloads the offered image, then sends the device into its
  // bootloader (nothing when the channel offers no upgrade).
  void upgradeFirmware(int channel);

 private:
  void rebuild();
  QWidget* buildHeader(QWidget* parent);
  // The upgrade buttons of the header, once their channel's catalogue has answered, and the state
  // of an upgrade under way.
  void showUpgradeButtons();
  QWidget* buildRow(QWidget* parent, const DeviceOptionField& field);
  QWidget* buildScreenArea(QWidget* parent);

  std::shared_ptr<DeviceOptionsModel> model_;
  int keepScrolled_ = 0;  // taken over from the page this one replaces
  QScrollArea* scroll_ = nullptr;
  QPointer<QWidget> progress_;
  QPointer<QWidget> content_;
  QPointer<QPushButton> stableButton_;
  QPointer<QPushButton> nightlyButton_;
  QPointer<QLabel> upgradeStatus_;
};

}  // namespace quvo::app
