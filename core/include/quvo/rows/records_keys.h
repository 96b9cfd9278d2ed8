// Rows of the key records: AdvancedKeyBinding (1-13), AnalogKeyInfo2 (50-71), AnalogKeyInfo
// (72-90), GamePadCfg (195-207), KeyData (235-245), KeyInfo (246-262), TouchSensitivity (496-505)
// and the trigger records (512-537).
#pragma once

#include "quvo/rows/record_fields.h"
#include "quvo/rows/record_rows.h"
#include "quvo/wire.h"

// Declares the rows for key bindings, analog key settings, gamepad mapping, key layout and trigger
// objects. Plain fields come from lists expanded with QUVO_FIELD_ROW, while operations that take
// an index, a list, a tuple or another object are written out as QUVO_ROW lines. KeyData links
// several records: bindings and key infos return it as new handles, and rows that accept one take
// it as Owned, so the object passed in leaves its pool. The rows lock their main object
// exclusively wherever the signature says Write, even if the call only reads.
#define QUVO_ADVANCED_KEY_BINDING_FIELDS(F) QUVO_ADVANCED_KEY_BINDING_FIELDS_OF(F, AdvancedKeyBinding, AdvancedKeyBinding)
// Ids 6, 8 and 9 are missing because func_opt, key_data and key_datas need more than a single
// plain value and are written by hand below.
#define QUVO_ADVANCED_KEY_BINDING_FIELDS_OF(F, P, O) \
  F(P, O, 3, bind_key, U8)                           \
  F(P, O, 10, mode, U8)                              \
  F(P, O, 12, res0, U8)                              \
  F(P, O, 13, res1, U8)

#define QUVO_ANALOG_KEY_INFO2_FIELDS(F) QUVO_ANALOG_KEY_INFO2_FIELDS_OF(F, AnalogKeyInfo2, AnalogKeyInfo2)
// Ten of these fields also exist in AnalogKeyInfo with the same types. max_value, rt_mode, stroke
// and switch_type exist only here, so a conversion to the other record has no field of the same
// name for them. Ids 54 and 69 belong to those conversions, from_v1 and to_v1.
#define QUVO_ANALOG_KEY_INFO2_FIELDS_OF(F, P, O) \
  F(P, O, 56, max_value, U16)                    \
  F(P, O, 58, polar, U8)                         \
  F(P, O, 59, rapid_release_level, U16)          \
  F(P, O, 60, rapid_trigger_area, U16)           \
  F(P, O, 61, rapid_trigger_level, U16)          \
  F(P, O, 62, rapid_trigger_top, U16)            \
  F(P, O, 63, raw_data, U16)                     \
  F(P, O, 64, raw_um, U16)                       \
  F(P, O, 65, release_level, U16)                \
  F(P, O, 66, rt_mode, U8)                       \
  F(P, O, 67, stroke, U8)                        \
  F(P, O, 68, switch_type, U8)                   \
  F(P, O, 70, trigger_level, U16)                \
  F(P, O, 71, zero_pos, U16)

#define QUVO_ANALOG_KEY_INFO_FIELDS(F) QUVO_ANALOG_KEY_INFO_FIELDS_OF(F, AnalogKeyInfo, AnalogKeyInfo)
// level_data, raw_level and reserve have no counterpart of the same name in AnalogKeyInfo2. When a
// shared field changes type, both lists and both conversions need to be considered.
#define QUVO_ANALOG_KEY_INFO_FIELDS_OF(F, P, O) \
  F(P, O, 77, level_data, Bytes)                \
  F(P, O, 79, polar, U8)                        \
  F(P, O, 80, rapid_release_level, U16)         \
  F(P, O, 81, rapid_trigger_area, U16)          \
  F(P, O, 82, rapid_trigger_level, U16)         \
  F(P, O, 83, rapid_trigger_top, U16)           \
  F(P, O, 84, raw_data, U16)                    \
  F(P, O, 85, raw_level, U8)                    \
  F(P, O, 86, raw_um, U16)                      \
  F(P, O, 87, release_level, U16)               \
  F(P, O, 88, reserve, U16)                     \
  F(P, O, 89, trigger_level, U16)               \
  F(P, O, 90, zero_pos, U16)

