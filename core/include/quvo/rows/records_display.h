// Rows of the display, text and script records: DisplayAssetsPacket (159-167), DisplayAssets
// (168-177), DisplayData (178-194), LcdDrawData (263-279), the LCD info views (280-301),
// QuvoScriptPacket (436-443), QuvoScript (444-450), ScreenBuffer (451-458), StringContent
// (459-472).
#pragma once

#include "quvo/rows/record_fields.h"
#include "quvo/rows/record_rows.h"
#include "quvo/wire.h"

// Declares the function-table rows for the display, text and script objects. Each field list hands
// a row prefix, an Obj name, an id, a field and a wire type to the macro passed as F, so the lists
// declare nothing until the lower half passes QUVO_FIELD_ROW. There, record macros, field lists
// and hand-written QUVO_ROW lines together fill a run of ids per record without gaps. Every row
// specialises RowById for its id, so an id used twice stops the build once both rows are visible.
// Rows must expand at global scope, because QUVO_ROW opens its own namespaces.
#define QUVO_DISPLAY_ASSETS_PACKET_FIELDS(F) QUVO_DISPLAY_ASSETS_PACKET_FIELDS_OF(F, DisplayAssetsPacket, DisplayAssetsPacket)
// The _OF form leaves P and O to the caller, while the short form above fixes them to this record.
// Each entry but the last ends in a backslash, so a field added at the end also needs one on the
// entry before it.
#define QUVO_DISPLAY_ASSETS_PACKET_FIELDS_OF(F, P, O) \
  F(P, O, 159, addr, U32)                             \
  F(P, O, 160, address, U32)                          \
  F(P, O, 163, data, Bytes)

#define QUVO_DISPLAY_DATA_FIELDS(F) QUVO_DISPLAY_DATA_FIELDS_OF(F, DisplayData, DisplayData)
// Ids follow the alphabetical order of names across the whole record, which is why the list has
// holes: 182 is DisplayData_create, 191 is DisplayData_len and 193 is DisplayData_packet_len, and
// the rest go to QUVO_RECORD_ROWS. data_len is a separate U32 field, distinct from the i32 count
// that travels inside a Bytes value such as data.
#define QUVO_DISPLAY_DATA_FIELDS_OF(F, P, O) \
  F(P, O, 180, character_code, U16)          \
  F(P, O, 181, color_table_count, U8)        \
  F(P, O, 183, data, Bytes)                  \
  F(P, O, 184, data_len, U32)                \
  F(P, O, 185, data_type, U8)                \
  F(P, O, 188, frame_number, U8)             \
  F(P, O, 189, height, U16)                  \
  F(P, O, 194, width, U16)

#define QUVO_LCD_DRAW_DATA_FIELDS(F) QUVO_LCD_DRAW_DATA_FIELDS_OF(F, LcdDrawData, LcdDrawData)
// site_x and site_y are the signed entries, so they can carry values below zero, down to -32768.
// Id 270 is absent because LcdDrawData_info yields an object handle and is written by hand.
#define QUVO_LCD_DRAW_DATA_FIELDS_OF(F, P, O) \
  F(P, O, 265, bg_color, U16)                 \
  F(P, O, 266, color, U16)                    \
  F(P, O, 269, fn_mask, U8)                   \
  F(P, O, 272, key_event, U8)                 \
  F(P, O, 273, key_num, U8)                   \
  F(P, O, 275, reserve, U32)                  \
  F(P, O, 276, site_x, I16)                   \
  F(P, O, 277, site_y, I16)                   \
  F(P, O, 278, str, Text)                     \
  F(P, O, 279, type_, U8)

#define QUVO_LCD_FILL_FIELDS(F) QUVO_LCD_FILL_FIELDS_OF(F, LcdFill, LCDFill)
// P and O differ for the LCD views: row names are spelled with Lcd, while the Obj enumerator has
// LCD. The hand-written rows follow the same split, as in LcdInfo_lcd_fill, which acts on
// Obj::LCDInfo.
#define QUVO_LCD_FILL_FIELDS_OF(F, P, O) \
  F(P, O, 282, height, U16)              \
  F(P, O, 283, width, U16)

