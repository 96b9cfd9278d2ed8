#include "widgets/keyboard/device_context.h"

#include <stdexcept>

namespace quvo::app {

DeviceStatus DeviceContextOf::getDeviceStatus() const {
  if (!device_) throw std::runtime_error("Can't get current device");
  return device_->getStatus();
}

void DeviceContextOf::setDeviceFnLayer(int layer) {
  if (!device_ || !fnLayerCount) throw std::runtime_error("Can't get current device");
  if (layer < 0 || layer >= *fnLayerCount) throw std::runtime_error("Invalid layer");
  const QuvoDevice device = *device_;
  device.getDeviceInfo().then([device, layer](const auto& done) {
    try {
      const auto& info = done.result();
      if (!info) return;
      // A device already on the layer is sent nothing: the write would only return its own record.
      if (info->keyFn() == std::optional<std::uint8_t>(static_cast<std::uint8_t>(layer))) return;
      info->keyFn(static_cast<std::uint8_t>(layer));
      device.setDeviceInfo(info->deepClone());
    } catch (const std::exception&) {
      // The tab row shows nothing for a failed switch.
    }
  });
}

int activeFnLayer(const KeyboardDeviceContext& context) { return context.getDeviceStatus().fnLayer().value_or(0); }

}  // namespace quvo::app
