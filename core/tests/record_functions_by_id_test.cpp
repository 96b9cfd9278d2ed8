// Record functions of the display, text, script and light records called by id, as the
// application calls them: the records are made through the bridge too (RwBytes_new and the
// records' own constructors), so every expected byte is that of the reply on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "record_calls.h"

namespace quvo::test {
namespace {

using wire::Obj;

// These are the ids handed to call_sync, so they must agree with the bridge's function table; a
// wrong number reaches another function with arguments laid out for this one. Further ids appear
// as bare numbers in the field table below.
enum : std::int32_t {
  kLcdDrawDataInfo = 270, kLcdDrawDataNew = 274,
  kLcdFillGetBytes = 280, kLcdFontGetBytes = 284, kLcdInfoFill = 291, kLcdInfoFont = 292,
  kLedDataColor = 305, kLedDataB = 304, kLedDataG = 310, kLedDataR = 314,
  kLedEffectNew = 328, kLedEffectProfileColor = 330, kLedInfoLedFn = 345, kLedInfoNew = 350,
  kRwBytesReadU8 = 424, kRwBytesRefAt = 425, kRwBytesU8 = 429, kRwBytesVec = 430, kRwBytesNew = 420,
  kScriptGetBytes = 444, kScriptDeepClone = 446, kScriptIntoVec = 448, kScriptLen = 449, kScriptNew = 450,
  kTextGetEncodingByte = 460, kTextSetEncodingByte = 462, kTextBytesLen = 463, kTextCreate = 464,
  kTextIntoVec = 469, kTextLen = 470, kTextNew = 471, kTextStr = 472,
};

// A Reply is read from front to back, so its readers must be called in the order of the fields.
// Tests that check the exact layout compare the raw bytes of call_sync instead: a leading 0 for
// success, then for an optional result either 1 and the value, or 0 alone.
Reply call(std::int32_t id, const Args& args) { return Reply::of(call_sync(id, args)); }

// A new object from a constructor that takes one handle owned.
std::uint64_t made(std::int32_t id, std::uint64_t owned, std::int32_t hint = 80) {
  // The constructor takes over the handle, so the caller must not use it afterwards. A test that
  // still needs the buffer has to take a second view of it first.
  Reply r = call(id, Args().u64(owned));
  EXPECT_TRUE(r.ok()) << id;
  // The handle comes first in the reply and a 32-bit number follows. That number depends on the
  // constructor: 80 for most calls here, 88 for the two StringContent ones, which is why it is a
  // parameter.
  const std::uint64_t h = r.scalar<std::uint64_t>();
  EXPECT_EQ(r.scalar<std::int32_t>(), hint);
  return h;
}

std::uint64_t new_bytes(const Bytes& bytes) {
  Reply r = call(kRwBytesNew, Args().bytes(bytes));
  EXPECT_TRUE(r.ok());
  return r.handle();
}

// An optional object in a reply: present, and its handle.
std::uint64_t present_object(Reply r) {
  // The checks also move through the reply: the flag has to be read before the handle. They only
  // record a failure, so the handle is read even when a check has failed.
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.flag());
  return r.handle();
}

Args lent(Obj type, std::uint64_t handle) {
  // The lent object comes first and callers append the remaining arguments behind it. Lending
  // leaves the handle usable, so the same object can be lent again for the next call.
  Args a;
  lend(a, type, handle);
  return a;
}

TEST(RecordFunctionsById, StringContentNewAndCreateOverOneView) {
  // The encoding byte 3 followed by "AB", two bytes per character with the low byte first. Both
  // constructors get these same five bytes, so the results differ only in how they are divided.
  const Bytes view{3, 'A', 0, 'B', 0};

  // new: the whole view is the text area, encoding byte 3.
  const std::uint64_t whole = made(kTextNew, new_bytes(view), 88);
  EXPECT_EQ(call_sync(kTextGetEncodingByte, lent(Obj::StringContent, whole)), (Bytes{0, 1, 3}));
  // All five bytes count as text area here, the leading 3 included.
  EXPECT_EQ(call(kTextBytesLen, lent(Obj::StringContent, whole)).scalar<std::uint64_t>(), 5u);

  // create: the first byte is the encoding byte, the rest the text area (one byte shorter).
  const std::uint64_t split = made(kTextCreate, new_bytes(view), 88);
  EXPECT_EQ(call_sync(kTextGetEncodingByte, lent(Obj::StringContent, split)), (Bytes{0, 1, 3}));
  EXPECT_EQ(call(kTextBytesLen, lent(Obj::StringContent, split)).scalar<std::uint64_t>(), 4u);
  Args read_str = lent(Obj::StringContent, split);
  // The 0 marks the optional new text as absent, which makes this call a read.
  read_str.u8(0);
  Reply text = call(kTextStr, read_str);
  ASSERT_TRUE(text.flag());
  EXPECT_EQ(text.text(), "AB");
  // The text's byte length: a bare u16, no flag byte.
  EXPECT_EQ(call_sync(kTextLen, lent(Obj::StringContent, split)), (Bytes{0, 4, 0}));

  // Clearing the encoding byte answers nothing and leaves every byte as it was; the length of a
  // text without encoding byte is 0.
  Args clear = lent(Obj::StringContent, split);
  // The same absent flag is a real change for this function: it removes the encoding byte instead
  // of reading it.
  clear.u8(0);
  EXPECT_EQ(call_sync(kTextSetEncodingByte, clear), Bytes{0});
  EXPECT_EQ(call_sync(kTextGetEncodingByte, lent(Obj::StringContent, split)), (Bytes{0, 0}));
  EXPECT_EQ(call_sync(kTextLen, lent(Obj::StringContent, split)), (Bytes{0, 0, 0}));
  // The four bytes are still there although the text length is now 0, so the length depends on the
  // encoding byte and not on the stored data alone.
  Reply area = call(kTextIntoVec, lent(Obj::StringContent, split));
  EXPECT_EQ(area.list(), (Bytes{'A', 0, 'B', 0}));
}

TEST(RecordFunctionsById, ScriptLengthIsTheViewsAndItsBytesAreShared) {
  const std::uint64_t buffer = new_bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  Args at = lent(Obj::RwBytes, buffer);
  // The view starts at offset 2 with length 4, so it covers the values 3, 4, 5 and 6 of the
  // ten-byte buffer.
  at.u64(2).u64(4);
  const std::uint64_t view = present_object(call(kRwBytesRefAt, at));
  const std::uint64_t script = made(kScriptNew, view);
  // The length travels as eight bytes, low byte first, and is the view's 4 rather than the
  // buffer's 10.
  EXPECT_EQ(call_sync(kScriptLen, lent(Obj::QuvoScript, script)), (Bytes{0, 4, 0, 0, 0, 0, 0, 0, 0}));

  // Its byte view writes into the record; a deep copy made before does not follow.
  const std::uint64_t clone = call(kScriptDeepClone, lent(Obj::QuvoScript, script)).handle();
  // This must come after the clone: the write below goes through this view, and the clone has to
  // hold the bytes from before it.
  const std::uint64_t bytes = call(kScriptGetBytes, lent(Obj::QuvoScript, script)).handle();
  Args write = lent(Obj::RwBytes, bytes);
  // Index 0, then the present flag, then the new value. The index counts from the start of the
  // view, so the third byte of the buffer changes.
  write.u64(0).u8(1).u8(0x99);
  EXPECT_EQ(call_sync(kRwBytesU8, write), (Bytes{0, 1, 0x99}));
  EXPECT_EQ(call(kScriptIntoVec, lent(Obj::QuvoScript, script)).list(), (Bytes{0x99, 4, 5, 6}));
  EXPECT_EQ(call(kScriptIntoVec, lent(Obj::QuvoScript, clone)).list(), (Bytes{3, 4, 5, 6}));
}

TEST(RecordFunctionsById, FillAndFontOfOneLcdInfoStartAtTheSameByte) {
  // 24 zero bytes, so the 0x5C read back at the end can only come from the write in between.
  const std::uint64_t item = made(kLcdDrawDataNew, new_bytes(Bytes(24, 0)));
  const std::uint64_t info = present_object(call(kLcdDrawDataInfo, lent(Obj::LcdDrawData, item)));
  const std::uint64_t fill = present_object(call(kLcdInfoFill, lent(Obj::LCDInfo, info)));
  const std::uint64_t font = present_object(call(kLcdInfoFont, lent(Obj::LCDInfo, info)));

  // The write goes through the font and the read through the fill. The value arrives only if both
  // views share the buffer and begin at the same position.
  const std::uint64_t font_bytes = call(kLcdFontGetBytes, lent(Obj::LCDFont, font)).handle();
  Args write = lent(Obj::RwBytes, font_bytes);
  write.u64(0).u8(1).u8(0x5C);
  EXPECT_TRUE(call(kRwBytesU8, write).ok());
  const std::uint64_t fill_bytes = call(kLcdFillGetBytes, lent(Obj::LCDFill, fill)).handle();
  Args read = lent(Obj::RwBytes, fill_bytes);
  read.u64(0);
  EXPECT_EQ(call_sync(kRwBytesReadU8, read), (Bytes{0, 1, 0x5C}));
}

TEST(RecordFunctionsById, LedTriplesAndProfileIndexesOnTheWire) {
  // A light with one LedData view at 16.
  const std::uint64_t light = made(kLedInfoNew, new_bytes(Bytes(24, 0)));
  Reply views = call(kLedInfoLedFn, lent(Obj::LEDInfo, light));
  ASSERT_TRUE(views.flag());
  ASSERT_EQ(views.count(), 1);
  const std::uint64_t led = views.handle();

  // The colour is three bytes without a count, r, g and b; absent is the flag byte alone.
  Args set = lent(Obj::LedData, led);
  // The flag 1 is followed directly by the three colour bytes. A count in between would shift them
  // and change the bytes that are stored.
  set.u8(1).u8(0x11).u8(0x22).u8(0x33);
  EXPECT_EQ(call_sync(kLedDataColor, set), (Bytes{0, 1, 0x11, 0x22, 0x33}));
  Args get = lent(Obj::LedData, led);
  get.u8(0);
  EXPECT_EQ(call_sync(kLedDataColor, get), (Bytes{0, 1, 0x11, 0x22, 0x33}));
  // Reads the same colour one component at a time, so a swapped order inside the triple would show
  // here even if writing and reading the triple agreed with each other.
  for (auto [id, value] : {std::pair{kLedDataR, 0x11}, {kLedDataG, 0x22}, {kLedDataB, 0x33}}) {
    Args one = lent(Obj::LedData, led);
    one.u8(0);
    EXPECT_EQ(call_sync(id, one), (Bytes{0, 1, static_cast<std::uint8_t>(value)})) << id;
  }

  // The profile colour's index is one byte: a four-byte index leaves bytes over and fails.
  const std::uint64_t effect = made(kLedEffectNew, new_bytes(Bytes(48, 0)));
  Args profile = lent(Obj::LedEffect, effect);
  // The first byte is the index 1, the second the absent flag of the optional new colour, so this
  // is a read.
  profile.u8(1).u8(0);
  // Success and present, then four zero bytes from the zeroed buffer.
  EXPECT_EQ(call_sync(kLedEffectProfileColor, profile), (Bytes{0, 1, 0, 0, 0, 0}));
  Args wide = lent(Obj::LedEffect, effect);
  // The arguments become 1, 0, 0, 0, 0: the index takes the 1, the next 0 reads as an absent
  // value, and three bytes are left over. The call has to reject them rather than ignore them.
  wide.u32(1).u8(0);
  EXPECT_TRUE(call(kLedEffectProfileColor, wide).panicked());
}


// ---- Field offsets -----------------------------------------------------------------------------

// A record to write fields of, over a 48-byte buffer of 0x5A that `root` keeps viewing: the
// record itself, or a view that it gives (an LED function slot, a colour, an info view).
struct Target {
  // Has to match the handle's real type, since lending names the type next to the handle.
  Obj type;
  std::uint64_t handle;
  std::uint64_t base;  // where the record's byte 0 lies in the buffer
};

using Maker = Target (*)(std::uint64_t root_view);

// The first view of a list result: its handle.
std::uint64_t first_of_list(Reply r) {
  // One view is enough here, because a 48-byte buffer may give a longer list and only its first
  // entry is used.
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.flag());
  EXPECT_GE(r.count(), 1);
  return r.handle();
}

