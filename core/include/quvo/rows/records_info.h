// Rows of the information records: AdvancedSystemConfig (14-22), DeviceInfo (121-137),
// InputEvent (221-234), OptionalBytes (354-391), RFConfig (396-414), SystemInfo (473-495).
#pragma once

#include "quvo/rows/record_fields.h"
#include "quvo/rows/record_rows.h"
#include "quvo/wire.h"

// Declares the rows for device configuration and status objects, and for recorded input events,
// which are built differently. The configuration and status records pair QUVO_RECORD_ROWS with a
// field list expanded through QUVO_FIELD_ROW. InputEvent instead has a list carrying two ids per
// field, and its own row macro turns each entry into a getter and a setter in the "input_recorder"
// module. Module, name, id and types all enter a row's canonical text, so a change to any of them
// changes the interface hash that library and application compare.
#define QUVO_ADVANCED_SYSTEM_CONFIG_FIELDS(F) QUVO_ADVANCED_SYSTEM_CONFIG_FIELDS_OF(F, AdvancedSystemConfig, AdvancedSystemConfig)
// Ids 14, 15 and 17 to 20 lie between or before these fields and are taken by the record rows, so
// a new field cannot use them.
#define QUVO_ADVANCED_SYSTEM_CONFIG_FIELDS_OF(F, P, O) \
  F(P, O, 16, data, U16)                               \
  F(P, O, 21, sub_cmd, U8)                             \
  F(P, O, 22, sub_cmd_inv, U8)

#define QUVO_DEVICE_INFO_FIELDS(F) QUVO_DEVICE_INFO_FIELDS_OF(F, DeviceInfo, DeviceInfo)
// api_list holds the first id, 121, ahead of the record rows that start at 122, because numbering
// follows names and not the role of a row. It is also the one field of variable length. The
// cpu_load_1ms and cpu_load_1s fields are distinct from cpu_load_1m and cpu_load_5m in SystemInfo.
#define QUVO_DEVICE_INFO_FIELDS_OF(F, P, O) \
  F(P, O, 121, api_list, Bytes)             \
  F(P, O, 124, batt_lv, U8)                 \
  F(P, O, 125, cpu_load_1ms, U8)            \
  F(P, O, 126, cpu_load_1s, U8)             \
  F(P, O, 130, key_fn, U8)                  \
  F(P, O, 131, model_code, U16)             \
  F(P, O, 133, usb0_offset, U8)             \
  F(P, O, 134, usb0_ori, U8)                \
  F(P, O, 135, usb1_offset, U8)             \
  F(P, O, 136, usb1_ori, U8)                \
  F(P, O, 137, ver, U16)

#define QUVO_OPTIONAL_BYTES_FIELDS(F) QUVO_OPTIONAL_BYTES_FIELDS_OF(F, OptionalBytes, OptionalBytes)
// The fields come in pairs with neighbouring ids: a value, then a companion ending in _selectable,
// _range, _select_range or _negative. Both halves have the same width, so widening one means
// widening the other to keep that rule. Widths differ between similar pairs: key_press_delay is
// U16, up to 65535, but key_release_delay is U8, up to 255. The _negative fields are U16 too, so
// no sign travels on the wire.
#define QUVO_OPTIONAL_BYTES_FIELDS_OF(F, P, O)         \
  F(P, O, 357, dev_feature_selection_0, U8)            \
  F(P, O, 358, dev_feature_selection_0_selectable, U8) \
  F(P, O, 359, dev_feature_selection_1, U8)            \
  F(P, O, 360, dev_feature_selection_1_selectable, U8) \
  F(P, O, 361, display_height, U16)                    \
  F(P, O, 362, display_height_negative, U16)           \
  F(P, O, 363, display_width, U16)                     \
  F(P, O, 364, display_width_negative, U16)            \
  F(P, O, 366, enc_channel, U8)                        \
  F(P, O, 367, enc_channel_selectable, U8)             \
  F(P, O, 368, hid_feature_selection_0, U8)            \
  F(P, O, 369, hid_feature_selection_0_selectable, U8) \
  F(P, O, 370, hid_feature_selection_1, U8)            \
  F(P, O, 371, hid_feature_selection_1_selectable, U8) \
  F(P, O, 372, hk_multisampling, U8)                   \
  F(P, O, 373, hk_multisampling_select_range, U8)      \
  F(P, O, 375, key_press_delay, U16)                   \
  F(P, O, 376, key_press_delay_range, U16)             \
  F(P, O, 377, key_release_delay, U8)                  \
  F(P, O, 378, key_release_delay_range, U8)            \
  F(P, O, 379, keyboard_language, U8)                  \
  F(P, O, 380, keyboard_language_select_range, U8)     \
  F(P, O, 381, keyboard_layout, U8)                    \
  F(P, O, 382, keyboard_layout_select_range, U8)       \
  F(P, O, 383, lcd_timeout, U8)                        \
  F(P, O, 384, lcd_timeout_range, U8)                  \
  F(P, O, 385, led_dimming_time, U8)                   \
  F(P, O, 386, led_dimming_time_range, U8)             \
  F(P, O, 387, led_turn_off_time, U8)                  \
  F(P, O, 388, led_turn_off_time_range, U8)            \
  F(P, O, 390, usb_speed, U8)                          \
  F(P, O, 391, usb_speed_select_range, U8)

