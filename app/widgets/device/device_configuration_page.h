// The configuration host of one open device: header (name, ids), profile switch, processor load,
// battery, the side menu beside the page (or in a drawer below 1000 wide) and the 100 ms status
// poll. Its statics are the configuration context every page uses.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "base/state_data.h"
#include "widgets/device/config_pages.h"

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace quvo::app {

class SideMenu;

class DeviceConfiguration : public QWidget {
  Q_OBJECT

 public:
  // ---- The configuration context (user-interface thread only) ----
  // The open device; kept after the host closes, until another device is opened.
  static std::optional<QuvoDevice> currentDevice;
  static std::optional<std::vector<int>> currentApiList;
  static int profileCount;
  // Set by the device card before it opens the host; 0 when unknown.
  static int currentModelCode;
  // 0 nothing, 1 a stable and 2 a nightly firmware upgrade requested (reset by the device list view).
  static int pendingFirmwareChannel;

  // The open device's status; throws std::runtime_error "Can't get current device" without one.
  static DeviceStatus getDeviceStatus();
  // Marks the open device as having unsaved changes (nothing without one).
  static void configChanged();
  // Switches the open device to another function layer. Fails with "Can't get current device"
  // without a device or while fnLayerCount is unknown, with "Invalid layer" outside 0..count-1.
  static Future<Unit> setDeviceFnLayer(int layer);

  explicit DeviceConfiguration(QuvoDevice device, QWidget* parent = nullptr);
  ~DeviceConfiguration() override;

  const QuvoDevice& device() const { return device_; }
  ConfigPage selectedPage() const { return selectedPage_; }
  QWidget* pageWidget() const { return pageWidget_; }
  SideMenu* sideMenu() const { return sideMenu_; }
  StateData<int>& profile() { return profile_; }
  StateData<int>& cpuUsage() { return cpuUsage_; }
  StateData<bool>& narrow() { return isNarrow_; }
  StateData<DeviceConnectionInfo>& connectionInfo() { return connectionInfoData_; }
  const std::optional<QString>& deviceName() const { return deviceName_; }
  bool statusPolling() const { return statusTimer_.isActive(); }
  // Whether the device information, system information and name have been read.
  bool loaded() const { return loaded_; }
  // The reads ended without the device's API list: the body says the device could not be read.
  bool loadFailed() const { return loadFailed_; }
  // The device changed what it tells while the host was open (a lock was taken): its card reads
  // it again when the host has closed.
  bool readAgain() const { return readAgain_; }
  // A lock request the device took: once the device reads as locked, the host goes back to the
  // start page.
  void lockTaken();

  void handlePageChange(ConfigPage page);
  // Profile selection from a profile button or the drop-down (0-based).
  void selectProfile(int profile);
  // The name edit of the wide form; `text` stands for the dialog's answer.
  void renameDevice(const QString& text);
  // The vendor (or product) id change of the wide form with the dialog's text.
  void changeId(bool vendor, const QString& text);
  // Lays the host out for a window of this width.
  void applyWidth(double width);
  void openDrawer();
  QWidget* drawer() const { return drawer_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void load();
  // Back to the start page, for a device that answers nothing but its unlock.
  void leaveLocked();
  void poll();
  void rebuild();
  QWidget* buildHeader(QWidget* parent, bool narrow);
  QWidget* buildBody(QWidget* parent, bool narrow);
  void handleEdit();
  void showDeviceEditDialog();
  void askId(bool vendor);
  int headerWidth(bool narrow, bool showIds) const;
  // Whether this device's API list (none before it was read, or when the device gives none) holds `api`.
  bool hasApi(int api) const;

  QuvoDevice device_;
  ConfigPage selectedPage_ = ConfigPage::keyConfig;
  QPointer<QWidget> pageWidget_;
  QPointer<QLabel> cpuLabel_;  // the bar's or the body's CPU usage, whichever the layout shows
  StateData<int> profile_{0};
  StateData<int> cpuUsage_{0};
  StateData<DeviceConnectionInfo> connectionInfoData_;
  StateData<bool> isNarrow_{false};
  std::optional<DeviceInfo> deviceInfo_;
  // This device's API list, once read; the pages' currentApiList is set from it.
  std::optional<std::vector<int>> apiList_;
  std::optional<SystemInfo> systemInfo_;
  std::optional<QString> deviceName_;
  std::optional<std::uint64_t> deviceNameLength_;
  bool loaded_ = false;
  bool loadFailed_ = false;
  bool readAgain_ = false;
  QTimer statusTimer_;

  QVBoxLayout* layout_ = nullptr;
  QWidget* bar_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* drawer_ = nullptr;
  QWidget* l10nTools_ = nullptr;  // shown while the translation tools are enabled
  SideMenu* sideMenu_ = nullptr;
  StateListenerPtr<int> profileListener_;
};

}  // namespace quvo::app
