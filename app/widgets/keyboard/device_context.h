// What the keyboard widgets need of the configuration host: the open device's live status and its
// function-layer switch. The host implements it; DeviceContextOf serves one device on its own.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"

namespace quvo::app {

class KeyboardDeviceContext {
 public:
  virtual ~KeyboardDeviceContext() = default;
  // The live status of the current device; throws when there is none.
  virtual DeviceStatus getDeviceStatus() const = 0;
  // Makes the device switch its active layer; not awaited, failures stay silent.
  virtual void setDeviceFnLayer(int layer) = 0;
};

// One device, its layer count given by whoever reads its keys.
class DeviceContextOf : public KeyboardDeviceContext {
 public:
  explicit DeviceContextOf(std::optional<QuvoDevice> device) : device_(std::move(device)) {}

  std::optional<QuvoDevice> device() const { return device_; }
  void setDevice(std::optional<QuvoDevice> device) { device_ = std::move(device); }
  std::optional<int> fnLayerCount;

  // "Can't get current device" without a device.
  DeviceStatus getDeviceStatus() const override;
  // Reads DeviceInfo, sets its layer and writes a copy back; "Invalid layer" outside the count.
  void setDeviceFnLayer(int layer) override;

 private:
  std::optional<QuvoDevice> device_;
};

// The device's active layer (0 when the status holds none); throws when the status cannot be read.
int activeFnLayer(const KeyboardDeviceContext& context);

}  // namespace quvo::app