#define QUVO_RF_CONFIG_FIELDS(F) QUVO_RF_CONFIG_FIELDS_OF(F, RfConfig, RFConfig)
// rf_addr stands alone as a U32; the other fields are U8 pairs of a value and its range at the
// next id, such as rf_ch at 403 and rf_ch_range at 404.
#define QUVO_RF_CONFIG_FIELDS_OF(F, P, O) \
  F(P, O, 402, rf_addr, U32)              \
  F(P, O, 403, rf_ch, U8)                 \
  F(P, O, 404, rf_ch_range, U8)           \
  F(P, O, 405, rf_gap, U8)                \
  F(P, O, 406, rf_gap_range, U8)          \
  F(P, O, 407, rf_led_time, U8)           \
  F(P, O, 408, rf_led_time_range, U8)     \
  F(P, O, 409, rf_mode, U8)               \
  F(P, O, 410, rf_mode_select_range, U8)  \
  F(P, O, 411, rf_sleep_time, U8)         \
  F(P, O, 412, rf_sleep_time_range, U8)   \
  F(P, O, 413, rf_time_out, U8)           \
  F(P, O, 414, rf_time_out_range, U8)

#define QUVO_SYSTEM_INFO_FIELDS(F) QUVO_SYSTEM_INFO_FIELDS_OF(F, SystemInfo, SystemInfo)
// Id 477 is skipped for SystemInfo_cfg_range, which takes only the object and returns a plain U8
// with no optional around it. sys_time_ms is U16 and tops out at 65535, while sys_time_s is U32.
#define QUVO_SYSTEM_INFO_FIELDS_OF(F, P, O) \
  F(P, O, 473, adc0_freq, U32)              \
  F(P, O, 474, adc1_freq, U32)              \
  F(P, O, 478, cfg_selection, U8)           \
  F(P, O, 479, cpu_freq, U32)               \
  F(P, O, 480, cpu_load_1m, U8)             \
  F(P, O, 481, cpu_load_5m, U8)             \
  F(P, O, 484, hclk_freq, U32)              \
  F(P, O, 486, lcd_height, U16)             \
  F(P, O, 487, lcd_refres_rate, U8)         \
  F(P, O, 488, lcd_width, U16)              \
  F(P, O, 490, pclk1_freq, U32)             \
  F(P, O, 491, pclk2_freq, U32)             \
  F(P, O, 492, pid, U16)                    \
  F(P, O, 493, sys_time_ms, U16)            \
  F(P, O, 494, sys_time_s, U32)             \
  F(P, O, 495, vid, U16)

// The plain record InputEvent: a getter (shared lock) and a setter (exclusive lock) per field.
// F(FIELD, W, GETTER_ID, SETTER_ID)
#define QUVO_INPUT_EVENT_FIELDS(F)                  \
  F(event_type, Enum<InputEventType>, 221, 228)     \
  F(key_code, Opt<I32>, 222, 229)                   \
  F(mouse_x, Opt<F64>, 223, 230)                    \
  F(mouse_y, Opt<F64>, 224, 231)                    \
  F(scroll_x, Opt<I32>, 225, 232)                   \
  F(scroll_y, Opt<I32>, 226, 233)                   \
  F(time_nanosec, U64, 227, 234)

// W is used both as the getter's result and the setter's second argument, so the two cannot drift
// apart. For event_type the rows read "221 input_recorder::InputEvent_auto_accessor_get_event_type
// sync (&InputEvent) -> enum InputEventType/6 ! -" and "228
// input_recorder::InputEvent_auto_accessor_set_event_type sync (&mut InputEvent,enum
// InputEventType/6) -> () ! -". The 6 comes from EnumInfo, so a new enumerator must be counted
// there to reach the hash. A setter's id is its getter's plus 7, the number of fields.
#define QUVO_INPUT_EVENT_ROWS(FIELD, W, GET, SET)                                                         \
  QUVO_ROW(GET, InputEvent_auto_accessor_get_##FIELD, "input_recorder", Sync, NoError, W(Read<Obj::InputEvent>)) \
  QUVO_ROW(SET, InputEvent_auto_accessor_set_##FIELD, "input_recorder", Sync, NoError, Void(Write<Obj::InputEvent>, W))

// InputEvent gets no QUVO_RECORD_ROWS line below: its getters and setters already use up 221 to
// 234.
QUVO_RECORD_ROWS(AdvancedSystemConfig, AdvancedSystemConfig, 20, 18, 14, 15, 17, 19)
QUVO_ADVANCED_SYSTEM_CONFIG_FIELDS(QUVO_FIELD_ROW)

QUVO_RECORD_ROWS(DeviceInfo, DeviceInfo, 132, 128, 122, 123, 127, 129)
QUVO_DEVICE_INFO_FIELDS(QUVO_FIELD_ROW)

QUVO_INPUT_EVENT_FIELDS(QUVO_INPUT_EVENT_ROWS)

QUVO_RECORD_ROWS(OptionalBytes, OptionalBytes, 389, 365, 354, 355, 356, 374)
QUVO_OPTIONAL_BYTES_FIELDS(QUVO_FIELD_ROW)

QUVO_RECORD_ROWS(RfConfig, RFConfig, 401, 399, 396, 397, 398, 400)
QUVO_RF_CONFIG_FIELDS(QUVO_FIELD_ROW)

QUVO_RECORD_ROWS(SystemInfo, SystemInfo, 489, 483, 475, 476, 482, 485)
QUVO_SYSTEM_INFO_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(477, SystemInfo_cfg_range, "structures", Sync, NoError, U8(Write<Obj::SystemInfo>))
