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

QUVO_FIELD(KeyData, keyMode, KeyData_key_mode, OptU8)
QUVO_FIELD(KeyData, keyVal, KeyData_key_val, std::optional<QByteArray>)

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

QUVO_FIELD(AmbientLed, subMode, AmbientLed_sub_mode, OptU8)
QUVO_FIELD(AmbientLed, ledMap, AmbientLed_led_map, std::optional<std::vector<bool>>)
QUVO_GETTER(AmbientLed, ledCount, AmbientLed_led_count, OptU8)

QUVO_FIELD(AnalogKeyInfo2, maxValue, AnalogKeyInfo2_max_value, OptU16)
QUVO_FIELD(AnalogKeyInfo2, triggerLevel, AnalogKeyInfo2_trigger_level, OptU16)
QUVO_FIELD(AnalogKeyInfo2, releaseLevel, AnalogKeyInfo2_release_level, OptU16)
QUVO_FIELD(AnalogKeyInfo2, rapidTriggerLevel, AnalogKeyInfo2_rapid_trigger_level, OptU16)
QUVO_FIELD(AnalogKeyInfo2, rapidReleaseLevel, AnalogKeyInfo2_rapid_release_level, OptU16)
QUVO_FIELD(AnalogKeyInfo2, rapidTriggerArea, AnalogKeyInfo2_rapid_trigger_area, OptU16)
QUVO_FIELD(AnalogKeyInfo2, rapidTriggerTop, AnalogKeyInfo2_rapid_trigger_top, OptU16)



QUVO_FIELD(DeviceInfo, keyFn, DeviceInfo_key_fn, OptU8)
QUVO_GETTER(DeviceInfo, usb0Offset, DeviceInfo_usb0_offset, OptU8)
QUVO_GETTER(DeviceInfo, usb0Ori, DeviceInfo_usb0_ori, OptU8)
QUVO_GETTER(DeviceInfo, usb1Offset, DeviceInfo_usb1_offset, OptU8)
QUVO_GETTER(DeviceInfo, usb1Ori, DeviceInfo_usb1_ori, OptU8)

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

QUVO_FIELD(LcdDrawData, keyNum, LcdDrawData_key_num, OptU8)


QUVO_PLAIN_GETTER(StringContent, bytesLen, StringContent_bytes_len, std::uint64_t)
QUVO_PLAIN_GETTER(StringContent, len, StringContent_len, std::uint16_t)

QUVO_GETTER(SystemInfo, lcdHeight, SystemInfo_lcd_height, OptU16)
QUVO_GETTER(SystemInfo, lcdWidth, SystemInfo_lcd_width, OptU16)
QUVO_PLAIN_GETTER(SystemInfo, cfgRange, SystemInfo_cfg_range, std::uint8_t)

OptU8 GamePadCfg::map(std::uint64_t index, OptU8 value) const {
  return core_call<rows::GamePadCfg_map>(*this, index, value);
}

QUVO_PLAIN_GETTER(ColorTable, data, ColorTable_data, std::optional<std::vector<QuvoColorData>>)
std::optional<LedData::Rgb> LedData::color(std::optional<Rgb> value) const {
  return core_call<rows::LedData_color>(*this, value);
}
OptU32 LedEffect::profileColor(std::uint8_t index, OptU32 color) const {
  return core_call<rows::LedEffect_profile_color>(*this, index, color);
}
QUVO_PLAIN_GETTER(LedInfo, ledFn, LedInfo_led_fn, std::optional<std::vector<LedData>>)

QUVO_PLAIN_GETTER(LcdDrawData, info, LcdDrawData_info, std::optional<LcdInfo>)
QUVO_PLAIN_GETTER(LcdInfo, lcdFill, LcdInfo_lcd_fill, std::optional<LcdFill>)
QUVO_PLAIN_GETTER(LcdInfo, lcdFont, LcdInfo_lcd_font, std::optional<LcdFont>)
QUVO_PLAIN_GETTER(LcdInfo, lcdWidget, LcdInfo_lcd_widget, std::optional<LcdWidget>)

