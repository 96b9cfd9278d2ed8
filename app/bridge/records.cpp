#include "bridge/records.h"

#include "bridge/core_lib.h"

namespace quvo::app {

namespace rows = quvo::rows;

#define QUVO_FIELD(CLASS, METHOD, ROW, TYPE) \
  TYPE CLASS::METHOD(TYPE value) const { return core_call<rows::ROW>(*this, value); }
#define QUVO_GETTER(CLASS, METHOD, ROW, TYPE) \
  TYPE CLASS::METHOD() const { return core_call<rows::ROW>(*this, TYPE()); }
#define QUVO_PLAIN_GETTER(CLASS, METHOD, ROW, TYPE) \
  TYPE CLASS::METHOD() const { return core_call<rows::ROW>(*this); }
#define QUVO_DEEP_CLONE(CLASS) \
  CLASS CLASS::deepClone() const { return core_call<rows::CLASS##_deep_clone>(*this); }

QUVO_FIELD(KeyData, keyMode, KeyData_key_mode, OptU8)
QUVO_FIELD(KeyData, keyVal, KeyData_key_val, std::optional<QByteArray>)
QUVO_DEEP_CLONE(KeyData)

QUVO_FIELD(AdvancedKeyBinding, mode, AdvancedKeyBinding_mode, OptU8)
QUVO_FIELD(AdvancedKeyBinding, bindKey, AdvancedKeyBinding_bind_key, OptU8)
OptU8 AdvancedKeyBinding::funcOpt(std::uint64_t index, OptU8 value) const {
  return core_call<rows::AdvancedKeyBinding_func_opt>(*this, index, value);
}
std::optional<KeyData> AdvancedKeyBinding::keyData(std::uint32_t index, std::optional<KeyData> value) const {
  return core_call<rows::AdvancedKeyBinding_key_data>(*this, index, value);
}
std::optional<std::vector<KeyData>> AdvancedKeyBinding::keyDatas() const {
  return core_call<rows::AdvancedKeyBinding_key_datas>(*this, std::nullopt);
}
QUVO_DEEP_CLONE(AdvancedKeyBinding)

QUVO_FIELD(AmbientLed, mode, AmbientLed_mode, OptU8)
QUVO_FIELD(AmbientLed, subMode, AmbientLed_sub_mode, OptU8)
QUVO_FIELD(AmbientLed, color, AmbientLed_color, OptU32)
QUVO_FIELD(AmbientLed, color1, AmbientLed_color1, OptU32)
QUVO_FIELD(AmbientLed, color2, AmbientLed_color2, OptU32)
QUVO_FIELD(AmbientLed, ledMap, AmbientLed_led_map, std::optional<std::vector<bool>>)
QUVO_GETTER(AmbientLed, ledCount, AmbientLed_led_count, OptU8)
QUVO_DEEP_CLONE(AmbientLed)

QUVO_FIELD(AnalogKeyInfo2, maxValue, AnalogKeyInfo2_max_value, OptU16)
QUVO_FIELD(AnalogKeyInfo2, triggerLevel, AnalogKeyInfo2_trigger_level, OptU16)
QUVO_FIELD(AnalogKeyInfo2, releaseLevel, AnalogKeyInfo2_release_level, OptU16)
QUVO_FIELD(AnalogKeyInfo2, rapidTriggerLevel, AnalogKeyInfo2_rapid_trigger_level, OptU16)
QUVO_FIELD(AnalogKeyInfo2, rapidReleaseLevel, AnalogKeyInfo2_rapid_release_level, OptU16)
QUVO_FIELD(AnalogKeyInfo2, rapidTriggerArea, AnalogKeyInfo2_rapid_trigger_area, OptU16)
QUVO_FIELD(AnalogKeyInfo2, rapidTriggerTop, AnalogKeyInfo2_rapid_trigger_top, OptU16)
QUVO_FIELD(AnalogKeyInfo2, stroke, AnalogKeyInfo2_stroke, OptU8)
QUVO_DEEP_CLONE(AnalogKeyInfo2)

QUVO_DEEP_CLONE(ColorTable)

QUVO_FIELD(QuvoColorData, r, QuvoColorData_r, OptU8)
QUVO_FIELD(QuvoColorData, g, QuvoColorData_g, OptU8)
QUVO_FIELD(QuvoColorData, b, QuvoColorData_b, OptU8)

QUVO_FIELD(DeviceInfo, keyFn, DeviceInfo_key_fn, OptU8)
QUVO_GETTER(DeviceInfo, usb0Offset, DeviceInfo_usb0_offset, OptU8)
QUVO_GETTER(DeviceInfo, usb0Ori, DeviceInfo_usb0_ori, OptU8)
QUVO_GETTER(DeviceInfo, usb1Offset, DeviceInfo_usb1_offset, OptU8)
QUVO_GETTER(DeviceInfo, usb1Ori, DeviceInfo_usb1_ori, OptU8)
QUVO_DEEP_CLONE(DeviceInfo)

QUVO_PLAIN_GETTER(DeviceStatus, fnLayer, DeviceStatus_auto_accessor_get_fn_layer, OptU8)
std::map<std::uint8_t, bool> DeviceStatus::keyStatus() const {
  return core_call<rows::DeviceStatus_auto_accessor_get_key_status>(*this);
}

QUVO_PLAIN_GETTER(InputEvent, eventType, InputEvent_auto_accessor_get_event_type, wire::InputEventType)
QUVO_PLAIN_GETTER(InputEvent, keyCode, InputEvent_auto_accessor_get_key_code, std::optional<std::int32_t>)
QUVO_PLAIN_GETTER(InputEvent, mouseX, InputEvent_auto_accessor_get_mouse_x, std::optional<double>)
QUVO_PLAIN_GETTER(InputEvent, mouseY, InputEvent_auto_accessor_get_mouse_y, std::optional<double>)
QUVO_PLAIN_GETTER(InputEvent, scrollY, InputEvent_auto_accessor_get_scroll_y, std::optional<std::int32_t>)
QUVO_PLAIN_GETTER(InputEvent, timeNanosec, InputEvent_auto_accessor_get_time_nanosec, std::uint64_t)

std::optional<std::vector<KeyData>> KeyInfo::keyFn() const { return core_call<rows::KeyInfo_key_fn>(*this); }
std::optional<KeyData> KeyInfo::keyData(std::uint32_t index, std::optional<KeyData> value) const {
  return core_call<rows::KeyInfo_key_data>(*this, index, value);
}
QUVO_DEEP_CLONE(KeyInfo)

QUVO_FIELD(LcdDrawData, keyNum, LcdDrawData_key_num, OptU8)

QUVO_PLAIN_GETTER(QuvoScript, intoVec, QuvoScript_into_vec, QByteArray)

QUVO_FIELD(StringContent, str, StringContent_str, std::optional<QString>)
QUVO_PLAIN_GETTER(StringContent, bytesLen, StringContent_bytes_len, std::uint64_t)
QUVO_PLAIN_GETTER(StringContent, len, StringContent_len, std::uint16_t)

QUVO_GETTER(SystemInfo, lcdHeight, SystemInfo_lcd_height, OptU16)
QUVO_GETTER(SystemInfo, lcdWidth, SystemInfo_lcd_width, OptU16)

RwBytes RwBytes::create(const std::vector<int>& values) {
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(values.size()));
  for (int v : values) bytes.append(static_cast<char>(static_cast<std::uint8_t>(v & 0xFF)));
  return core_call<rows::RwBytes_new>(bytes);
}

DisplayData DisplayData::create(const RwBytes& bytes) { return core_call<rows::DisplayData_new>(bytes); }

}  // namespace quvo::app
