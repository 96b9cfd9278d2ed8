// Devices that the library found but may not open, because their HID nodes refuse this user (a
// stock Linux system gives /dev/hidraw* to root alone): what the device list tells about them.
// The library is asked again once a second, as often as it looks for devices itself.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <vector>

#include "bridge/core_lib.h"

namespace quvo::app {

struct RefusedDevice {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  QString productName;  // empty when the device names nothing
  QStringList nodes;    // the refused interface nodes, /dev/hidrawN
  bool operator==(const RefusedDevice&) const = default;
};

// The library's answer in this form.
std::vector<RefusedDevice> refusedDevicesFrom(const RowValue<rows::hid_api_get_refused_devices>& answer);

// "Quvo K75 Keyboard was found but cannot be opened".
QString refusedDeviceTitle(const RefusedDevice& device);
// The refused nodes and the command that installs the access rule.
QString refusedDeviceHint(const RefusedDevice& device);

// The refused devices as the library last answered; changed() follows every difference.
class RefusedDevicesModel : public QObject {
  Q_OBJECT

 public:
  explicit RefusedDevicesModel(QObject* parent = nullptr);
  const std::vector<RefusedDevice>& devices() const { return devices_; }

 signals:
  void changed();

 private:
  void ask();

  QTimer timer_;
  bool asking_ = false;
  std::vector<RefusedDevice> devices_;
};

}  // namespace quvo::app