QUVO_PLAIN_GETTER(QuvoScript, len, QuvoScript_len, std::uint64_t)
StringContent StringContent::create(const RwBytes& bytes) { return core_call<rows::StringContent_create>(bytes); }

QUVO_PLAIN_GETTER(DisplayData, len, DisplayData_len, std::uint32_t)
DisplayData DisplayData::create(std::uint8_t dataType, std::uint8_t frameNumber, std::uint16_t colorTableCount,
                                std::uint16_t width, std::uint16_t height, const QByteArray& data) {
  return core_call<rows::DisplayData_create>(dataType, frameNumber, colorTableCount, width, height, data);
}
DisplayAssets DisplayAssets::create(const std::vector<DisplayData>& entries) {
  const std::vector<Opaque<wire::Obj::DisplayData>> handed(entries.begin(), entries.end());
  return core_call<rows::DisplayAssets_create>(handed);
}
QUVO_PLAIN_GETTER(DisplayAssets, datas, DisplayAssets_datas, std::optional<std::vector<DisplayData>>)
QUVO_PLAIN_GETTER(DisplayAssets, len, DisplayAssets_len, std::uint32_t)
QUVO_PLAIN_GETTER(DisplayAssets, usedLen, DisplayAssets_used_len, std::uint32_t)

QUVO_FIELD(ByteArray, data, ByteArray_data, std::optional<QByteArray>)

RwBytes RwBytes::create(const std::vector<int>& values) {
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(values.size()));
  for (int v : values) bytes.append(static_cast<char>(static_cast<std::uint8_t>(v & 0xFF)));
  return core_call<rows::RwBytes_new>(bytes);
}

QByteArray RwBytes::intoVec() const { return core_call<rows::RwBytes_into_vec>(*this); }
QUVO_PLAIN_GETTER(RwBytes, len, RwBytes_len, std::uint64_t)
QUVO_PLAIN_GETTER(RwBytes, deepClone, RwBytes_deep_clone, RwBytes)

DisplayData DisplayData::create(const RwBytes& bytes) { return core_call<rows::DisplayData_new>(bytes); }

}  // namespace quvo::app

namespace quvo::app {

// Every derived accessor is instantiated here once, so that a field whose type the bridge cannot
// carry fails the build instead of its first caller.
namespace {

template <wire::Obj T, class F>
void for_wrapper(F f) {
  if constexpr (!std::is_same_v<Wrapper<T>, Opaque<T>>) f(static_cast<const Wrapper<T>*>(nullptr));
}

#define QUVO_APP_TOUCH_FIELD(PREFIX, OBJ, ID, FIELD, ...) \
  for_wrapper<wire::Obj::OBJ>([](const auto* w) { (void)&std::remove_cvref_t<decltype(*w)>::template FIELD<>; });
#define QUVO_APP_TOUCH_LIST(LIST) LIST(QUVO_APP_TOUCH_FIELD)
#define QUVO_APP_TOUCH_STATUS(FIELD, ...) (void)&DeviceStatus::template FIELD<>;
#define QUVO_APP_TOUCH_EVENT(FIELD, ...) (void)&InputEvent::template FIELD<>;

}  // namespace

void instantiate_record_accessors() {
  QUVO_APP_FIELD_LISTS(QUVO_APP_TOUCH_LIST)
  QUVO_DEVICE_STATUS_FIELDS(QUVO_APP_TOUCH_STATUS)
  QUVO_INPUT_EVENT_FIELDS(QUVO_APP_TOUCH_EVENT)
}

#undef QUVO_APP_TOUCH_EVENT
#undef QUVO_APP_TOUCH_STATUS
#undef QUVO_APP_TOUCH_LIST
#undef QUVO_APP_TOUCH_FIELD

}  // namespace quvo::app
