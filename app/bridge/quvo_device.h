// QuvoDevice: the application's handle on one connected device, by its id. Every method forwards
// to the library function of the same name; synchronous ones answer at once, the others answer a
// Future completed on the user-interface thread. It keeps the text of its id, which every call
// sends. Record arguments are lent (the caller keeps its
// wrapper); record results are new wrappers. Writes of one stored record (the same method and
// index) go to the device one at a time, in the order they were asked for (bridge/record_writes.h).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "bridge/core_lib.h"

namespace quvo::app {

class QuvoDevice {
 public:
  explicit QuvoDevice(u128 uuid) : uuid_(uuid) {}
  static QuvoDevice fromUuid(u128 uuid);

  u128 uuid() const { return uuid_.value(); }
  bool operator==(const QuvoDevice& other) const { return uuid() == other.uuid(); }

  // Identity and connection mode. vid and pid answer 0 when the HID layer cannot read them.
  CallResult<rows::quvo_device_vid> vid() const;
  CallResult<rows::quvo_device_pid> pid() const;
  CallResult<rows::quvo_device_get_product_name> getProductName() const;
  CallResult<rows::quvo_device_has_report_id> hasReportId(std::uint8_t reportId) const;
  // Whether the device broadcast new trigger levels since the last call (the call clears it).
  CallResult<rows::quvo_device_levels_updated> levelsUpdated() const;
  CallResult<rows::quvo_device_is_active_mode> isActiveMode() const;
  // Detaches the library's report decoder from the device (raw HID access from then on).
  CallResult<rows::quvo_device_passiv_mode> passivMode() const;

  // Name, options, radio, gamepad and touch.
  CallResult<rows::quvo_device_get_device_name> getDeviceName() const;
  CallResult<rows::quvo_device_set_device_name> setDeviceName(const QString& name, std::uint64_t length) const;
  CallResult<rows::quvo_device_get_optional_bytes> getOptionalBytes() const;
  CallResult<rows::quvo_device_set_optional_bytes> setOptionalBytes(const OptionalBytes& bytes) const;
  CallResult<rows::quvo_device_set_system_info> setSystemInfo(const SystemInfo& info) const;
  CallResult<rows::quvo_device_get_rf_config> getRfConfig() const;
  CallResult<rows::quvo_device_set_rf_config> setRfConfig(const RfConfig& config) const;
  CallResult<rows::quvo_device_get_gamepad_cfg> getGamepadCfg() const;
  CallResult<rows::quvo_device_set_gamepad_cfg> setGamepadCfg(const GamePadCfg& config) const;
  CallResult<rows::quvo_device_get_touch_sensitivity> getTouchSensitivity(std::uint8_t index) const;
  CallResult<rows::quvo_device_get_touch_sensitivitys> getTouchSensitivitys() const;
  CallResult<rows::quvo_device_set_touch_sensitivity> setTouchSensitivity(std::uint8_t index,
                                                                         const TouchSensitivity& value) const;

  // Analog keys, lighting and screen layers. The live travel reads take a key index or -1
  // (sent as its low 8 bits) or nothing.
  CallResult<rows::quvo_device_get_analog_key_infos> getAnalogKeyInfos() const;
  CallResult<rows::quvo_device_set_analog_key_info> setAnalogKeyInfo(std::uint8_t index,
                                                                    const AnalogKeyInfo& info) const;
  CallResult<rows::quvo_device_get_hall_50um> getHall50Um(std::optional<int> index = std::nullopt) const;
  CallResult<rows::quvo_device_get_hall_info_um> getHallInfoUm(std::optional<int> index = std::nullopt) const;
  CallResult<rows::quvo_device_set_led_effect> setLedEffect(const LedEffect& effect) const;
  CallResult<rows::quvo_device_set_led_info> setLedInfo(std::uint8_t index, const LedInfo& info) const;
  CallResult<rows::quvo_device_get_lcd_draw_datas> getLcdDrawDatas(wire::ScreenLayer layer) const;
  // `command` is the layer's command: 0x21 boot-up, 0x22 main, 0x23 sleep.
  CallResult<rows::quvo_device_set_lcd_draw_data> setLcdDrawData(std::uint8_t command, std::uint8_t index,
                                                                const LcdDrawData& item) const;

  // Texts, passwords and the lock. The contents of the set operations are handed over (pass a
  // deep clone to keep your own); the lock password is lent.
  CallResult<rows::quvo_device_set_password> setPassword(std::uint8_t index, const StringContent& content) const;
  CallResult<rows::quvo_device_set_string> setString(std::uint8_t index, const StringContent& content) const;
  CallResult<rows::quvo_device_set_script_name> setScriptName(std::uint8_t index,
                                                              const StringContent& content) const;
  CallResult<rows::quvo_device_lock_device> lockDevice(const StringContent& password) const;
  CallResult<rows::quvo_device_unlock_device> unlockDevice(const StringContent& password) const;

  // Scripts, display assets and the screen mirror.
  CallResult<rows::quvo_device_get_all_scripts> getAllScripts() const;
  CallResult<rows::quvo_device_get_display_assets> getDisplayAssets(std::uint8_t slot) const;
  CallResult<rows::quvo_device_pull_screen_buffer> pullScreenBuffer(std::uint32_t length) const;
  // The same pull, its bytes handed to `take` where the reply holds them (on the user-interface
  // thread, valid only during the call), so that nothing copies them first; the future
  // completes with what `take` answered.
  Future<bool> pullScreenBufferReading(std::uint32_t length,
                                       std::function<bool(std::span<const std::uint8_t>)> take) const;

  // System commands: true when the device confirmed the command.
  CallResult<rows::quvo_device_save_all> saveAll() const;
  CallResult<rows::quvo_device_reboot> reboot() const;
  CallResult<rows::quvo_device_recovery> recovery() const;
  CallResult<rows::quvo_device_into_bootloader> intoBootloader() const;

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
  DeviceIdText uuid_;
};

// The raw HID view of a device (same id as its QuvoDevice, but never equal to it). The failures
// of the library's HID layer raise HidError, except hasReportId, which answers false.
class HidDevice {
 public:
  explicit HidDevice(u128 uuid) : uuid_(uuid) {}
  u128 uuid() const { return uuid_.value(); }
  bool operator==(const HidDevice& other) const { return uuid() == other.uuid(); }

  // The first byte is the report id.
  CallResult<rows::hid_device_send_report> sendReport(const QByteArray& report) const;
  CallResult<rows::hid_device_add_report_listener> addReportListener(const SafeCallback2U128VecU8& listener) const;
  CallResult<rows::hid_device_remove_report_listener> removeReportListener(
      const SafeCallback2U128VecU8& listener) const;
  CallResult<rows::hid_device_vid> vid() const;
  CallResult<rows::hid_device_pid> pid() const;
  CallResult<rows::hid_device_get_product_name> getProductName() const;
  CallResult<rows::hid_device_has_report_id> hasReportId(std::uint8_t reportId) const;

 private:
  DeviceIdText uuid_;
};

}  // namespace quvo::app

template <>
struct std::hash<quvo::app::HidDevice> {
  std::size_t operator()(const quvo::app::HidDevice& device) const noexcept {
    const auto id = device.uuid();
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id)) ^
           (std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id >> 64)) * 31u);
  }
};

template <>
struct std::hash<quvo::app::QuvoDevice> {
  std::size_t operator()(const quvo::app::QuvoDevice& device) const noexcept {
    const auto id = device.uuid();
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id)) ^
           (std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id >> 64)) * 31u);
  }
};
