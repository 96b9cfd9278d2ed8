#include "bridge/quvo_device.h"

namespace quvo::app {

QuvoDevice QuvoDevice::fromUuid(u128 uuid) { return QuvoDevice(core_call<rows::quvo_device_from_uuid>(uuid)); }

#define QUVO_DEVICE_CALL0(METHOD, ROW) \
  CallResult<rows::ROW> QuvoDevice::METHOD() const { return core_call<rows::ROW>(uuid_); }

QUVO_DEVICE_CALL0(getStatus, quvo_device_get_status)
QUVO_DEVICE_CALL0(isHispeed, quvo_device_is_hispeed)
QUVO_DEVICE_CALL0(getDeviceInfo, quvo_device_get_device_info)
QUVO_DEVICE_CALL0(getSystemInfo, quvo_device_get_system_info)
QUVO_DEVICE_CALL0(getKeyInfos, quvo_device_get_key_infos)
QUVO_DEVICE_CALL0(getAdvancedKeys, quvo_device_get_advanced_keys)
QUVO_DEVICE_CALL0(getAnalogKeyInfos2, quvo_device_get_analog_key_infos2)
QUVO_DEVICE_CALL0(getAmbientLeds, quvo_device_get_ambient_leds)
QUVO_DEVICE_CALL0(getColorTables, quvo_device_get_color_tables)
QUVO_DEVICE_CALL0(getLedInfos, quvo_device_get_led_infos)
QUVO_DEVICE_CALL0(getLedEffect, quvo_device_get_led_effect)
QUVO_DEVICE_CALL0(getPasswords, quvo_device_get_passwords)
QUVO_DEVICE_CALL0(getStrings, quvo_device_get_strings)
QUVO_DEVICE_CALL0(getScriptNames, quvo_device_get_script_names)
#undef QUVO_DEVICE_CALL0

CallResult<rows::quvo_device_set_device_info> QuvoDevice::setDeviceInfo(const DeviceInfo& info) const {
  return core_call<rows::quvo_device_set_device_info>(uuid_, info);
}
CallResult<rows::quvo_device_set_key_info> QuvoDevice::setKeyInfo(std::uint8_t index, const KeyInfo& info) const {
  return core_call<rows::quvo_device_set_key_info>(uuid_, index, info);
}
CallResult<rows::quvo_device_set_advanced_key> QuvoDevice::setAdvancedKey(std::uint8_t index,
                                                                          const AdvancedKeyBinding& key) const {
  return core_call<rows::quvo_device_set_advanced_key>(uuid_, index, key);
}
CallResult<rows::quvo_device_get_analog_key_info2> QuvoDevice::getAnalogKeyInfo2(std::uint8_t index) const {
  return core_call<rows::quvo_device_get_analog_key_info2>(uuid_, index);
}
CallResult<rows::quvo_device_set_analog_key_info2> QuvoDevice::setAnalogKeyInfo2(std::uint8_t index,
                                                                                 const AnalogKeyInfo2& info) const {
  return core_call<rows::quvo_device_set_analog_key_info2>(uuid_, index, info);
}
CallResult<rows::quvo_device_set_ambient_led> QuvoDevice::setAmbientLed(std::uint8_t index,
                                                                        const AmbientLed& led) const {
  return core_call<rows::quvo_device_set_ambient_led>(uuid_, index, led);
}
CallResult<rows::quvo_device_set_color_table> QuvoDevice::setColorTable(std::uint8_t index,
                                                                        const ColorTable& table) const {
  return core_call<rows::quvo_device_set_color_table>(uuid_, index, table);
}
CallResult<rows::quvo_device_get_script> QuvoDevice::getScript(std::uint8_t slot) const {
  return core_call<rows::quvo_device_get_script>(uuid_, slot);
}
CallResult<rows::quvo_device_set_key_phyical_status> QuvoDevice::setKeyPhyicalStatus(const QByteArray& bits) const {
  return core_call<rows::quvo_device_set_key_phyical_status>(uuid_, bits);
}
CallResult<rows::quvo_device_get_display_assets_data_stream> QuvoDevice::getDisplayAssetsDataStream(
    std::uint8_t slot, const SafeCallbackVecU8& receiver) const {
  return core_call<rows::quvo_device_get_display_assets_data_stream>(uuid_, slot, receiver);
}
CallResult<rows::quvo_device_set_script> QuvoDevice::setScript(std::uint8_t slot, const QuvoScript& script,
                                                               std::uint64_t start,
                                                               std::function<bool(double)> progress) const {
  return core_call<rows::quvo_device_set_script>(uuid_, slot, script, start, host_function<double>(std::move(progress)));
}
CallResult<rows::quvo_device_set_display_assets> QuvoDevice::setDisplayAssets(
    std::uint8_t slot, const DisplayAssets& assets, std::uint64_t start, std::function<bool(double)> progress) const {
  return core_call<rows::quvo_device_set_display_assets>(uuid_, slot, assets, start,
                                                         host_function<double>(std::move(progress)));
}

}  // namespace quvo::app