#define QUVO_GAME_PAD_CFG_FIELDS(F) QUVO_GAME_PAD_CFG_FIELDS_OF(F, GamePadCfg, GamePadCfg)
// maps carries the whole byte block, whereas the hand-written GamePadCfg_map takes a Usize and an
// Opt<U8> for a single entry. The point rows could not join this list: the comma in Tuple<U8, U8>
// would split one macro argument into two. QUVO_ROW accepts it because its signature is variadic.
#define QUVO_GAME_PAD_CFG_FIELDS_OF(F, P, O) \
  F(P, O, 201, maps, Bytes)                  \
  F(P, O, 203, option, U8)                   \
  F(P, O, 206, res, U16)                     \
  F(P, O, 207, type_, U8)

#define QUVO_KEY_DATA_FIELDS(F) QUVO_KEY_DATA_FIELDS_OF(F, KeyData, KeyData)
// key_val is the only variable-length field. The reserve fields are U8 here but U16 in KeyInfo, so
// equal names do not mean equal widths.
#define QUVO_KEY_DATA_FIELDS_OF(F, P, O) \
  F(P, O, 240, key_mode, U8)             \
  F(P, O, 241, key_val, Bytes)           \
  F(P, O, 243, reserve0, U8)             \
  F(P, O, 244, reserve1, U8)             \
  F(P, O, 245, reserve2, U8)

#define QUVO_KEY_INFO_FIELDS(F) QUVO_KEY_INFO_FIELDS_OF(F, KeyInfo, KeyInfo)
// Sites and sizes are unsigned, unlike the I16 sites of LcdDrawData, so a value below zero cannot
// be carried. Ids 253 and 254 go to key_data and key_fn, which deal in KeyData objects.
#define QUVO_KEY_INFO_FIELDS_OF(F, P, O) \
  F(P, O, 250, fillet_angle, U16)        \
  F(P, O, 252, key_class, U8)            \
  F(P, O, 255, key_height, U16)          \
  F(P, O, 256, key_site_x, U16)          \
  F(P, O, 257, key_site_y, U16)          \
  F(P, O, 258, key_width, U16)           \
  F(P, O, 260, reserve0, U16)            \
  F(P, O, 261, reserve1, U16)            \
  F(P, O, 262, valid, U8)

#define QUVO_TOUCH_SENSITIVITY_FIELDS(F) QUVO_TOUCH_SENSITIVITY_FIELDS_OF(F, TouchSensitivity, TouchSensitivity)
#define QUVO_TOUCH_SENSITIVITY_FIELDS_OF(F, P, O) \
  F(P, O, 502, raw_data, U16)                     \
  F(P, O, 503, trigger_value, U16)                \
  F(P, O, 504, trigger_value_range, U16)          \
  F(P, O, 505, zero_pos, U16)

#define QUVO_TRIGGER_KEYBOARD_HID_FIELDS(F) QUVO_TRIGGER_KEYBOARD_HID_FIELDS_OF(F, TriggerKeyboardHid, TriggerKeyboardHid)
// key_code is Bytes here but a single U16 in TriggerMeidaHid, so code handling one trigger record
// cannot be reused unchanged for the other.
#define QUVO_TRIGGER_KEYBOARD_HID_FIELDS_OF(F, P, O) \
  F(P, O, 517, key_code, Bytes)                      \
  F(P, O, 518, modifier_keys, U8)                    \
  F(P, O, 520, reserve0, U8)

#define QUVO_TRIGGER_MEIDA_HID_FIELDS(F) QUVO_TRIGGER_MEIDA_HID_FIELDS_OF(F, TriggerMeidaHid, TriggerMeidaHid)
// The spelling Meida is part of the row names and the Obj name, hence of the canonical text;
// changing it on one side alone makes the interface hashes differ.
#define QUVO_TRIGGER_MEIDA_HID_FIELDS_OF(F, P, O) \
  F(P, O, 526, key_code, U16)

#define QUVO_TRIGGER_MOUSE_HID_FIELDS(F) QUVO_TRIGGER_MOUSE_HID_FIELDS_OF(F, TriggerMouseHid, TriggerMouseHid)
// scroll is a U8, so the wire carries 0 to 255 and no sign, unlike the Opt<I32> scroll values of
// InputEvent.
#define QUVO_TRIGGER_MOUSE_HID_FIELDS_OF(F, P, O) \
  F(P, O, 533, mouse_keys, U8)                    \
  F(P, O, 535, scroll, U8)                        \
  F(P, O, 536, x, U8)                             \
  F(P, O, 537, y, U8)

// With their record rows, these three lists fill 512 to 537 without a gap.
#define QUVO_TRIGGER_HID_FIELDS(F) QUVO_TRIGGER_KEYBOARD_HID_FIELDS(F) QUVO_TRIGGER_MEIDA_HID_FIELDS(F) QUVO_TRIGGER_MOUSE_HID_FIELDS(F)