#define QUVO_LCD_FONT_FIELDS(F) QUVO_LCD_FONT_FIELDS_OF(F, LcdFont, LCDFont)
#define QUVO_LCD_FONT_FIELDS_OF(F, P, O) \
  F(P, O, 286, dig, U8)                  \
  F(P, O, 287, mixed_mode, U8)           \
  F(P, O, 288, size, U8)

#define QUVO_LCD_PIC_FIELDS(F) QUVO_LCD_PIC_FIELDS_OF(F, LcdPic, LCDPic)
#define QUVO_LCD_PIC_FIELDS_OF(F, P, O) \
  F(P, O, 297, num, U8)

#define QUVO_LCD_WIDGET_FIELDS(F) QUVO_LCD_WIDGET_FIELDS_OF(F, LcdWidget, LCDWidget)
#define QUVO_LCD_WIDGET_FIELDS_OF(F, P, O) \
  F(P, O, 300, mixed_mode, U8)             \
  F(P, O, 301, num, U8)

// One expansion covers all four views. LCDInfo has no list, since rows 291 to 294 expose its parts
// as optional handles instead, and a handle obtained there is what the rows of these views work
// on.
#define QUVO_LCD_VIEW_FIELDS(F) QUVO_LCD_FILL_FIELDS(F) QUVO_LCD_FONT_FIELDS(F) QUVO_LCD_PIC_FIELDS(F) QUVO_LCD_WIDGET_FIELDS(F)

#define QUVO_QUVO_SCRIPT_PACKET_FIELDS(F) QUVO_QUVO_SCRIPT_PACKET_FIELDS_OF(F, QuvoScriptPacket, QuvoScriptPacket)
#define QUVO_QUVO_SCRIPT_PACKET_FIELDS_OF(F, P, O) \
  F(P, O, 436, address, U32)                       \
  F(P, O, 439, data, Bytes)

#define QUVO_SCREEN_BUFFER_FIELDS(F) QUVO_SCREEN_BUFFER_FIELDS_OF(F, ScreenBuffer, ScreenBuffer)
#define QUVO_SCREEN_BUFFER_FIELDS_OF(F, P, O) \
  F(P, O, 451, addr, U32)                     \
  F(P, O, 454, data, Bytes)

// QuvoScript is left out because it has no field list, only its record rows and QuvoScript_len.
#define QUVO_SCRIPT_AND_SCREEN_FIELDS(F) QUVO_QUVO_SCRIPT_PACKET_FIELDS(F) QUVO_SCREEN_BUFFER_FIELDS(F)

#define QUVO_STRING_CONTENT_FIELDS(F) QUVO_STRING_CONTENT_FIELDS_OF(F, StringContent, StringContent)
// encoding is a bare U8 here, not Enum<Encoding>, which would travel as an i32 index. Rows 460 and
// 462 handle encoding_byte separately as Opt<U8>, the getter under a shared lock and the setter
// under an exclusive one.
#define QUVO_STRING_CONTENT_FIELDS_OF(F, P, O) \
  F(P, O, 467, encoding, U8)                   \
  F(P, O, 472, str, Text)

// The six ids are matched by position, not by size; with fields 159, 160 and 163 they cover 159 to
// 167. Swapping two still uses each id once, so the duplicate check cannot notice. Below,
// DisplayAssets_create takes its DisplayData objects as Owned, which removes them from their pool.
// DisplayData_create has the canonical arguments (u8,u8,u16,u16,u16,bytes) without names, so
// exchanging the meaning of two equal types leaves the interface hash unchanged.
QUVO_RECORD_ROWS(DisplayAssetsPacket, DisplayAssetsPacket, 167, 165, 161, 162, 164, 166)
QUVO_DISPLAY_ASSETS_PACKET_FIELDS(QUVO_FIELD_ROW)

QUVO_RECORD_ROWS(DisplayAssets, DisplayAssets, 176, 173, 168, 169, 172, 174)
QUVO_ROW(170, DisplayAssets_create, "structures", Sync, NoError, Object<Obj::DisplayAssets>(List<Owned<Obj::DisplayData>>))
QUVO_ROW(171, DisplayAssets_datas, "structures", Sync, NoError, Opt<List<Object<Obj::DisplayData>>>(Write<Obj::DisplayAssets>))
QUVO_ROW(175, DisplayAssets_len, "structures", Sync, NoError, U32(Read<Obj::DisplayAssets>))
QUVO_ROW(177, DisplayAssets_used_len, "structures", Sync, NoError, U32(Write<Obj::DisplayAssets>))

