/*
 * Turns each device method into one library call that sends the handle's id first and the method's
 * arguments after it. Reads, commands, text writes and the script and asset uploads go straight
 * through core_call, while writes of stored records go through inRecordOrder, which holds a write
 * back until earlier ones of the same record are done. The handles carry no state but the id, so
 * copies of a handle address the same device. HidDevice follows the direct pattern for raw
 * reports. Macros produce the uniform methods; those that need a conversion, a callback or a
 * reader are written out.
 */
#include "bridge/quvo_device.h"

#include "bridge/record_writes.h"

namespace quvo::app {

// The answer of the call goes straight into the constructor, so an exception from the library
// leaves no handle behind.
QuvoDevice QuvoDevice::fromUuid(u128 uuid) { return QuvoDevice(core_call<rows::quvo_device_from_uuid>(uuid)); }

// Defines one method that sends only the id. ROW sets both the return type and the call, so the
// two cannot disagree, and a METHOD whose declaration in the class names another row does not
// compile.
#define QUVO_DEVICE_CALL0(METHOD, ROW) \
  CallResult<rows::ROW> QuvoDevice::METHOD() const { return core_call<rows::ROW>(uuid_); }

// This line, for example, becomes QuvoDevice::getStatus, answering CallResult of
// rows::quvo_device_get_status. The commands in this list, saveAll and reboot among them, do not
// pass through inRecordOrder and so take no place behind record writes still waiting. A caller
// that needs a write to be included must wait for that write's answer first.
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
QUVO_DEVICE_CALL0(vid, quvo_device_vid)
QUVO_DEVICE_CALL0(pid, quvo_device_pid)
QUVO_DEVICE_CALL0(getProductName, quvo_device_get_product_name)
QUVO_DEVICE_CALL0(levelsUpdated, quvo_device_levels_updated)
QUVO_DEVICE_CALL0(isActiveMode, quvo_device_is_active_mode)
QUVO_DEVICE_CALL0(passivMode, quvo_device_passiv_mode)
QUVO_DEVICE_CALL0(getDeviceName, quvo_device_get_device_name)
QUVO_DEVICE_CALL0(getOptionalBytes, quvo_device_get_optional_bytes)
QUVO_DEVICE_CALL0(getRfConfig, quvo_device_get_rf_config)
QUVO_DEVICE_CALL0(getGamepadCfg, quvo_device_get_gamepad_cfg)
QUVO_DEVICE_CALL0(getTouchSensitivitys, quvo_device_get_touch_sensitivitys)
QUVO_DEVICE_CALL0(getAnalogKeyInfos, quvo_device_get_analog_key_infos)
QUVO_DEVICE_CALL0(getAllScripts, quvo_device_get_all_scripts)
QUVO_DEVICE_CALL0(saveAll, quvo_device_save_all)
QUVO_DEVICE_CALL0(reboot, quvo_device_reboot)
QUVO_DEVICE_CALL0(recovery, quvo_device_recovery)
QUVO_DEVICE_CALL0(intoBootloader, quvo_device_into_bootloader)
#undef QUVO_DEVICE_CALL0

// Operations with arguments after the device, passed on in their order.
#define QUVO_DEVICE_CALL(METHOD, ROW, PARAMS, ...) \
  CallResult<rows::ROW> QuvoDevice::METHOD PARAMS const { return core_call<rows::ROW>(uuid_, __VA_ARGS__); }
// Writes of a stored record: one at a time for each record slot (the record at INDEX), in order.
// (The text writes hand their text over, so they go at once.)
#define QUVO_DEVICE_WRITE(METHOD, ROW, PARAMS, INDEX, ...)      \
  CallResult<rows::ROW> QuvoDevice::METHOD PARAMS const {       \
    return inRecordOrder<rows::ROW>(uuid_, INDEX, __VA_ARGS__); \
  }

QUVO_DEVICE_CALL(hasReportId, quvo_device_has_report_id, (std::uint8_t reportId), reportId)
QUVO_DEVICE_WRITE(setDeviceName, quvo_device_set_device_name, (const QString& name, std::uint64_t length), 0, name,
                  length)
QUVO_DEVICE_WRITE(setOptionalBytes, quvo_device_set_optional_bytes, (const OptionalBytes& bytes), 0, bytes)
QUVO_DEVICE_WRITE(setSystemInfo, quvo_device_set_system_info, (const SystemInfo& info), 0, info)
QUVO_DEVICE_WRITE(setRfConfig, quvo_device_set_rf_config, (const RfConfig& config), 0, config)
QUVO_DEVICE_WRITE(setGamepadCfg, quvo_device_set_gamepad_cfg, (const GamePadCfg& config), 0, config)
QUVO_DEVICE_CALL(getTouchSensitivity, quvo_device_get_touch_sensitivity, (std::uint8_t index), index)
QUVO_DEVICE_WRITE(setTouchSensitivity, quvo_device_set_touch_sensitivity,
                  (std::uint8_t index, const TouchSensitivity& value), index, index, value)
QUVO_DEVICE_WRITE(setAnalogKeyInfo, quvo_device_set_analog_key_info, (std::uint8_t index, const AnalogKeyInfo& info),
                  index, index, info)
QUVO_DEVICE_WRITE(setLedEffect, quvo_device_set_led_effect, (const LedEffect& effect), 0, effect)
QUVO_DEVICE_WRITE(setLedInfo, quvo_device_set_led_info, (std::uint8_t index, const LedInfo& info), index, index, info)
QUVO_DEVICE_CALL(getLcdDrawDatas, quvo_device_get_lcd_draw_datas, (wire::ScreenLayer layer), layer)
// The draw items of a screen are one list that adds, changes and removes items: one order for all.
QUVO_DEVICE_WRITE(setLcdDrawData, quvo_device_set_lcd_draw_data,
                  (std::uint8_t command, std::uint8_t index, const LcdDrawData& item), 0, command, index, item)
QUVO_DEVICE_CALL(setPassword, quvo_device_set_password, (std::uint8_t index, const StringContent& content), index,
                 content)
QUVO_DEVICE_CALL(setString, quvo_device_set_string, (std::uint8_t index, const StringContent& content), index,
                 content)
QUVO_DEVICE_CALL(setScriptName, quvo_device_set_script_name, (std::uint8_t index, const StringContent& content),
                 index, content)
QUVO_DEVICE_CALL(lockDevice, quvo_device_lock_device, (const StringContent& password), password)
QUVO_DEVICE_CALL(unlockDevice, quvo_device_unlock_device, (const StringContent& password), password)
QUVO_DEVICE_CALL(getDisplayAssets, quvo_device_get_display_assets, (std::uint8_t slot), slot)
QUVO_DEVICE_CALL(pullScreenBuffer, quvo_device_pull_screen_buffer, (std::uint32_t length), length)
#undef QUVO_DEVICE_CALL
#undef QUVO_DEVICE_WRITE

Future<bool> QuvoDevice::pullScreenBufferReading(std::uint32_t length,
                                                 std::function<bool(std::span<const std::uint8_t>)> take) const {
  // call_reading lets the lambda decode the reply itself: view gives the bytes where they lie, and
  // the flag from take becomes the value of the future. take is moved into the lambda because the
  // reply arrives after this method has returned. An empty take would throw std::bad_function_call
  // at that point, so pass a real function.
  return CoreLib::instance().api().call_reading<rows::quvo_device_pull_screen_buffer>(
      [take = std::move(take)](BridgeReader& r) { return take(AppCodec<wire::Bytes>::view(r)); }, uuid_, length);
}

namespace {
// A key index, -1 or nothing: the low 8 bits travel.
std::optional<std::uint8_t> key_index(std::optional<int> index) {
  // No index stays absent and is not the same request as -1, which is sent as a number.
  if (!index) return std::nullopt;
  // -1 becomes 255 and 5 stays 5. There is no range check: 256 would become 0 and address another
  // key, and 255 cannot be told from -1.
  return static_cast<std::uint8_t>(*index & 0xFF);
}
}  // namespace

// Called without an argument, this sends an absent index; getHall50Um(-1) sends 255.
CallResult<rows::quvo_device_get_hall_50um> QuvoDevice::getHall50Um(std::optional<int> index) const {
  return core_call<rows::quvo_device_get_hall_50um>(uuid_, key_index(index));
}
CallResult<rows::quvo_device_get_hall_info_um> QuvoDevice::getHallInfoUm(std::optional<int> index) const {
  return core_call<rows::quvo_device_get_hall_info_um>(uuid_, key_index(index));
}

// The bytes go out as given. Nothing here adds the report id, so the caller must already have put
// it in front.
CallResult<rows::hid_device_send_report> HidDevice::sendReport(const QByteArray& report) const {
  return core_call<rows::hid_device_send_report>(uuid_, report);
}
// The listener takes an id and the report bytes, the shape utility::createSafeCallbackU128Vecu8
// builds. The library waits for its flag, so a slow listener holds up the library's call.
CallResult<rows::hid_device_add_report_listener> HidDevice::addReportListener(
    const SafeCallback2U128VecU8& listener) const {
  return core_call<rows::hid_device_add_report_listener>(uuid_, listener);
}
CallResult<rows::hid_device_remove_report_listener> HidDevice::removeReportListener(
    const SafeCallback2U128VecU8& listener) const {
  return core_call<rows::hid_device_remove_report_listener>(uuid_, listener);
}
// Uses its own row, not the one of QuvoDevice::vid: a failure of the HID layer raises HidError
// here, where the QuvoDevice method answers 0.
CallResult<rows::hid_device_vid> HidDevice::vid() const { return core_call<rows::hid_device_vid>(uuid_); }
CallResult<rows::hid_device_pid> HidDevice::pid() const { return core_call<rows::hid_device_pid>(uuid_); }
CallResult<rows::hid_device_get_product_name> HidDevice::getProductName() const {
  return core_call<rows::hid_device_get_product_name>(uuid_);
}
// A false answer can also mean that the HID layer failed, not just that the report id is missing.
CallResult<rows::hid_device_has_report_id> HidDevice::hasReportId(std::uint8_t reportId) const {
  return core_call<rows::hid_device_has_report_id>(uuid_, reportId);
}

// There is a single device info record, so its writes all share slot 0 and reach the device in the
// order they were asked for.
CallResult<rows::quvo_device_set_device_info> QuvoDevice::setDeviceInfo(const DeviceInfo& info) const {
  return inRecordOrder<rows::quvo_device_set_device_info>(uuid_, 0, info);
}
// The index appears twice on purpose: the first picks the record slot to queue on, the second is
// the argument sent to the library. Two calls for key 5 go one after the other, while a call for
// key 6 waits for neither. Dropping one of them would shift the arguments.
CallResult<rows::quvo_device_set_key_info> QuvoDevice::setKeyInfo(std::uint8_t index, const KeyInfo& info) const {
  return inRecordOrder<rows::quvo_device_set_key_info>(uuid_, index, index, info);
}
// Ordering is kept per method as well as per index: a write of advanced key 5 does not wait for a
// setKeyInfo of key 5. Where the order between the two matters, the caller has to wait for the
// first answer.
CallResult<rows::quvo_device_set_advanced_key> QuvoDevice::setAdvancedKey(std::uint8_t index,
                                                                          const AdvancedKeyBinding& key) const {
  return inRecordOrder<rows::quvo_device_set_advanced_key>(uuid_, index, index, key);
}
// Reads are not queued behind writes. To read back a value just set with setAnalogKeyInfo2, wait
// for that write to be answered, or the old record may come back.
CallResult<rows::quvo_device_get_analog_key_info2> QuvoDevice::getAnalogKeyInfo2(std::uint8_t index) const {
  return core_call<rows::quvo_device_get_analog_key_info2>(uuid_, index);
}
// Queued apart from setAnalogKeyInfo, which has a row of its own, even when the index is the same.
CallResult<rows::quvo_device_set_analog_key_info2> QuvoDevice::setAnalogKeyInfo2(std::uint8_t index,
                                                                                 const AnalogKeyInfo2& info) const {
  return inRecordOrder<rows::quvo_device_set_analog_key_info2>(uuid_, index, index, info);
}
CallResult<rows::quvo_device_set_ambient_led> QuvoDevice::setAmbientLed(std::uint8_t index,
                                                                        const AmbientLed& led) const {
  return inRecordOrder<rows::quvo_device_set_ambient_led>(uuid_, index, index, led);
}
CallResult<rows::quvo_device_set_color_table> QuvoDevice::setColorTable(std::uint8_t index,
                                                                        const ColorTable& table) const {
  return inRecordOrder<rows::quvo_device_set_color_table>(uuid_, index, index, table);
}
CallResult<rows::quvo_device_get_script> QuvoDevice::getScript(std::uint8_t slot) const {
  return core_call<rows::quvo_device_get_script>(uuid_, slot);
}
// The whole byte array counts as one record in slot 0, so a later status cannot overtake an
// earlier one.
CallResult<rows::quvo_device_set_key_phyical_status> QuvoDevice::setKeyPhyicalStatus(const QByteArray& bits) const {
  return inRecordOrder<rows::quvo_device_set_key_phyical_status>(uuid_, 0, bits);
}
// The receiver is handed over, so each stream needs a newly created one, even for the same slot.
CallResult<rows::quvo_device_get_display_assets_data_stream> QuvoDevice::getDisplayAssetsDataStream(
    std::uint8_t slot, const SafeCallbackVecU8& receiver) const {
  return core_call<rows::quvo_device_get_display_assets_data_stream>(uuid_, slot, receiver);
}
// Not queued by inRecordOrder, so a second upload to the same slot is not held back here; wait for
// the first to be answered. Whatever progress captures must stay valid until then, since it is
// called after each packet.
CallResult<rows::quvo_device_set_script> QuvoDevice::setScript(std::uint8_t slot, const QuvoScript& script,
                                                               std::uint64_t start,
                                                               std::function<bool(double)> progress) const {
  return core_call<rows::quvo_device_set_script>(uuid_, slot, script, start, host_function<double>(std::move(progress)));
}
// The same rules as for setScript apply to the upload and to progress. slot, assets and start are
// passed on unchecked.
CallResult<rows::quvo_device_set_display_assets> QuvoDevice::setDisplayAssets(
    std::uint8_t slot, const DisplayAssets& assets, std::uint64_t start, std::function<bool(double)> progress) const {
  return core_call<rows::quvo_device_set_display_assets>(uuid_, slot, assets, start,
                                                         host_function<double>(std::move(progress)));
}

}  // namespace quvo::app