// Most rows below are Sync with NoError. The two AnalogKeyInfo2 conversions are Pooled with
// NoValue: arguments are decoded on the caller's thread, the work runs on the pool, and a failure
// reply has nothing after its action byte. Row 54 reads "54 structures::AnalogKeyInfo2_from_v1
// pooled (&mut AnalogKeyInfo,u16) -> obj AnalogKeyInfo2 ! ()", so the source is lent under an
// exclusive lock and the result is a new object. Index types also vary: func_opt takes a Usize,
// key_data a U32.
QUVO_RECORD_ROWS(AdvancedKeyBinding, AdvancedKeyBinding, 11, 5, 1, 2, 4, 7)
QUVO_ADVANCED_KEY_BINDING_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(6, AdvancedKeyBinding_func_opt, "structures", Sync, NoError,
         Opt<U8>(Write<Obj::AdvancedKeyBinding>, Usize, Opt<U8>))
QUVO_ROW(8, AdvancedKeyBinding_key_data, "structures", Sync, NoError,
         Opt<Object<Obj::KeyData>>(Write<Obj::AdvancedKeyBinding>, U32, Opt<Owned<Obj::KeyData>>))
QUVO_ROW(9, AdvancedKeyBinding_key_datas, "structures", Sync, NoError,
         Opt<List<Object<Obj::KeyData>>>(Write<Obj::AdvancedKeyBinding>, Opt<List<Owned<Obj::KeyData>>>))

QUVO_RECORD_ROWS(AnalogKeyInfo2, AnalogKeyInfo2, 57, 53, 50, 51, 52, 55)
QUVO_ANALOG_KEY_INFO2_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(54, AnalogKeyInfo2_from_v1, "structures", Pooled, NoValue,
         Object<Obj::AnalogKeyInfo2>(Write<Obj::AnalogKeyInfo>, U16))
QUVO_ROW(69, AnalogKeyInfo2_to_v1, "structures", Pooled, NoValue,
         Object<Obj::AnalogKeyInfo>(Write<Obj::AnalogKeyInfo2>, U16))

QUVO_RECORD_ROWS(AnalogKeyInfo, AnalogKeyInfo, 78, 75, 72, 73, 74, 76)
QUVO_ANALOG_KEY_INFO_FIELDS(QUVO_FIELD_ROW)

QUVO_RECORD_ROWS(GamePadCfg, GamePadCfg, 202, 198, 195, 196, 197, 199)
QUVO_GAME_PAD_CFG_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(200, GamePadCfg_map, "structures", Sync, NoError, Opt<U8>(Write<Obj::GamePadCfg>, Usize, Opt<U8>))
QUVO_ROW(204, GamePadCfg_point, "structures", Sync, NoError,
         Opt<Tuple<U8, U8>>(Write<Obj::GamePadCfg>, Usize, Opt<Tuple<U8, U8>>))
QUVO_ROW(205, GamePadCfg_points, "structures", Sync, NoError,
         Opt<List<Tuple<U8, U8>>>(Write<Obj::GamePadCfg>, Opt<List<Tuple<U8, U8>>>))

QUVO_RECORD_ROWS(KeyData, KeyData, 242, 238, 235, 236, 237, 239)
QUVO_KEY_DATA_FIELDS(QUVO_FIELD_ROW)

QUVO_RECORD_ROWS(KeyInfo, KeyInfo, 259, 249, 246, 247, 248, 251)
QUVO_KEY_INFO_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(253, KeyInfo_key_data, "structures", Sync, NoError,
         Opt<Object<Obj::KeyData>>(Write<Obj::KeyInfo>, U32, Opt<Owned<Obj::KeyData>>))
QUVO_ROW(254, KeyInfo_key_fn, "structures", Sync, NoError, Opt<List<Object<Obj::KeyData>>>(Write<Obj::KeyInfo>))

QUVO_RECORD_ROWS(TouchSensitivity, TouchSensitivity, 501, 499, 496, 497, 498, 500)
QUVO_TOUCH_SENSITIVITY_FIELDS(QUVO_FIELD_ROW)

QUVO_RECORD_ROWS(TriggerKeyboardHid, TriggerKeyboardHid, 519, 515, 512, 513, 514, 516)
QUVO_RECORD_ROWS(TriggerMeidaHid, TriggerMeidaHid, 527, 524, 521, 522, 523, 525)
QUVO_RECORD_ROWS(TriggerMouseHid, TriggerMouseHid, 534, 531, 528, 529, 530, 532)
QUVO_TRIGGER_HID_FIELDS(QUVO_FIELD_ROW)