QUVO_RECORD_ROWS(DisplayData, DisplayData, 192, 187, 178, 179, 186, 190)
QUVO_DISPLAY_DATA_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(182, DisplayData_create, "structures", Sync, NoError, Object<Obj::DisplayData>(U8, U8, U16, U16, U16, Bytes))
QUVO_ROW(191, DisplayData_len, "structures", Sync, NoError, U32(Write<Obj::DisplayData>))
QUVO_ROW(193, DisplayData_packet_len, "structures", Sync, NoError, Opt<U32>(Write<Obj::RwBytes>, U32))

QUVO_RECORD_ROWS(LcdDrawData, LcdDrawData, 274, 268, 263, 264, 267, 271)
QUVO_LCD_DRAW_DATA_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(270, LcdDrawData_info, "structures", Sync, NoError, Opt<Object<Obj::LCDInfo>>(Write<Obj::LcdDrawData>))

QUVO_SUBRECORD_ROWS(LcdFill, LCDFill, 280, 281)
QUVO_SUBRECORD_ROWS(LcdFont, LCDFont, 284, 285)
QUVO_SUBRECORD_ROWS(LcdInfo, LCDInfo, 289, 290)
QUVO_SUBRECORD_ROWS(LcdPic, LCDPic, 295, 296)
QUVO_SUBRECORD_ROWS(LcdWidget, LCDWidget, 298, 299)
QUVO_LCD_VIEW_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(291, LcdInfo_lcd_fill, "structures", Sync, NoError, Opt<Object<Obj::LCDFill>>(Write<Obj::LCDInfo>))
QUVO_ROW(292, LcdInfo_lcd_font, "structures", Sync, NoError, Opt<Object<Obj::LCDFont>>(Write<Obj::LCDInfo>))
QUVO_ROW(293, LcdInfo_lcd_pic, "structures", Sync, NoError, Opt<Object<Obj::LCDPic>>(Write<Obj::LCDInfo>))
QUVO_ROW(294, LcdInfo_lcd_widget, "structures", Sync, NoError, Opt<Object<Obj::LCDWidget>>(Write<Obj::LCDInfo>))

QUVO_RECORD_ROWS(QuvoScriptPacket, QuvoScriptPacket, 443, 441, 437, 438, 440, 442)
QUVO_RECORD_ROWS(QuvoScript, QuvoScript, 450, 447, 444, 445, 446, 448)
QUVO_ROW(449, QuvoScript_len, "structures", Sync, NoError, Usize(Read<Obj::QuvoScript>))
QUVO_RECORD_ROWS(ScreenBuffer, ScreenBuffer, 458, 456, 452, 453, 455, 457)
QUVO_SCRIPT_AND_SCREEN_FIELDS(QUVO_FIELD_ROW)

QUVO_RECORD_ROWS(StringContent, StringContent, 471, 466, 459, 461, 465, 469)
QUVO_STRING_CONTENT_FIELDS(QUVO_FIELD_ROW)
QUVO_ROW(460, StringContent_auto_accessor_get_encoding_byte, "structures", Sync, NoError, Opt<U8>(Read<Obj::StringContent>))
QUVO_ROW(462, StringContent_auto_accessor_set_encoding_byte, "structures", Sync, NoError, Void(Write<Obj::StringContent>, Opt<U8>))
QUVO_ROW(463, StringContent_bytes_len, "structures", Sync, NoError, Usize(Read<Obj::StringContent>))
QUVO_ROW(464, StringContent_create, "structures", Sync, NoError, Object<Obj::StringContent>(Owned<Obj::RwBytes>))
QUVO_ROW(468, StringContent_get_str_len, "structures", Sync, NoError, Bytes(U8, Text))
QUVO_ROW(470, StringContent_len, "structures", Sync, NoError, U16(Write<Obj::StringContent>))