// The type and the constructor id are template arguments, so each instance is a plain function
// that fits Maker and can stand in the table.
template <Obj T, std::int32_t New>
Target own_record(std::uint64_t view) {
  // Goes through made with its default of 80, so it suits only constructors that reply with that
  // number. The view is used up; the record's byte 0 is the view's byte 0.
  return {T, made(New, view), 0};
}

Target led_function(std::uint64_t view) {
  const std::uint64_t light = made(kLedInfoNew, view);
  // The first function slot begins at byte 16 of the light, so its field at offset 4 is byte 20 of
  // the buffer.
  return {Obj::LedData, first_of_list(call(kLedInfoLedFn, lent(Obj::LEDInfo, light))), 16};
}

Target table_colour(std::uint64_t view) {
  const std::uint64_t table = made(118, view);  // ColorTable_new
  // The first colour begins at byte 2 of the table, so its third component lies at byte 4.
  return {Obj::QuvoColorData, first_of_list(call(114, lent(Obj::ColorTable, table))), 2};  // ColorTable_data
}

// Reaches an info view in two steps: the item gives its info, and the info gives the view chosen
// by ViewFn. Fill, font, picture and widget all start at byte 4 of the item, so one base serves
// the four.
template <Obj T, std::int32_t ViewFn>
Target info_view(std::uint64_t view) {
  const std::uint64_t item = made(kLcdDrawDataNew, view);
  const std::uint64_t info = present_object(call(kLcdDrawDataInfo, lent(Obj::LcdDrawData, item)));
  return {T, present_object(call(ViewFn, lent(Obj::LCDInfo, info))), 4};
}

