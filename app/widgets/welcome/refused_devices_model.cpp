/*
 * Polls the library for devices it could not open and keeps its last answer. The timer calls
 * ask(), which turns the raw rows into RefusedDevice values, compares them with the kept list and
 * emits changed() only when they differ. The title and the hint are worded here from one such
 * value.
 */
#include "widgets/welcome/refused_devices_model.h"

#include "bridge/modules.h"

namespace quvo::app {

namespace {

// Only the digits go to upper case, the prefix stays: 0x3a5 is written 0x03A5.
QString hex4(std::uint16_t value) { return "0x" + QString("%1").arg(value, 4, 16, QChar('0')).toUpper(); }

}  // namespace

std::vector<RefusedDevice> refusedDevicesFrom(const RowValue<rows::hid_api_get_refused_devices>& answer) {
  std::vector<RefusedDevice> out;
  for (const auto& [vendorId, productId, name, paths] : answer) {
    RefusedDevice device{vendorId, productId, name.value_or(QString()), {}};
    for (const QString& path : paths) device.nodes.push_back(path);
    out.push_back(std::move(device));
  }
  return out;
}

QString refusedDeviceTitle(const RefusedDevice& device) {
  const QString name =
      device.productName.isEmpty() ? QString("The device %1:%2").arg(hex4(device.vendorId), hex4(device.productId))
                                   : device.productName;
  return name + " was found but cannot be opened";
}

QString refusedDeviceHint(const RefusedDevice& device) {
  return QString("This user may not open %1 (VID %2, PID %3). Install the rule that gives access, once, from "
                 "the source folder: sudo make install-udev")
      .arg(device.nodes.join(", "), hex4(device.vendorId), hex4(device.productId));
}

RefusedDevicesModel::RefusedDevicesModel(QObject* parent) : QObject(parent) {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &RefusedDevicesModel::ask);
  timer_.start();
  ask();
}

void RefusedDevicesModel::ask() {
  // One question is open at a time, however slow the answer. Before the library is initialized a
  // tick does nothing and the next one tries again.
  if (asking_ || !CoreLib::instance().isInitialized()) return;
  asking_ = true;
  hid_api::getRefusedDevices().then(this, [this](const auto& done) {
    // Cleared before the result is read: result() may throw, and a flag left set would end the
    // polling for good.
    asking_ = false;
    std::vector<RefusedDevice> now;
    try {
      now = refusedDevicesFrom(done.result());
    } catch (const std::exception&) {
      return;  // the library is going away: the list stays as it was
    }
    if (now == devices_) return;
    devices_ = std::move(now);
    emit changed();
  });
}

}  // namespace quvo::app
