// Rows of the light records: AmbientLED (23-49), ColorTable (112-120), LedData (302-315),
// LedEffect (316-337), LEDInfo (338-353), QuvoColorData (431-435).
#pragma once

#include "quvo/rows/record_fields.h"
#include "quvo/rows/record_rows.h"
#include "quvo/wire.h"

// Declares the rows for lighting objects: ambient light, colour tables, per-light data, effects
// and light layout. Field lists supply the single-value rows once QUVO_FIELD_ROW is passed to
// them, and hand-written rows cover tuples, indexed colours and lists of child objects. Container
// records return their children as fresh handles, which the child's own rows then work on.
// Children use QUVO_SUBRECORD_ROWS, which takes two ids where QUVO_RECORD_ROWS takes six.
#define QUVO_AMBIENT_LED_FIELDS(F) QUVO_AMBIENT_LED_FIELDS_OF(F, AmbientLed, AmbientLED)
// led_map shows that a templated wire type fits in a list as long as it has no comma. The reserved
// fields differ in width: res1 and reserve are U8, but res2 is U32.
#define QUVO_AMBIENT_LED_FIELDS_OF(F, P, O) \
  F(P, O, 25, b, U8)                        \
  F(P, O, 26, b1, U8)                       \
  F(P, O, 27, b2, U8)                       \
  F(P, O, 28, brightness, U8)               \
  F(P, O, 29, color, U32)                   \
  F(P, O, 30, color1, U32)                  \
  F(P, O, 31, color2, U32)                  \
  F(P, O, 34, g, U8)                        \
  F(P, O, 35, g1, U8)                       \
  F(P, O, 36, g2, U8)                       \
  F(P, O, 38, led_count, U8)                \
  F(P, O, 39, led_map, List<Bool>)          \
  F(P, O, 40, mode, U8)                     \
  F(P, O, 42, r, U8)                        \
  F(P, O, 43, r1, U8)                       \
  F(P, O, 44, r2, U8)                       \
  F(P, O, 45, res1, U8)                     \
  F(P, O, 46, res2, U32)                    \
  F(P, O, 47, reserve, U8)                  \
  F(P, O, 48, speed, U8)                    \
  F(P, O, 49, sub_mode, U8)

#define QUVO_COLOR_TABLE_FIELDS(F) QUVO_COLOR_TABLE_FIELDS_OF(F, ColorTable, ColorTable)
// Id 114 is ColorTable_data, which returns an optional list of QuvoColorData handles, not raw
// bytes.
#define QUVO_COLOR_TABLE_FIELDS_OF(F, P, O) \
  F(P, O, 119, number_of_colors, U8)        \
  F(P, O, 120, reserve0, U8)

#define QUVO_QUVO_COLOR_DATA_FIELDS(F) QUVO_QUVO_COLOR_DATA_FIELDS_OF(F, QuvoColorData, QuvoColorData)
#define QUVO_QUVO_COLOR_DATA_FIELDS_OF(F, P, O) \
  F(P, O, 433, b, U8)                           \
  F(P, O, 434, g, U8)                           \
  F(P, O, 435, r, U8)

#define QUVO_LED_DATA_FIELDS(F) QUVO_LED_DATA_FIELDS_OF(F, LedData, LedData)
// Ids 305 and 311 are two tuple rows with identical signatures, (&mut LedData,opt<(u8,u8,u8)>) ->
// opt<(u8,u8,u8)>. They differ in mode: LedData_color is sync, while LedData_led_color_speed is
// pooled and its reply is posted later.
#define QUVO_LED_DATA_FIELDS_OF(F, P, O) \
  F(P, O, 304, b, U8)                    \
  F(P, O, 306, color_mode, U8)           \
  F(P, O, 307, color_table_number, U8)   \
  F(P, O, 308, dark_time, U8)            \
  F(P, O, 309, event, U8)                \
  F(P, O, 310, g, U8)                    \
  F(P, O, 312, led_mode, U8)             \
  F(P, O, 313, lighting_time, U8)        \
  F(P, O, 314, r, U8)                    \
  F(P, O, 315, speed, U8)

