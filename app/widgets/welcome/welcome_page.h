// The start page: one card per connected device, the app-bar buttons, the manual link; and the
// root page of the application around it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <map>

#include "bridge/quvo_device.h"
#include "utilitys/devices/device_list.h"

class QGridLayout;
class QLabel;

namespace quvo::app {

class DeviceCard;
class RefusedDevicesNotice;

class DeviceListWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DeviceListWidget(QWidget* parent = nullptr);
  ~DeviceListWidget() override;

  // The connection listener each card registers while its device is open: back to the start
  // page, and on to the firmware page when an upgrade was requested.
  void deviceDisconPop();
  DeviceCard* card(const QuvoDevice& device) const;
  std::size_t cardCount() const { return cards_.size(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void update(const std::optional<std::vector<QuvoDevice>>& devices);
  void place();

  DeviceList::Listener listener_;
  std::vector<std::pair<u128, DeviceCard*>> cards_;
  QGridLayout* grid_ = nullptr;
  QLabel* empty_ = nullptr;
  RefusedDevicesNotice* refused_ = nullptr;
  int columns_ = 0;
  StateListenerPtr<std::vector<QuvoDevice>> devicesListener_;
};

class WelcomePage : public QWidget {
  Q_OBJECT

 public:
  explicit WelcomePage(QWidget* parent = nullptr);
  DeviceListWidget* deviceList() const { return list_; }

 private:
  // A new device list, so every card reloads (after the settings page).
  void renewDeviceList();

  QWidget* scroll_ = nullptr;
  QPointer<DeviceListWidget> list_;
};

// The root page: the navigator with the welcome page at its bottom.
QWidget* makeRootPage(QWidget* parent);

}  // namespace quvo::app