TEST(RecordFunctionsById, PlainFieldsLieAtTheirOffsets) {
  struct Case {
    const char* name;
    std::int32_t id;
    Maker make;
    // Counted from the record's own byte 0; the target's base is added when the expected buffer is
    // built.
    std::uint64_t offset;
    // Must be 1 to 4, because the test value has four bytes.
    int width;  // bytes, little-endian
  };
  // The bare numbers in these lines are the ids of the record constructors, or for the info views
  // the functions that give them.
  constexpr Maker kOptional = &own_record<Obj::OptionalBytes, 389>;
  constexpr Maker kSystem = &own_record<Obj::SystemInfo, 489>;
  constexpr Maker kRadio = &own_record<Obj::RFConfig, 401>;
  constexpr Maker kTouch = &own_record<Obj::TouchSensitivity, 501>;
  constexpr Maker kEffect = &own_record<Obj::LedEffect, kLedEffectNew>;
  constexpr Maker kLight = &own_record<Obj::LEDInfo, kLedInfoNew>;
  constexpr Maker kItem = &own_record<Obj::LcdDrawData, kLcdDrawDataNew>;
  constexpr Maker kScriptPacket = &own_record<Obj::QuvoScriptPacket, 443>;
  constexpr Maker kScreen = &own_record<Obj::ScreenBuffer, 458>;
  constexpr Maker kKeyboard = &own_record<Obj::TriggerKeyboardHid, 519>;
  constexpr Maker kMedia = &own_record<Obj::TriggerMeidaHid, 527>;
  constexpr Maker kMouse = &own_record<Obj::TriggerMouseHid, 534>;
  constexpr Maker kFill = &info_view<Obj::LCDFill, kLcdInfoFill>;
  constexpr Maker kFont = &info_view<Obj::LCDFont, kLcdInfoFont>;
  constexpr Maker kPic = &info_view<Obj::LCDPic, 293>;
  constexpr Maker kWidget = &info_view<Obj::LCDWidget, 294>;
  // One row per field: name for the failure trace, function id, maker, offset and width. Offsets
  // need not be aligned, as with the four-byte SystemInfo_cpu_freq at 18. The rows run
  // independently because each gets a new buffer, so fields that share bytes, such as
  // LcdFill_width and LcdFont_size, do not disturb each other.
  const Case cases[] = {
      {"OptionalBytes_display_width", 363, kOptional, 0, 2},
      {"OptionalBytes_display_height", 361, kOptional, 2, 2},
      {"OptionalBytes_dev_feature_selection_0", 357, kOptional, 4, 1},
      {"OptionalBytes_dev_feature_selection_0_selectable", 358, kOptional, 5, 1},
      {"OptionalBytes_enc_channel", 366, kOptional, 6, 1},
      {"OptionalBytes_enc_channel_selectable", 367, kOptional, 7, 1},
      {"OptionalBytes_key_release_delay", 377, kOptional, 8, 1},
      {"OptionalBytes_key_release_delay_range", 378, kOptional, 9, 1},
      {"OptionalBytes_lcd_timeout", 383, kOptional, 10, 1},
      {"OptionalBytes_lcd_timeout_range", 384, kOptional, 11, 1},
      {"OptionalBytes_hid_feature_selection_0", 368, kOptional, 12, 1},
      {"OptionalBytes_hid_feature_selection_0_selectable", 369, kOptional, 13, 1},
      {"OptionalBytes_hid_feature_selection_1", 370, kOptional, 14, 1},
      {"OptionalBytes_hid_feature_selection_1_selectable", 371, kOptional, 15, 1},
      {"OptionalBytes_keyboard_layout", 381, kOptional, 16, 1},
      {"OptionalBytes_keyboard_layout_select_range", 382, kOptional, 17, 1},
      {"OptionalBytes_keyboard_language", 379, kOptional, 18, 1},
      {"OptionalBytes_keyboard_language_select_range", 380, kOptional, 19, 1},
      {"OptionalBytes_dev_feature_selection_1", 359, kOptional, 20, 1},
      {"OptionalBytes_dev_feature_selection_1_selectable", 360, kOptional, 21, 1},
      {"OptionalBytes_usb_speed", 390, kOptional, 22, 1},
      {"OptionalBytes_usb_speed_select_range", 391, kOptional, 23, 1},
      {"OptionalBytes_key_press_delay", 375, kOptional, 24, 2},
      {"OptionalBytes_key_press_delay_range", 376, kOptional, 26, 2},
      {"OptionalBytes_display_width_negative", 364, kOptional, 28, 2},
      {"OptionalBytes_display_height_negative", 362, kOptional, 30, 2},
      {"OptionalBytes_hk_multisampling", 372, kOptional, 32, 1},
      {"OptionalBytes_hk_multisampling_select_range", 373, kOptional, 33, 1},
      {"OptionalBytes_led_dimming_time", 385, kOptional, 34, 1},
      {"OptionalBytes_led_dimming_time_range", 386, kOptional, 35, 1},
      {"OptionalBytes_led_turn_off_time", 387, kOptional, 36, 1},
      {"OptionalBytes_led_turn_off_time_range", 388, kOptional, 37, 1},
      {"SystemInfo_lcd_width", 488, kSystem, 0, 2},
      {"SystemInfo_lcd_height", 486, kSystem, 2, 2},
      {"SystemInfo_lcd_refres_rate", 487, kSystem, 4, 1},
      {"SystemInfo_sys_time_ms", 493, kSystem, 6, 2},
      {"SystemInfo_sys_time_s", 494, kSystem, 8, 4},
      {"SystemInfo_vid", 495, kSystem, 12, 2},
      {"SystemInfo_pid", 492, kSystem, 14, 2},
      {"SystemInfo_cpu_load_1m", 480, kSystem, 16, 1},
      {"SystemInfo_cpu_load_5m", 481, kSystem, 17, 1},
      {"SystemInfo_cpu_freq", 479, kSystem, 18, 4},
      {"SystemInfo_hclk_freq", 484, kSystem, 22, 4},
      {"SystemInfo_pclk1_freq", 490, kSystem, 26, 4},
      {"SystemInfo_pclk2_freq", 491, kSystem, 30, 4},
      {"SystemInfo_adc0_freq", 473, kSystem, 34, 4},
      {"SystemInfo_adc1_freq", 474, kSystem, 38, 4},
      {"RfConfig_rf_addr", 402, kRadio, 0, 4},
      {"RfConfig_rf_mode", 409, kRadio, 4, 1},
      {"RfConfig_rf_mode_select_range", 410, kRadio, 5, 1},
      {"RfConfig_rf_ch", 403, kRadio, 6, 1},
      {"RfConfig_rf_ch_range", 404, kRadio, 7, 1},
      {"RfConfig_rf_gap", 405, kRadio, 8, 1},
      {"RfConfig_rf_gap_range", 406, kRadio, 9, 1},
      {"RfConfig_rf_time_out", 413, kRadio, 10, 1},
      {"RfConfig_rf_time_out_range", 414, kRadio, 11, 1},
      {"RfConfig_rf_sleep_time", 411, kRadio, 12, 1},
      {"RfConfig_rf_sleep_time_range", 412, kRadio, 13, 1},
      {"RfConfig_rf_led_time", 407, kRadio, 14, 1},
      {"RfConfig_rf_led_time_range", 408, kRadio, 15, 1},
      {"TouchSensitivity_trigger_value", 503, kTouch, 0, 2},
      {"TouchSensitivity_trigger_value_range", 504, kTouch, 2, 2},
      {"TouchSensitivity_raw_data", 502, kTouch, 4, 2},
      {"TouchSensitivity_zero_pos", 505, kTouch, 6, 2},
      {"TriggerKeyboardHid_modifier_keys", 518, kKeyboard, 0, 1},
      {"TriggerKeyboardHid_reserve0", 520, kKeyboard, 1, 1},
      {"TriggerMeidaHid_key_code", 526, kMedia, 0, 2},
      {"TriggerMouseHid_mouse_keys", 533, kMouse, 0, 1},
      {"TriggerMouseHid_x", 536, kMouse, 1, 1},
      {"TriggerMouseHid_y", 537, kMouse, 2, 1},
      {"TriggerMouseHid_scroll", 535, kMouse, 3, 1},
      {"LedInfo_valid", 353, kLight, 0, 1},
      {"LedInfo_led_class", 344, kLight, 1, 1},
      {"LedInfo_reserve0", 351, kLight, 2, 2},
      {"LedInfo_led_site_x", 347, kLight, 4, 2},
      {"LedInfo_led_site_y", 348, kLight, 6, 2},
      {"LedInfo_led_width", 349, kLight, 8, 2},
      {"LedInfo_led_height", 346, kLight, 10, 2},
      {"LedInfo_fillet_angle", 342, kLight, 12, 2},
      {"LedInfo_reserve1", 352, kLight, 14, 2},
      {"LedData_event", 309, &led_function, 1, 1},
      {"LedData_lighting_time", 313, &led_function, 2, 1},
      {"LedData_dark_time", 308, &led_function, 3, 1},
      {"LedData_r", kLedDataR, &led_function, 4, 1},
      {"LedData_g", kLedDataG, &led_function, 5, 1},
      {"LedData_b", kLedDataB, &led_function, 6, 1},
      {"LedData_color_table_number", 307, &led_function, 7, 1},
      {"LedEffect_r", 331, kEffect, 0, 1},
      {"LedEffect_g", 325, kEffect, 1, 1},
      {"LedEffect_b", 318, kEffect, 2, 1},
      {"LedEffect_sw", 336, kEffect, 3, 1},
      {"LedEffect_mode", 327, kEffect, 4, 1},
      {"LedEffect_sub_mode", 335, kEffect, 5, 1},
      {"LedEffect_speed", 334, kEffect, 6, 1},
      {"LedEffect_brightness", 319, kEffect, 7, 1},
      {"QuvoColorData_r", 435, &table_colour, 0, 1},
      {"QuvoColorData_g", 434, &table_colour, 1, 1},
      {"QuvoColorData_b", 433, &table_colour, 2, 1},
      {"LcdDrawData_type_", 279, kItem, 0, 1},
      {"LcdDrawData_key_num", 273, kItem, 1, 1},
      {"LcdDrawData_key_event", 272, kItem, 2, 1},
      {"LcdDrawData_fn_mask", 269, kItem, 3, 1},
      {"LcdDrawData_site_x", 276, kItem, 8, 2},
      {"LcdDrawData_site_y", 277, kItem, 10, 2},
      {"LcdDrawData_color", 266, kItem, 12, 2},
      {"LcdDrawData_bg_color", 265, kItem, 14, 2},
      {"LcdDrawData_reserve", 275, kItem, 16, 4},
      {"LcdFill_width", 283, kFill, 0, 2},
      {"LcdFill_height", 282, kFill, 2, 2},
      {"LcdFont_size", 288, kFont, 0, 1},
      {"LcdFont_mixed_mode", 287, kFont, 1, 1},
      {"LcdFont_dig", 286, kFont, 2, 1},
      {"LcdPic_num", 297, kPic, 0, 1},
      {"LcdWidget_num", 301, kWidget, 0, 1},
      {"LcdWidget_mixed_mode", 300, kWidget, 1, 1},
      {"QuvoScriptPacket_address", 436, kScriptPacket, 0, 4},
      {"ScreenBuffer_addr", 451, kScreen, 0, 4},
  };
  // Base, offset and width of a row must together stay within this size, or the copy into expected
  // would run past its end. The furthest row now is SystemInfo_adc1_freq, which ends at 42.
  constexpr std::size_t kBuffer = 48;
  // Four different bytes, none of them the filler 0x5A, so a swapped order, a short write or a
  // missing write changes the comparison.
  const Bytes value{0xA1, 0xB2, 0xC3, 0xD4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t root = new_bytes(Bytes(kBuffer, 0x5A));
    // Takes a second view over the whole buffer for the maker, which gives it away to a
    // constructor. root stays with the test and later shows what was written.
    Args whole = lent(Obj::RwBytes, root);
    whole.u64(0).u64(kBuffer);
    const Target record = c.make(present_object(call(kRwBytesRefAt, whole)));

    // Takes the first bytes as they go on the wire: a two-byte field is sent A1 B2, which is the
    // number 0xB2A1.
    const Bytes given(value.begin(), value.begin() + c.width);
    Args write = lent(record.type, record.handle);
    write.u8(1).raw(given.data(), given.size());
    Bytes answer{0, 1};
    answer.insert(answer.end(), given.begin(), given.end());
    // The answer repeats the given bytes, so it alone does not show where they were stored; the
    // buffer check below does that.
    EXPECT_EQ(call_sync(c.id, write), answer);

    Args read = lent(Obj::RwBytes, root);
    // Starts at byte 0 with both remaining flags off, which answers all 48 bytes and changes
    // nothing.
    read.u64(0).u8(0).u8(0);
    Reply bytes = call(kRwBytesVec, read);
    ASSERT_TRUE(bytes.flag());
    Bytes expected(kBuffer, 0x5A);
    // Places the value once in a buffer of filler and compares everything, so a stray write
    // elsewhere fails too. For LedData_g the position is 16 + 5 = 21.
    std::copy(given.begin(), given.end(), expected.begin() + static_cast<std::ptrdiff_t>(record.base + c.offset));
    EXPECT_EQ(bytes.list(), expected);
  }
}

}  // namespace
}  // namespace quvo::test
