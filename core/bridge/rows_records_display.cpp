// Bridge bindings of the display, text and script records.
#include "bridge/record_bind.h"
#include "api/quvo_device/structures/display_assets.h"
#include "api/quvo_device/structures/display_data.h"
#include "api/quvo_device/structures/lcd_draw_data.h"
#include "api/quvo_device/structures/quvo_script.h"
#include "api/quvo_device/structures/screen_buffer.h"
#include "api/quvo_device/structures/string_content.h"
#include "quvo/rows/records_display.h"

// Binds display, text and script records to their rows, mostly through field lists that apply this
// macro once per entry. An entry's PREFIX and FIELD are pasted into the row name, and OBJ and
// FIELD name the class member that serves it; ID and W are accepted but not used. PREFIX and OBJ
// are separate because the spellings can differ, as with LcdFill rows served by LCDFill. Rows that
// are functions instead of class members are bound by pointer with QUVO_BIND.
#define QUVO_BIND_RECORD_FIELD(PREFIX, OBJ, ID, FIELD, W) \
  QUVO_BIND_FIELD(PREFIX##_##FIELD, ::quvo::device::OBJ::FIELD)

namespace {
using namespace quvo::device;

// Restates the result as an optional list, so that the DisplayAssets_datas row answers that type
// whatever display_assets::datas itself declares.
std::optional<std::vector<DisplayData>> present_datas(const DisplayAssets& slot) {
  return display_assets::datas(slot);
}
}  // namespace

// The field lists only bind what they name; members such as len and used_len have their own lines
// below. A list entry whose FIELD does not exist in OBJ stops the build.
QUVO_BIND_RECORD_COMMON(DisplayAssetsPacket, quvo::device::DisplayAssetsPacket)
QUVO_DISPLAY_ASSETS_PACKET_FIELDS(QUVO_BIND_RECORD_FIELD)

QUVO_BIND_RECORD_COMMON(DisplayAssets, quvo::device::DisplayAssets)
QUVO_BIND(DisplayAssets_create, &display_assets::create)
QUVO_BIND(DisplayAssets_datas, &present_datas)
QUVO_BIND_FIELD(DisplayAssets_len, quvo::device::DisplayAssets::len)
QUVO_BIND_FIELD(DisplayAssets_used_len, quvo::device::DisplayAssets::used_len)

QUVO_BIND_RECORD_COMMON(DisplayData, quvo::device::DisplayData)
QUVO_DISPLAY_DATA_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND(DisplayData_create, &display_data::create)
QUVO_BIND_FIELD(DisplayData_len, quvo::device::DisplayData::len)
QUVO_BIND(DisplayData_packet_len, &display_data::packet_len)

QUVO_BIND_RECORD_COMMON(LcdDrawData, quvo::device::LcdDrawData)
QUVO_LCD_DRAW_DATA_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND_FIELD(LcdDrawData_info, quvo::device::LcdDrawData::info)

QUVO_BIND_SUBRECORD_COMMON(LcdFill, quvo::device::LCDFill)
QUVO_BIND_SUBRECORD_COMMON(LcdFont, quvo::device::LCDFont)
QUVO_BIND_SUBRECORD_COMMON(LcdInfo, quvo::device::LCDInfo)
QUVO_BIND_SUBRECORD_COMMON(LcdPic, quvo::device::LCDPic)
QUVO_BIND_SUBRECORD_COMMON(LcdWidget, quvo::device::LCDWidget)
QUVO_LCD_VIEW_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND_FIELD(LcdInfo_lcd_fill, quvo::device::LCDInfo::lcd_fill)
QUVO_BIND_FIELD(LcdInfo_lcd_font, quvo::device::LCDInfo::lcd_font)
QUVO_BIND_FIELD(LcdInfo_lcd_pic, quvo::device::LCDInfo::lcd_pic)
QUVO_BIND_FIELD(LcdInfo_lcd_widget, quvo::device::LCDInfo::lcd_widget)

QUVO_BIND_RECORD_COMMON(QuvoScriptPacket, quvo::device::QuvoScriptPacket)
QUVO_BIND_RECORD_COMMON(QuvoScript, quvo::device::QuvoScript)
QUVO_BIND_FIELD(QuvoScript_len, quvo::device::QuvoScript::len)
QUVO_BIND_RECORD_COMMON(ScreenBuffer, quvo::device::ScreenBuffer)
QUVO_SCRIPT_AND_SCREEN_FIELDS(QUVO_BIND_RECORD_FIELD)

QUVO_BIND_RECORD_COMMON(StringContent, quvo::device::StringContent)
QUVO_STRING_CONTENT_FIELDS(QUVO_BIND_RECORD_FIELD)
QUVO_BIND_FIELD(StringContent_auto_accessor_get_encoding_byte,
                quvo::device::StringContent::auto_accessor_get_encoding_byte)
QUVO_BIND_FIELD(StringContent_auto_accessor_set_encoding_byte,
                quvo::device::StringContent::auto_accessor_set_encoding_byte)
QUVO_BIND_FIELD(StringContent_bytes_len, quvo::device::StringContent::bytes_len)
QUVO_BIND(StringContent_create, &string_content::create)
QUVO_BIND(StringContent_get_str_len, +[](std::uint8_t encoding, std::string text) {
  // The lambda fixes what the row takes, an encoding byte and an owned string, and the string
  // lives until get_str_len has returned.
  return string_content::get_str_len(encoding, text);
})
QUVO_BIND_FIELD(StringContent_len, quvo::device::StringContent::len)

#undef QUVO_BIND_RECORD_FIELD