#define QUVO_LED_EFFECT_FIELDS(F) QUVO_LED_EFFECT_FIELDS_OF(F, LedEffect, LedEffect)
// Fields ending in _color are U32 each. LedEffect_profile_color, id 330, is separate because it
// also takes a U8 besides the optional U32 colour.
#define QUVO_LED_EFFECT_FIELDS_OF(F, P, O) \
  F(P, O, 318, b, U8)                      \
  F(P, O, 319, brightness, U8)             \
  F(P, O, 320, capslock_color, U32)        \
  F(P, O, 321, color, U32)                 \
  F(P, O, 324, fn_diff_color, U32)         \
  F(P, O, 325, g, U8)                      \
  F(P, O, 327, mode, U8)                   \
  F(P, O, 329, numlock_color, U32)         \
  F(P, O, 331, r, U8)                      \
  F(P, O, 332, scrolllock_color, U32)      \
  F(P, O, 333, socd_color, U32)            \
  F(P, O, 334, speed, U8)                  \
  F(P, O, 335, sub_mode, U8)               \
  F(P, O, 336, sw, U8)                     \
  F(P, O, 337, tap_color, U32)

#define QUVO_LED_INFO_FIELDS(F) QUVO_LED_INFO_FIELDS_OF(F, LedInfo, LEDInfo)
// These fields match those of KeyInfo one for one in type, with led_ in place of key_, but the
// rows use the LedInfo prefix on Obj::LEDInfo.
#define QUVO_LED_INFO_FIELDS_OF(F, P, O) \
  F(P, O, 342, fillet_angle, U16)        \
  F(P, O, 344, led_class, U8)            \
  F(P, O, 346, led_height, U16)          \
  F(P, O, 347, led_site_x, U16)          \
  F(P, O, 348, led_site_y, U16)          \
  F(P, O, 349, led_width, U16)           \
  F(P, O, 351, reserve0, U16)            \
  F(P, O, 352, reserve1, U16)            \
  F(P, O, 353, valid, U8)

// The prefix AmbientLed goes with Obj::AmbientLED, so both spellings must be given in this order.
// The six ids that follow fill the holes in the field list, together covering 23 to 49.
QUVO_RECORD_ROWS(AmbientLed, AmbientLED, 41, 33, 23, 24, 32, 37)
QUVO_AMBIENT_LED_FIELDS(QUVO_FIELD_ROW)

QUVO_RECORD_ROWS(ColorTable, ColorTable, 118, 116, 112, 113, 115, 117)
QUVO_COLOR_TABLE_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(114, ColorTable_data, "structures", Sync, NoError, Opt<List<Object<Obj::QuvoColorData>>>(Write<Obj::ColorTable>))

QUVO_SUBRECORD_ROWS(QuvoColorData, QuvoColorData, 431, 432)
QUVO_QUVO_COLOR_DATA_FIELDS(QUVO_FIELD_ROW)

QUVO_SUBRECORD_ROWS(LedData, LedData, 302, 303)
QUVO_LED_DATA_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(305, LedData_color, "structures", Sync, NoError,
         Opt<Tuple<U8, U8, U8>>(Write<Obj::LedData>, Opt<Tuple<U8, U8, U8>>))
QUVO_ROW(311, LedData_led_color_speed, "structures", Pooled, NoError,
         Opt<Tuple<U8, U8, U8>>(Write<Obj::LedData>, Opt<Tuple<U8, U8, U8>>))

QUVO_RECORD_ROWS(LedEffect, LedEffect, 328, 323, 316, 317, 322, 326)
QUVO_LED_EFFECT_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(330, LedEffect_profile_color, "structures", Sync, NoError, Opt<U32>(Write<Obj::LedEffect>, U8, Opt<U32>))

QUVO_RECORD_ROWS(LedInfo, LEDInfo, 350, 341, 338, 339, 340, 343)
QUVO_LED_INFO_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(345, LedInfo_led_fn, "structures", Sync, NoError, Opt<List<Object<Obj::LedData>>>(Write<Obj::LEDInfo>))
