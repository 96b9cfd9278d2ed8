// What the key page needs of the device configuration host besides the open device: the live
// status and layer switch (for the keyboard widgets), the API list and profile count, the shared
// fn-layer count and quarter turns, and the unsaved-changes mark. The host implements it;
// SingleDeviceHost serves one device on its own (tests and stand-alone use).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "widgets/keyboard/device_context.h"

namespace quvo::app {

class KeyPageHost : public KeyboardDeviceContext {
 public:
  virtual std::optional<std::vector<std::uint8_t>> currentApiList() const = 0;
  virtual std::optional<int> profileCount() const = 0;
  // The application-wide number of function layers of the current device.
  virtual void setFnLayerCount(int count) = 0;
  virtual std::optional<int> fnLayerCount() const = 0;
  // The application-wide quarter turns of keyboard drawings (0 to 3).
  virtual int keyboardQuarterTurns() const = 0;
  virtual void setKeyboardQuarterTurns(int turns) = 0;
  // Marks the current device as having unsaved changes.
  virtual void configChanged() = 0;
};

class SingleDeviceHost : public KeyPageHost {
 public:
  explicit SingleDeviceHost(std::optional<QuvoDevice> device) : context_(std::move(device)) {}

  std::optional<std::vector<std::uint8_t>> apiList;
  std::optional<int> profiles;
  int quarterTurns = 0;
  int changes = 0;

  DeviceStatus getDeviceStatus() const override { return context_.getDeviceStatus(); }
  void setDeviceFnLayer(int layer) override { context_.setDeviceFnLayer(layer); }
  std::optional<std::vector<std::uint8_t>> currentApiList() const override { return apiList; }
  std::optional<int> profileCount() const override { return profiles; }
  void setFnLayerCount(int count) override { context_.fnLayerCount = count; }
  std::optional<int> fnLayerCount() const override { return context_.fnLayerCount; }
  int keyboardQuarterTurns() const override { return quarterTurns; }
  void setKeyboardQuarterTurns(int turns) override { quarterTurns = turns; }
  void configChanged() override { ++changes; }

 private:
  DeviceContextOf context_;
};

}  // namespace quvo::app
