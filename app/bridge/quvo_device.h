// QuvoDevice: the application's handle on one connected device, by its id. Every method forwards
// to the library function of the same name; synchronous ones answer at once, the others answer a
// Future completed on the user-interface thread. Record arguments are lent (the caller keeps its
// wrapper); record results are new wrappers.
#pragma once

#include <cstddef>
#include <functional>

#include "bridge/core_lib.h"

namespace quvo::app {

class QuvoDevice {
 public:
  explicit QuvoDevice(u128 uuid) : uuid_(uuid) {}
  static QuvoDevice fromUuid(u128 uuid);

  u128 uuid() const { return uuid_; }
  bool operator==(const QuvoDevice& other) const { return uuid_ == other.uuid_; }

  CallResult<rows::quvo_device_get_status> getStatus() const;
  CallResult<rows::quvo_device_is_hispeed> isHispeed() const;
  CallResult<rows::quvo_device_get_device_info> getDeviceInfo() const;
  CallResult<rows::quvo_device_set_device_info> setDeviceInfo(const DeviceInfo& info) const;
  CallResult<rows::quvo_device_get_system_info> getSystemInfo() const;
  CallResult<rows::quvo_device_get_key_infos> getKeyInfos() const;
  CallResult<rows::quvo_device_set_key_info> setKeyInfo(std::uint8_t index, const KeyInfo& info) const;
  CallResult<rows::quvo_device_get_advanced_keys> getAdvancedKeys() const;
  CallResult<rows::quvo_device_set_advanced_key> setAdvancedKey(std::uint8_t index,
                                                               const AdvancedKeyBinding& key) const;
  CallResult<rows::quvo_device_get_analog_key_infos2> getAnalogKeyInfos2() const;
  CallResult<rows::quvo_device_get_analog_key_info2> getAnalogKeyInfo2(std::uint8_t index) const;
  CallResult<rows::quvo_device_set_analog_key_info2> setAnalogKeyInfo2(std::uint8_t index,
                                                                      const AnalogKeyInfo2& info) const;
  CallResult<rows::quvo_device_get_ambient_leds> getAmbientLeds() const;
  CallResult<rows::quvo_device_set_ambient_led> setAmbientLed(std::uint8_t index, const AmbientLed& led) const;
  CallResult<rows::quvo_device_get_color_tables> getColorTables() const;
  CallResult<rows::quvo_device_set_color_table> setColorTable(std::uint8_t index, const ColorTable& table) const;
  CallResult<rows::quvo_device_get_led_infos> getLedInfos() const;
  CallResult<rows::quvo_device_get_led_effect> getLedEffect() const;
  CallResult<rows::quvo_device_get_passwords> getPasswords() const;
  CallResult<rows::quvo_device_get_strings> getStrings() const;
  CallResult<rows::quvo_device_get_script_names> getScriptNames() const;
  CallResult<rows::quvo_device_get_script> getScript(std::uint8_t slot) const;
  CallResult<rows::quvo_device_set_key_phyical_status> setKeyPhyicalStatus(const QByteArray& bits) const;
  // Hands `receiver` over; it gets the slot's display-asset bytes piece by piece.
  CallResult<rows::quvo_device_get_display_assets_data_stream> getDisplayAssetsDataStream(
      std::uint8_t slot, const SafeCallbackVecU8& receiver) const;
  // The progress function gets the written fraction (0..1) after each packet.
  CallResult<rows::quvo_device_set_script> setScript(std::uint8_t slot, const QuvoScript& script,
                                                     std::uint64_t start, std::function<bool(double)> progress) const;
  CallResult<rows::quvo_device_set_display_assets> setDisplayAssets(std::uint8_t slot, const DisplayAssets& assets,
                                                                   std::uint64_t start,
                                                                   std::function<bool(double)> progress) const;

 private:
  u128 uuid_;
};

}  // namespace quvo::app

template <>
struct std::hash<quvo::app::QuvoDevice> {
  std::size_t operator()(const quvo::app::QuvoDevice& device) const noexcept {
    const auto id = device.uuid();
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id)) ^
           (std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id >> 64)) * 31u);
  }
};
