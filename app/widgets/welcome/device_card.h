// One connected device on the welcome page: what the firmware classification knows about it, its
// unsaved mark, and the ways on: connect, unlock, upgrade or the earlier web configurator.
#pragma once

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/firmware/firmware_handover.h"
#include "widgets/welcome/device_card_model.h"

class QVBoxLayout;

namespace quvo::app {

class DeviceCard : public QFrame {
  Q_OBJECT

 public:
  enum class SpeedUpgradeAction { cancel, dontShowAgain, upgrade };
  static constexpr int kRetries = 3;
  static constexpr int kRetryDelayMs = 2000;

  // `onConnectionChanged` is registered for the device while its configuration host is open.
  DeviceCard(QuvoDevice device, DeviceList::Listener onConnectionChanged, QWidget* parent = nullptr);
  ~DeviceCard() override;

  const QuvoDevice& device() const { return device_; }
  // Gives the card another device (a new load); the same device keeps the card's state.
  void setDevice(const QuvoDevice& device);
  bool isLoading() const { return isLoading_; }
  int retryCount() const { return retryCount_; }
  const std::optional<DeviceConnectionInfo>& connectionInfo() const { return connectionInfo_; }
  // The card is shown and its catalogue lookup has not answered yet.
  bool siteLookupPending() const { return siteLookup_; }
  // A connect or an upgrade was asked for and waits for the device: the card must stay until it
  // has opened its page (or given up), else the user's click is lost.
  bool actionPending() const { return pendingActions_ > 0; }

  // The main action: unlock a locked device, else connect.
  void runMainAction();
  void connectDevice();
  void unlockDevice();
  // A device in its bootloader: opens the upgrade page. Application firmware: downloads the image
  // of its catalogue entry first and sends the device into its bootloader only with it in hand,
  // then opens the upgrade page; a failure leaves the device running its firmware, with a message.
  void upgradeFirmware();
  const CardUpgrade& upgrade() const { return upgrade_; }

  // The dialogs, replaceable by tests: the unlock password (none: cancelled) and the high-speed
  // question.
  static std::function<std::optional<QString>(QWidget* context)> unlockDialog;
  static std::function<SpeedUpgradeAction(QWidget* context)> speedDialog;

 signals:
  // The last pending action has opened its page or given up.
  void actionSettled();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void loadDeviceInfo();
  // The loading form, and the device read again (nothing kept of it is served).
  void reload();
  void rebuild();
  // The catalogue's answer, shown without rebuilding the buttons when they stay the same.
  void showSiteFirmware(const DeviceConnectionInfo& info);
  void showUpgradeIcon();
  void placeUpgradeIcon();
  // The upgrade under way: its status line, and its buttons kept from a second start.
  void showUpgradeState();
  void openHost();
  // Sends an application firmware device into its bootloader with its image in hand.
  void handOver(const QuvoDevice& device, int modelCode, bool nightly, bool withoutImage = false);
  void settleUpgrade();
  // Counts an action that waits for the device; the returned function ends it (once).
  std::function<void()> beginAction();

  QuvoDevice device_;
  DeviceList::Listener onConnectionChanged_;
  int retryCount_ = 0;
  bool isLoading_ = true;
  int loadGeneration_ = 0;
  std::optional<DeviceConnectionInfo> connectionInfo_;
  std::optional<OptionalBytes> optionalBytes_;
  bool clickable_ = false;
  bool siteLookup_ = false;
  CardActions actions_;
  bool hostOpen_ = false;
  int pendingActions_ = 0;
  QWidget* content_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  StateListenerPtr<std::set<u128>> unsavedListener_;
  CardUpgrade upgrade_;
  firmware::FirmwareHandover handover_;
  std::function<void()> upgradeSettled_;
  // Answers that come after the card has gone (or was given another device) are dropped.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// The unlock password dialog; none when cancelled or dismissed.
std::optional<QString> showDeviceUnlockDialog(QWidget* context);
// The high-speed question.
DeviceCard::SpeedUpgradeAction showSpeedUpgradeDialog(QWidget* context);

}  // namespace quvo::app
