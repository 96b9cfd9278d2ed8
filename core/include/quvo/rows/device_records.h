// Rows of the device's record operations: single reads and writes, keyed writes, list reads,
// and the device handle's vendor and product id queries.
#pragma once

#include "quvo/wire.h"

// ---- Reads ------------------------------------------------------------------------------------

// F(ID, NAME, RECORD): (device, index) -> optional record
#define QUVO_RECORD_READ_AT_ROWS(F)                           \
  F(581, quvo_device_get_advanced_key, AdvancedKeyBinding)    \
  F(584, quvo_device_get_ambient_led, AmbientLED)             \
  F(586, quvo_device_get_analog_key_info, AnalogKeyInfo)      \
  F(587, quvo_device_get_analog_key_info2, AnalogKeyInfo2)    \
  F(619, quvo_device_get_touch_sensitivity, TouchSensitivity)

// F(ID, NAME, RECORD): (device) -> optional record, index 0
#define QUVO_RECORD_READ_ROWS(F)                      \
  F(591, quvo_device_get_device_info, DeviceInfo)     \
  F(597, quvo_device_get_gamepad_cfg, GamePadCfg)     \
  F(603, quvo_device_get_led_effect, LedEffect)       \
  F(607, quvo_device_get_optional_bytes, OptionalBytes) \
  F(611, quvo_device_get_rf_config, RFConfig)         \
  F(618, quvo_device_get_system_info, SystemInfo)

// ---- Writes -----------------------------------------------------------------------------------

// F(ID, NAME, RECORD, LENT): (device, index, record lent as LENT) -> optional record. The keyed
// writes of key, light and colour table are of this shape too.
#define QUVO_RECORD_WRITE_AT_ROWS(F)                               \
  F(634, quvo_device_set_advanced_key, AdvancedKeyBinding, Read)   \
  F(635, quvo_device_set_ambient_led, AmbientLED, Read)            \
  F(636, quvo_device_set_analog_key_info, AnalogKeyInfo, Read)     \
  F(637, quvo_device_set_analog_key_info2, AnalogKeyInfo2, Write)  \
  F(638, quvo_device_set_color_table, ColorTable, Read)            \
  F(643, quvo_device_set_key_info, KeyInfo, Read)                  \
  F(647, quvo_device_set_led_info, LEDInfo, Read)                  \
  F(655, quvo_device_set_touch_sensitivity, TouchSensitivity, Read)

// F(ID, NAME, RECORD, LENT): (device, record lent as LENT) -> optional record, index 0
#define QUVO_RECORD_WRITE_ROWS(F)                                \
  F(639, quvo_device_set_device_info, DeviceInfo, Read)          \
  F(642, quvo_device_set_gamepad_cfg, GamePadCfg, Read)          \
  F(646, quvo_device_set_led_effect, LedEffect, Read)            \
  F(648, quvo_device_set_optional_bytes, OptionalBytes, Read)    \
  F(650, quvo_device_set_rf_config, RFConfig, Read)              \
  F(654, quvo_device_set_system_info, SystemInfo, Read)

// ---- Lists ------------------------------------------------------------------------------------

// F(ID, NAME, RECORD): (device) -> list of records
#define QUVO_RECORD_LIST_ROWS(F)                                   \
  F(582, quvo_device_get_advanced_keys, AdvancedKeyBinding)        \
  F(585, quvo_device_get_ambient_leds, AmbientLED)                 \
  F(588, quvo_device_get_analog_key_infos, AnalogKeyInfo)          \
  F(589, quvo_device_get_analog_key_infos2, AnalogKeyInfo2)        \
  F(590, quvo_device_get_color_tables, ColorTable)                 \
  F(600, quvo_device_get_key_infos, KeyInfo)                       \
  F(605, quvo_device_get_led_infos, LEDInfo)                       \
  F(620, quvo_device_get_touch_sensitivitys, TouchSensitivity)

#define QUVO_RECORD_READ_AT_ROW(ID, NAME, RECORD) \
  QUVO_ROW(ID, NAME, "device", Async, NoError, Opt<Object<Obj::RECORD>>(DeviceId, U8))
#define QUVO_RECORD_READ_ROW(ID, NAME, RECORD) \
  QUVO_ROW(ID, NAME, "device", Async, NoError, Opt<Object<Obj::RECORD>>(DeviceId))
#define QUVO_RECORD_WRITE_AT_ROW(ID, NAME, RECORD, LENT) \
  QUVO_ROW(ID, NAME, "device", Async, NoError, Opt<Object<Obj::RECORD>>(DeviceId, U8, LENT<Obj::RECORD>))
#define QUVO_RECORD_WRITE_ROW(ID, NAME, RECORD, LENT) \
  QUVO_ROW(ID, NAME, "device", Async, NoError, Opt<Object<Obj::RECORD>>(DeviceId, LENT<Obj::RECORD>))
#define QUVO_RECORD_LIST_ROW(ID, NAME, RECORD) \
  QUVO_ROW(ID, NAME, "device", Async, NoError, List<Object<Obj::RECORD>>(DeviceId))

QUVO_RECORD_READ_AT_ROWS(QUVO_RECORD_READ_AT_ROW)
QUVO_RECORD_READ_ROWS(QUVO_RECORD_READ_ROW)
QUVO_RECORD_WRITE_AT_ROWS(QUVO_RECORD_WRITE_AT_ROW)
QUVO_RECORD_WRITE_ROWS(QUVO_RECORD_WRITE_ROW)
QUVO_RECORD_LIST_ROWS(QUVO_RECORD_LIST_ROW)

// The draw items of a screen layer, read by layer (command 0x21 + index) and written under the
// caller's command byte.
QUVO_ROW(602, quvo_device_get_lcd_draw_datas, "device", Async, NoError,
         List<Object<Obj::LcdDrawData>>(DeviceId, Enum<ScreenLayer>))
QUVO_ROW(645, quvo_device_set_lcd_draw_data, "device", Async, NoError,
         Opt<Object<Obj::LcdDrawData>>(DeviceId, U8, U8, Read<Obj::LcdDrawData>))

// How many indexes of the light status answer.
QUVO_ROW(604, quvo_device_get_led_index_count, "device", Async, NoError, U8(DeviceId))

// The device handle's ids from the HID layer (0 when it fails).
QUVO_ROW(629, quvo_device_pid, "device", Sync, NoError, U16(DeviceId))
QUVO_ROW(659, quvo_device_vid, "device", Sync, NoError, U16(DeviceId))
