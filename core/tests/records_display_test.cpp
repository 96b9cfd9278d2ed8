/*
 * Exercises the display-side records as typed views over shared byte buffers. A record is built
 * from an RwBytes view or by a create function. Its accessors then read a field, or write it when
 * given a value, and the tests check both the answer and the raw little-endian bytes underneath.
 * Many cases use a view that claims more or less than its buffer holds, because some accessors
 * stop at the view and others at the buffer end. Refusals come back as an empty optional,
 * sometimes with a captured log line, while broken structure throws FatalError, whose text is
 * compared word for word.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/quvo_device/record/record.h"
#include "api/quvo_device/structures/display_assets.h"
#include "api/quvo_device/structures/display_data.h"
#include "api/quvo_device/structures/lcd_draw_data.h"
#include "api/quvo_device/structures/quvo_script.h"
#include "api/quvo_device/structures/screen_buffer.h"
#include "api/quvo_device/structures/string_content.h"
#include "captured_log.h"
#include "record_calls.h"
#include "scalar_rows.h"

namespace quvo::device {
namespace {

using test::scalar_row;
using test::whole_buffer;

RwBytes bytes_of(ByteVec v) { return RwBytes::from_vec(std::move(v)); }

// Turns a thrown FatalError into its message so that a test can compare it with one EXPECT_EQ. A
// callable that returns normally yields "no failure", which then shows up as a mismatch against
// the expected text. Other exception types are not caught here and reach the test framework.
template <class F>
std::string failure_of(F&& fn) {
  try {
    fn();
  } catch (const FatalError& e) {
    // The message is copied into the returned string before the exception object goes away.
    return e.what();
  }
  return "no failure";
}

TEST(DisplayRecords, EveryPlainFieldFollowsTheFieldRule) {
  // One row per plain field, with the accessor itself as template argument. Nothing ties this list
  // to the records, so a field left out of it is simply not checked here. Accessors that share
  // bytes, such as color_table_count and character_code, still get a row each.
  const test::ScalarRow rows[] = {
      scalar_row<DisplayData::data_type>(),       scalar_row<DisplayData::frame_number>(),
      scalar_row<DisplayData::color_table_count>(), scalar_row<DisplayData::character_code>(),
      scalar_row<DisplayData::width>(),           scalar_row<DisplayData::height>(),
      scalar_row<DisplayData::data_len>(),        scalar_row<DisplayAssetsPacket::addr>(),
      scalar_row<DisplayAssetsPacket::address>(), scalar_row<LcdDrawData::type_>(),
      scalar_row<LcdDrawData::key_num>(),         scalar_row<LcdDrawData::key_event>(),
      scalar_row<LcdDrawData::fn_mask>(),         scalar_row<LcdDrawData::site_x>(),
      scalar_row<LcdDrawData::site_y>(),          scalar_row<LcdDrawData::color>(),
      scalar_row<LcdDrawData::bg_color>(),        scalar_row<LcdDrawData::reserve>(),
      scalar_row<LCDFill::width>(),               scalar_row<LCDFill::height>(),
      scalar_row<LCDFont::size>(),                scalar_row<LCDFont::mixed_mode>(),
      scalar_row<LCDFont::dig>(),                 scalar_row<LCDPic::num>(),
      scalar_row<LCDWidget::num>(),               scalar_row<LCDWidget::mixed_mode>(),
      scalar_row<QuvoScriptPacket::address>(),    scalar_row<ScreenBuffer::addr>(),
  };
  for (const test::ScalarRow& row : rows) test::expect_field_rule(row);
}

// Each field's id and bytes as the records lay them out, called through the bridge.
TEST(DisplayRecords, FieldLayoutsAndIds) {
  using wire::Obj;
  // Each entry gives the bridge id, the bridge name, the byte offset and the width. Offsets may
  // overlap on purpose: color_table_count is byte 2 alone, and character_code is bytes 2 and 3, so
  // writing one changes the other. The 4-byte data_len at offset 8 ends the 12-byte header.
  test::expect_field_layout<DisplayData>(Obj::DisplayData, {{185, "DisplayData_data_type", 0, 1},
                                                            {188, "DisplayData_frame_number", 1, 1},
                                                            {181, "DisplayData_color_table_count", 2, 1},
                                                            {180, "DisplayData_character_code", 2, 2},
                                                            {194, "DisplayData_width", 4, 2},
                                                            {189, "DisplayData_height", 6, 2},
                                                            {184, "DisplayData_data_len", 8, 4}});
  // Both accessors cover the same four bytes, so a value written through addr is read back through
  // address.
  test::expect_field_layout<DisplayAssetsPacket>(Obj::DisplayAssetsPacket,
                                                 {{159, "DisplayAssetsPacket_addr", 0, 4},
                                                  {160, "DisplayAssetsPacket_address", 0, 4}});
  // Bytes 4 to 7 are missing from the plain fields because they hold the parameters reached
  // through LcdDrawData::info. The last field ends at 16 + 4 = 20, which is where the entry's text
  // begins.
  test::expect_field_layout<LcdDrawData>(Obj::LcdDrawData, {{279, "LcdDrawData_type_", 0, 1},
                                                            {273, "LcdDrawData_key_num", 1, 1},
                                                            {272, "LcdDrawData_key_event", 2, 1},
                                                            {269, "LcdDrawData_fn_mask", 3, 1},
                                                            {276, "LcdDrawData_site_x", 8, 2},
                                                            {277, "LcdDrawData_site_y", 10, 2},
                                                            {266, "LcdDrawData_color", 12, 2},
                                                            {265, "LcdDrawData_bg_color", 14, 2},
                                                            {275, "LcdDrawData_reserve", 16, 4}});
  // The bridge names are spelled with Lcd while the C++ types use LCD. The strings are compared as
  // they stand, so renaming a type must not carry over to them.
  test::expect_field_layout<LCDFill>(Obj::LCDFill, {{283, "LcdFill_width", 0, 2}, {282, "LcdFill_height", 2, 2}});
  test::expect_field_layout<LCDFont>(Obj::LCDFont, {{288, "LcdFont_size", 0, 1},
                                                    {287, "LcdFont_mixed_mode", 1, 1},
                                                    {286, "LcdFont_dig", 2, 1}});
  test::expect_field_layout<LCDPic>(Obj::LCDPic, {{297, "LcdPic_num", 0, 1}});
  test::expect_field_layout<LCDWidget>(Obj::LCDWidget, {{301, "LcdWidget_num", 0, 1},
                                                        {300, "LcdWidget_mixed_mode", 1, 1}});
  test::expect_field_layout<QuvoScriptPacket>(Obj::QuvoScriptPacket, {{436, "QuvoScriptPacket_address", 0, 4}});
  test::expect_field_layout<ScreenBuffer>(Obj::ScreenBuffer, {{451, "ScreenBuffer_addr", 0, 4}});
  // Bridge functions that are not plain fields have no offset or width to check, so just the
  // pairing of id and name is pinned.
  test::expect_names({{178, "DisplayData_auto_accessor_get_bytes"}, {179, "DisplayData_auto_accessor_set_bytes"},
                      {182, "DisplayData_create"}, {183, "DisplayData_data"}, {186, "DisplayData_deep_clone"},
                      {187, "DisplayData_empty"}, {190, "DisplayData_into_vec"}, {191, "DisplayData_len"},
                      {192, "DisplayData_new"}, {193, "DisplayData_packet_len"},
                      {161, "DisplayAssetsPacket_auto_accessor_get_bytes"},
                      {162, "DisplayAssetsPacket_auto_accessor_set_bytes"}, {163, "DisplayAssetsPacket_data"},
                      {164, "DisplayAssetsPacket_deep_clone"}, {165, "DisplayAssetsPacket_empty"},
                      {166, "DisplayAssetsPacket_into_vec"}, {167, "DisplayAssetsPacket_new"},
                      {168, "DisplayAssets_auto_accessor_get_bytes"}, {169, "DisplayAssets_auto_accessor_set_bytes"},
                      {170, "DisplayAssets_create"}, {171, "DisplayAssets_datas"}, {172, "DisplayAssets_deep_clone"},
                      {173, "DisplayAssets_empty"}, {174, "DisplayAssets_into_vec"}, {175, "DisplayAssets_len"},
                      {176, "DisplayAssets_new"}, {177, "DisplayAssets_used_len"},
                      {263, "LcdDrawData_auto_accessor_get_bytes"}, {264, "LcdDrawData_auto_accessor_set_bytes"},
                      {267, "LcdDrawData_deep_clone"}, {268, "LcdDrawData_empty"}, {270, "LcdDrawData_info"},
                      {271, "LcdDrawData_into_vec"}, {274, "LcdDrawData_new"}, {278, "LcdDrawData_str"},
                      {280, "LcdFill_auto_accessor_get_bytes"}, {281, "LcdFill_auto_accessor_set_bytes"},
                      {284, "LcdFont_auto_accessor_get_bytes"}, {285, "LcdFont_auto_accessor_set_bytes"},
                      {289, "LcdInfo_auto_accessor_get_bytes"}, {290, "LcdInfo_auto_accessor_set_bytes"},
                      {291, "LcdInfo_lcd_fill"}, {292, "LcdInfo_lcd_font"}, {293, "LcdInfo_lcd_pic"},
                      {294, "LcdInfo_lcd_widget"}, {295, "LcdPic_auto_accessor_get_bytes"},
                      {296, "LcdPic_auto_accessor_set_bytes"}, {298, "LcdWidget_auto_accessor_get_bytes"},
                      {299, "LcdWidget_auto_accessor_set_bytes"},
                      {437, "QuvoScriptPacket_auto_accessor_get_bytes"},
                      {438, "QuvoScriptPacket_auto_accessor_set_bytes"}, {439, "QuvoScriptPacket_data"},
                      {440, "QuvoScriptPacket_deep_clone"}, {441, "QuvoScriptPacket_empty"},
                      {442, "QuvoScriptPacket_into_vec"}, {443, "QuvoScriptPacket_new"},
                      {444, "QuvoScript_auto_accessor_get_bytes"}, {445, "QuvoScript_auto_accessor_set_bytes"},
                      {446, "QuvoScript_deep_clone"}, {447, "QuvoScript_empty"}, {448, "QuvoScript_into_vec"},
                      {449, "QuvoScript_len"}, {450, "QuvoScript_new"},
                      {452, "ScreenBuffer_auto_accessor_get_bytes"}, {453, "ScreenBuffer_auto_accessor_set_bytes"},
                      {454, "ScreenBuffer_data"}, {455, "ScreenBuffer_deep_clone"}, {456, "ScreenBuffer_empty"},
                      {457, "ScreenBuffer_into_vec"}, {458, "ScreenBuffer_new"}});

  // A draw entry's position is signed: -1 stores FF FF; the colour 0xF800 stores 00 F8.
  const RwBytes entry = bytes_of(ByteVec(20, 0));
  // The record entered into the bridge is a view on the buffer of `entry`, so what the bridge
  // calls write can be checked directly through `entry` afterwards.
  const std::uint64_t h = test::enter(Obj::LcdDrawData, LcdDrawData(entry));
  test::Args x;
  // A byte of 1 goes ahead of the new value, which makes the call a write. The reply repeats that
  // pattern: after its leading 0 come a 1 and the stored value in little-endian order. 0xFFFF is
  // the 16-bit pattern of -1.
  test::lend(x, Obj::LcdDrawData, h).u8(1).u16(0xFFFF);
  EXPECT_EQ(test::call_sync(276, x), (test::Bytes{0, 1, 0xFF, 0xFF}));
  test::Args colour;
  test::lend(colour, Obj::LcdDrawData, h).u8(1).u16(0xF800);
  EXPECT_EQ(test::call_sync(266, colour), (test::Bytes{0, 1, 0x00, 0xF8}));
  EXPECT_EQ(entry.vec(8, 2), (ByteVec{0xFF, 0xFF}));
  EXPECT_EQ(entry.vec(12, 2), (ByteVec{0x00, 0xF8}));
  // Reading through the C++ accessor shows the sign: the same two bytes that travelled as 0xFFFF
  // come out as -1 and not as 65535.
  EXPECT_EQ(LcdDrawData::site_x(LcdDrawData(entry)), -1);
}

// An entry is a 12-byte header plus the data rounded up to a multiple of 4. Five data bytes become
// 8, so the entry has 12 + 8 = 20 bytes, while 4 bytes need no padding and give 16. The stored
// data_len is the padded length, so a later read returns the 0xCC bytes as well.
TEST(DisplayDataRecord, CreatePadsTheDataWithCC) {
  const struct {
    std::size_t data;
    std::uint64_t entry;
  } cases[] = {{0, 12}, {1, 16}, {4, 16}, {5, 20}, {8, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    ByteVec data(c.data);
    for (std::size_t i = 0; i < c.data; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    const DisplayData e = display_data::create(2, 1, 5, 320, 172, data);
    EXPECT_EQ(e.bytes().len(), c.entry);
    EXPECT_EQ(display_data::len(e), c.entry);
    EXPECT_EQ(DisplayData::data_len(e), c.entry - 12);
    EXPECT_EQ(display_data::packet_len(e.bytes(), 0), c.entry);
    ByteVec expected = data;
    expected.resize(c.entry - 12, 0xCC);
    EXPECT_EQ(DisplayData::data(e, std::nullopt), expected);
    // Width 320 is 0x0140 and is stored as 40 01; height 172 is 0xAC and is stored as AC 00. The
    // character code 5 takes bytes 2 and 3.
    EXPECT_EQ(e.bytes().vec(0, 8), (ByteVec{2, 1, 5, 0, 0x40, 0x01, 0xAC, 0x00}));
  }
  // 300 is 0x012C. The character code spans both bytes, but color_table_count sees the low one,
  // 0x2C, which is 44.
  const DisplayData wide = display_data::create(6, 1, 300, 1, 1, {});
  EXPECT_EQ(DisplayData::color_table_count(wide), 44);
  EXPECT_EQ(DisplayData::character_code(wide), 300);
}

// Three outcomes must stay apart, since the slot walks depend on them. A known type with a
// readable length gives 12 + data_len, an unknown type gives no value, and a type or length that
// lies beyond the buffer throws.
TEST(DisplayDataRecord, PacketLengthNeedsTheHeader) {
  const RwBytes view = bytes_of({2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 9, 9, 9, 9});
  EXPECT_EQ(display_data::packet_len(view, 0), 16u);
  // The buffer is 16 bytes long, so position 16 has no type byte to read.
  EXPECT_EQ(failure_of([&] { (void)display_data::packet_len(view, 16); }),
            "Can not get data_type in DisplayData::packet_len");
  const RwBytes last = bytes_of({0, 0, 0});
  // The type is judged before the length is read. With types 3 and 255 in the buffer's final byte
  // the answer is therefore empty, although no length could follow. Type 2 in the same place goes
  // on to the length and throws.
  for (std::uint8_t type : {3, 255}) {
    (void)last.u8(2, type);
    EXPECT_EQ(display_data::packet_len(last, 2), std::nullopt);
  }
  (void)last.u8(2, 2);
  EXPECT_EQ(failure_of([&] { (void)display_data::packet_len(last, 2); }),
            "Can not get data_len in DisplayData::packet_len");

  // A length that does not fit 32 bits is answered as the largest one.
  const RwBytes huge = bytes_of({1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(display_data::packet_len(huge, 0), 0xFFFFFFFFu);
}

// Entry data covers exactly data_len bytes after the header, for reads and writes alike. A write
// must supply at least that many bytes, and what exceeds them is not stored.
TEST(DisplayDataRecord, DataIsBoundByDataLen) {
  const DisplayData e = display_data::create(2, 1, 0, 1, 1, {1, 2, 3, 4});
  const ByteVec longer{9, 8, 7, 6, 5};
  // The answer repeats the five bytes given, but data_len is 4, so the next read returns four. The
  // answer to a write is therefore no proof of what was stored.
  EXPECT_EQ(DisplayData::data(e, longer), longer);
  EXPECT_EQ(DisplayData::data(e, std::nullopt), (ByteVec{9, 8, 7, 6}));
  // Three bytes cannot fill a data_len of 4, so nothing is written, and the read that follows
  // still finds the earlier bytes.
  EXPECT_EQ(DisplayData::data(e, ByteVec{1, 1, 1}), std::nullopt);
  EXPECT_EQ(DisplayData::data(e, std::nullopt), (ByteVec{9, 8, 7, 6}));
  // The header now asks for 12 + 8 = 20 bytes in a 16-byte buffer. Changing data_len does not
  // resize the buffer, so the data can no longer be read.
  EXPECT_EQ(DisplayData::data_len(e, 8), 8u);  // now past the buffer's end
  EXPECT_EQ(DisplayData::data(e, std::nullopt), std::nullopt);

  const DisplayData empty_data = display_data::create(2, 1, 0, 1, 1, {});
  EXPECT_EQ(DisplayData::data(empty_data, std::nullopt), ByteVec{});
  // With a data_len of 0, a write of two bytes is still answered with those bytes, following the
  // same rule as above. A record without a header, in contrast, gives an empty optional.
  EXPECT_EQ(DisplayData::data(empty_data, ByteVec{7, 7}), (ByteVec{7, 7}));
  EXPECT_EQ(DisplayData::data(record::Common<DisplayData>::empty(), std::nullopt), std::nullopt);
}

// Three created entries (16, 12 and 20 bytes) followed by `tail`.
RwBytes three_entries_then(ByteVec tail) {
  // Three data bytes are padded to 4, none stay none, and 8 need no padding, hence 12 + 4, 12 + 0
  // and 12 + 8. The entries start at 0, 16 and 28, and the tail begins at 48. The tests below rely
  // on these positions.
  std::vector<DisplayData> entries{display_data::create(2, 1, 0, 1, 1, {1, 2, 3}),
                                   display_data::create(6, 2, 3, 2, 2, {}),
                                   display_data::create(1, 1, 0, 3, 3, {4, 5, 6, 7, 8})};
  ByteVec raw = record::Common<DisplayAssets>::into_vec(display_assets::create(std::move(entries)));
  raw.insert(raw.end(), tail.begin(), tail.end());
  return bytes_of(raw);
}

// A slot stores no entry count, so the walk goes from header to header until it meets a byte that
// is not an entry type, or the end of the view. Both 0xFF and 0x00 count as such a byte.
TEST(DisplayAssetsRecord, WalkEndsAtAPositionWithoutEntryType) {
  for (std::uint8_t free_byte : {0xFF, 0x00}) {
    SCOPED_TRACE(int{free_byte});
    test::CapturedLog log;
    const DisplayAssets slot(three_entries_then({free_byte, 0, 0, 0}));
    const std::vector<DisplayData> entries = display_assets::datas(slot);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].bytes().offset(), 16u);
    EXPECT_EQ(entries[2].bytes().offset(), 28u);
    EXPECT_EQ(entries[2].bytes().len(), 20u);
    // Stopping at free space is logged once by datas. The check stands before the call to
    // used_len, so the line can be traced to the walk that collects the entries.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"DisplayAssets::datas: packet_len is None"});
    // used_len stops at the first free byte, 48, whereas len is the whole view: 48 + 4 = 52.
    EXPECT_EQ(display_assets::used_len(slot), 48u);
    EXPECT_EQ(display_assets::len(slot), 52u);

    // Entry views share the slot's buffer.
    EXPECT_EQ(DisplayData::width(entries[2], 0x0102), 0x0102);
    // The third entry starts at 28 and its width sits 4 bytes in, so a write through the entry
    // view must appear at 32 in the slot.
    EXPECT_EQ(slot.bytes().read_u16(28 + 4), 0x0102);
  }

  // When the last entry ends exactly where the view ends, there is no further type byte to
  // inspect, so the walk finishes without a log line. An empty slot ends the same way.
  test::CapturedLog log;
  const DisplayAssets exact(three_entries_then({}));
  EXPECT_EQ(display_assets::datas(exact).size(), 3u);
  EXPECT_EQ(display_assets::used_len(exact), 48u);
  const DisplayAssets empty = record::Common<DisplayAssets>::empty();
  EXPECT_TRUE(display_assets::datas(empty).empty());
  EXPECT_EQ(display_assets::used_len(empty), 0u);
  EXPECT_TRUE(log.lines().empty());
}

// The tail is a complete 12-byte header at 48, which makes the buffer 60 bytes long, but its data
// would run past the end. datas drops that entry and logs why. used_len does not check the bounds
// and counts the claimed length: 48 + 20 = 68, or the largest 32-bit value when the sum would not
// fit.
TEST(DisplayAssetsRecord, EntryPastTheBufferEndsTheWalk) {
  const struct {
    const char* name;
    std::uint32_t data_len;
    std::uint32_t used;
    const char* bounds_line;
  } cases[] = {
      {"a little too long", 8, 48 + 20, "Index out of bounds for bytes: 48 + 20 > 60"},
      // 12 + data_len does not fit 32 bits: the 64-bit sum still ends the walk.
      {"oversized", 0xFFFFFFFF, 0xFFFFFFFF, "Index out of bounds for bytes: 48 + 4294967307 > 60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec header{2, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    // The length is patched into bytes 8 to 11 of the header, where data_len lives.
    RwBytes::store_le(header.data() + 8, c.data_len);
    const DisplayAssets slot(three_entries_then(header));
    // The capture starts after the slot has been built, so the lines compared are those of the
    // walk.
    test::CapturedLog log;
    EXPECT_EQ(display_assets::datas(slot).size(), 3u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{c.bounds_line, "DisplayAssets::datas: ref bytes is None"}));
    EXPECT_EQ(display_assets::used_len(slot), c.used);
  }

  // A last header cut before its data length fails both walks.
  const DisplayAssets cut(three_entries_then({2, 1, 0, 0, 1, 0, 1, 0, 0}));
  // The tail has 9 bytes, so just one of the four length bytes exists. The unary plus turns both
  // lambdas into plain function pointers, giving them the one type that the braced list needs.
  for (auto walk : {+[](const DisplayAssets& s) { (void)display_assets::datas(s); },
                    +[](const DisplayAssets& s) { (void)display_assets::used_len(s); }}) {
    EXPECT_EQ(failure_of([&] { walk(cut); }), "Can not get data_len in DisplayData::packet_len");
  }
  // A view that reaches past its buffer fails where the walk leaves the buffer.
  const RwBytes raw = three_entries_then({});
  // The buffer holds 48 bytes while the view claims 100. After the third entry the walk is still
  // inside the view, so it asks for a type at 48 and throws instead of stopping quietly.
  const DisplayAssets beyond(RwBytes(raw.shared(), 0, 100));
  EXPECT_EQ(failure_of([&] { (void)display_assets::used_len(beyond); }),
            "Can not get data_type in DisplayData::packet_len");
}

// The entries take 12 + 8 = 20 and 12 + 4 = 16 bytes, 36 together, with no gap between them. The
// second entry's type byte 6 is therefore found at 20.
TEST(DisplayAssetsRecord, CreateCopiesEntriesBackToBack) {
  const DisplayData a = display_data::create(2, 1, 0, 1, 1, {1, 2, 3, 4, 5});
  const DisplayData b = display_data::create(6, 1, 0, 1, 1, {9});
  const DisplayAssets slot = display_assets::create({a, b});
  EXPECT_EQ(slot.bytes().len(), 36u);
  EXPECT_EQ(slot.bytes().vec(20, 1), ByteVec{6});
  (void)DisplayData::width(a, 77);  // the slot holds copies
  EXPECT_EQ(slot.bytes().read_u16(4), 1);
  EXPECT_EQ(display_assets::create({}).bytes().len(), 0u);

  // A view of 20 bytes from offset 4 would need 24 bytes in a 16-byte buffer. Creation throws for
  // the whole list, even though the first entry could be copied.
  const DisplayData broken(RwBytes(bytes_of(ByteVec(16)).shared(), 4, 20));
  EXPECT_EQ(failure_of([&] { (void)display_assets::create({a, broken}); }),
            "Index out of bounds for bytes: 4 + 20 > 16");
}

// The three packet kinds share one layout: a 4-byte address, then data up to the end of the
// underlying buffer. The table wraps each data accessor in the same function signature so that one
// loop can hold them to identical rules.
TEST(AddressedPackets, DataRunsToTheBufferEnd) {
  const struct {
    const char* name;
    std::optional<ByteVec> (*data)(const RwBytes&, std::optional<ByteVec>);
  } kinds[] = {
      {"DisplayAssetsPacket", [](const RwBytes& v, std::optional<ByteVec> d) { return DisplayAssetsPacket::data(DisplayAssetsPacket(v), std::move(d)); }},
      {"QuvoScriptPacket", [](const RwBytes& v, std::optional<ByteVec> d) { return QuvoScriptPacket::data(QuvoScriptPacket(v), std::move(d)); }},
      {"ScreenBuffer", [](const RwBytes& v, std::optional<ByteVec> d) { return ScreenBuffer::data(ScreenBuffer(v), std::move(d)); }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    const RwBytes three = bytes_of({1, 2, 3});
    EXPECT_EQ(k.data(three, std::nullopt), std::nullopt);
    // Three bytes are too few for the address, so even a write of no bytes is refused. From four
    // bytes on, the data area exists and may be empty.
    EXPECT_EQ(k.data(three, ByteVec{}), std::nullopt);

    const RwBytes four = bytes_of({0, 0x10, 0, 0});
    EXPECT_EQ(k.data(four, std::nullopt), ByteVec{});
    EXPECT_EQ(k.data(four, ByteVec{}), ByteVec{});
    EXPECT_EQ(k.data(four, ByteVec{1}), std::nullopt);

    // A packet view inside a longer buffer reads past its own end; a shorter write keeps the rest.
    const RwBytes longer = bytes_of({9, 0, 0, 0, 0, 1, 2, 3, 4, 5});
    // The view covers bytes 1 to 5, which is the address and one data byte. The data still starts
    // at 1 + 4 = 5 and runs to the buffer end at 10, giving five bytes. A write of six is refused,
    // and byte 0, ahead of the view, stays 9.
    const RwBytes packet(longer.shared(), 1, 5);
    EXPECT_EQ(k.data(packet, std::nullopt), (ByteVec{1, 2, 3, 4, 5}));
    EXPECT_EQ(k.data(packet, ByteVec{7, 7}), (ByteVec{7, 7}));
    EXPECT_EQ(k.data(packet, std::nullopt), (ByteVec{7, 7, 3, 4, 5}));
    EXPECT_EQ(k.data(packet, ByteVec(6, 1)), std::nullopt);
    EXPECT_EQ(whole_buffer(longer), (ByteVec{9, 0, 0, 0, 0, 7, 7, 3, 4, 5}));
  }
  const DisplayAssetsPacket p(bytes_of(ByteVec(8)));
  EXPECT_EQ(DisplayAssetsPacket::addr(p, 4096), 4096u);
  EXPECT_EQ(DisplayAssetsPacket::address(p), 4096u);
  EXPECT_EQ(p.bytes().vec(0, 4), (ByteVec{0x00, 0x10, 0x00, 0x00}));
}

// Unlike the packet data above, a script's length is taken from its view: 20 here, although the
// buffer has 40 bytes. The copy has its own buffer with just the viewed bytes, so a later write to
// the original does not reach it.
TEST(QuvoScriptRecord, LengthIsTheView) {
  EXPECT_EQ(quvo_script::len(record::Common<QuvoScript>::empty()), 0u);
  const QuvoScript script(RwBytes(bytes_of(ByteVec(40)).shared(), 8, 20));
  EXPECT_EQ(QuvoScript::len(script), 20u);
  const QuvoScript copy = record::Common<QuvoScript>::deep_clone(script);
  (void)script.bytes().u8(0, 5);
  EXPECT_EQ(copy.bytes().read_u8(0), 0);
  EXPECT_EQ(record::Common<QuvoScript>::into_vec(copy), ByteVec(20));
}

// The type byte selects how the text from offset 20 is encoded: 4 reads UTF-8 and 5 reads
// UTF-16LE. Other tested types have no text, so reads and writes give an empty optional and leave
// the bytes alone. A write needs room for its terminator too.
TEST(LcdDrawDataRecord, TextEncodingFollowsTheType) {
  const LcdDrawData utf8(bytes_of([] {
    ByteVec raw(20, 0);
    raw[0] = 4;
    for (char c : std::string("ABCDEF")) raw.push_back(static_cast<std::uint8_t>(c));
    raw.push_back(0);
    return raw;
  }()));
  EXPECT_EQ(LcdDrawData::str(utf8, std::nullopt), "ABCDEF");
  EXPECT_EQ(LcdDrawData::str(utf8, "AB"), "AB");
  // The terminator replaces the C at offset 22, and the old D, E and F stay behind it. Readers
  // stop at the terminator, so the leftovers do not show.
  EXPECT_EQ(utf8.bytes().vec(20), (ByteVec{0x41, 0x42, 0x00, 0x44, 0x45, 0x46, 0x00}));
  EXPECT_EQ(LcdDrawData::str(utf8, std::nullopt), "AB");
  // The area has 7 bytes. Seven letters and a terminator need 8, while six letters and a
  // terminator take exactly 7.
  EXPECT_EQ(LcdDrawData::str(utf8, "ABCDEFG"), std::nullopt);  // one byte too long
  EXPECT_EQ(LcdDrawData::str(utf8, "ABCDEF"), "ABCDEF");       // fills the space exactly

  const LcdDrawData utf16(bytes_of([] {
    ByteVec raw(24, 0xEE);
    raw[0] = 5;
    return raw;
  }()));
  EXPECT_EQ(LcdDrawData::str(utf16, "A"), "A");
  // One UTF-16 unit and a two-byte terminator fill the four bytes, so none of the 0xEE filler
  // remains.
  EXPECT_EQ(utf16.bytes().vec(20), (ByteVec{0x41, 0x00, 0x00, 0x00}));
  EXPECT_EQ(LcdDrawData::str(utf16, std::nullopt), "A");

  for (std::uint8_t type : {0, 1, 2, 3, 6, 7, 255}) {
    const LcdDrawData other(bytes_of([type] {
      ByteVec raw(24, 0x41);
      raw[0] = type;
      return raw;
    }()));
    EXPECT_EQ(LcdDrawData::str(other, std::nullopt), std::nullopt);
    EXPECT_EQ(LcdDrawData::str(other, "x"), std::nullopt);
    EXPECT_EQ(other.bytes().vec(20), ByteVec(4, 0x41));
  }
  // The type byte is 4, so text would be allowed, but a 20-byte entry has no byte after its fixed
  // fields and cannot hold even a terminator.
  const LcdDrawData twenty(bytes_of(ByteVec(20, 4)));
  EXPECT_EQ(LcdDrawData::str(twenty, ""), std::nullopt);
}

// The four typed views all start at byte 4 of the entry and differ in length alone, so they are
// alternative readings of the same bytes. Writing through one changes what the others return.
TEST(LcdDrawDataRecord, InfoViewsOverlayTheFourParameterBytes) {
  test::CapturedLog log;
  EXPECT_EQ(LcdDrawData::info(LcdDrawData(bytes_of(ByteVec(7)))), std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Index out of bounds for bytes: 4 + 4 > 7"});

  const LcdDrawData entry(bytes_of(ByteVec(20)));
  const std::optional<LCDInfo> info = LcdDrawData::info(entry);
  ASSERT_TRUE(info);
  const std::optional<LCDFill> fill = LCDInfo::lcd_fill(*info);
  const std::optional<LCDFont> font = LCDInfo::lcd_font(*info);
  const std::optional<LCDPic> pic = LCDInfo::lcd_pic(*info);
  const std::optional<LCDWidget> widget = LCDInfo::lcd_widget(*info);
  ASSERT_TRUE(fill && font && pic && widget);
  EXPECT_EQ(fill->bytes().len(), 4u);
  EXPECT_EQ(font->bytes().len(), 3u);
  EXPECT_EQ(pic->bytes().len(), 1u);
  EXPECT_EQ(widget->bytes().len(), 2u);

  // 0x1234 is stored as 34 12. The one-byte fields of the other views then read 0x34 from the
  // first byte and 0x12 from the second.
  EXPECT_EQ(LCDFill::width(*fill, 0x1234), 0x1234);
  EXPECT_EQ(entry.bytes().vec(4, 2), (ByteVec{0x34, 0x12}));
  EXPECT_EQ(LCDFont::size(*font), 0x34);
  EXPECT_EQ(LCDPic::num(*pic), 0x34);
  EXPECT_EQ(LCDWidget::num(*widget), 0x34);
  EXPECT_EQ(LCDFont::mixed_mode(*font), 0x12);
  EXPECT_EQ(LCDWidget::mixed_mode(*widget), 0x12);
  // 258 is 0x0102, stored as 02 01 in the third and fourth parameter bytes, and dig reads the
  // third one as 2.
  EXPECT_EQ(LCDFill::height(*fill, 258), 258);
  EXPECT_EQ(LCDFont::dig(*font), 2);

  // Re-pointed at one byte two before the end of a larger buffer: only the short views fit.
  LCDInfo moved = *info;
  const RwBytes big = bytes_of(ByteVec(10));
  // Each typed view takes its own fixed length from the start offset and ignores the one-byte
  // length given here. From offset 8 in a 10-byte buffer, 1 and 2 bytes fit, but 3 and 4 do not.
  moved.set_bytes(RwBytes(big.shared(), 8, 1));
  log.clear();
  EXPECT_TRUE(LCDInfo::lcd_pic(moved));
  EXPECT_TRUE(LCDInfo::lcd_widget(moved));
  EXPECT_FALSE(LCDInfo::lcd_fill(moved));
  EXPECT_FALSE(LCDInfo::lcd_font(moved));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Index out of bounds for bytes: 8 + 4 > 10",
                                                   "Index out of bounds for bytes: 8 + 3 > 10"}));
}

// The first byte is taken off as the encoding and kept beside the record, while the remaining
// bytes become the text area. This is why into_vec returns the text without its leading byte.
TEST(StringContentRecord, CreateSplitsEncodingByteAndTextArea) {
  const StringContent s = string_content::create(bytes_of({3, 0x41, 0x00, 0x42, 0x00}));
  EXPECT_EQ(s.encoding_byte(), 3);
  EXPECT_EQ(StringContent::str(s, std::nullopt), "AB");
  EXPECT_EQ(StringContent::bytes_len(s), 4u);
  EXPECT_EQ(StringContent::len(s), 4);
  EXPECT_EQ(record::Common<StringContent>::into_vec(s), (ByteVec{0x41, 0x00, 0x42, 0x00}));

  const StringContent lone = string_content::create(bytes_of({2}));
  EXPECT_EQ(lone.encoding_byte(), 2);
  EXPECT_EQ(StringContent::str(lone, std::nullopt), std::nullopt);
  EXPECT_EQ(StringContent::len(lone), 0);

  // Encoding 4 gives readable text but a len of 0, which matches get_str_len answering no lengths
  // for it. A len of 0 therefore does not mean that the text is empty.
  const StringContent password = string_content::create(bytes_of({4, 'p', 'w', 0}));
  EXPECT_EQ(StringContent::str(password, std::nullopt), "pw");
  EXPECT_EQ(StringContent::len(password), 0);

  EXPECT_EQ(failure_of([] { (void)string_content::create(RwBytes()); }), "encoding not found in StringContent");
  const RwBytes longer = bytes_of({3, 1, 2});
  // The zero-length view still points at a real byte, so an encoding is found. What is missing is
  // the text area after it, and the message differs for that reason.
  EXPECT_EQ(failure_of([&] { (void)string_content::create(RwBytes(longer.shared(), 1, 0)); }),
            "bytes not found in StringContent");
  test::CapturedLog log;
  // The view claims five bytes in a buffer of three. Without the encoding byte, four are wanted
  // from offset 1, which gives the logged 1 + 4 > 3.
  EXPECT_EQ(failure_of([&] { (void)string_content::create(RwBytes(longer.shared(), 0, 5)); }),
            "bytes not found in StringContent");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Index out of bounds for bytes: 1 + 4 > 3"});

  // A record made without an encoding byte starts out with 3, the UTF-16LE encoding, even when it
  // has no bytes.
  EXPECT_EQ(record::Common<StringContent>::new_(RwBytes()).encoding_byte(), 3);
  EXPECT_EQ(record::Common<StringContent>::empty().encoding_byte(), 3);
}

// The text is passed in as UTF-8, but the lengths are counted in the target encoding. A character
// outside the 16-bit range takes 4 bytes in encoding 3, as a surrogate pair, and 4 in encoding 2.
// Encodings 4 and 9 give an empty list.
TEST(StringContentRecord, PerCharacterLengths) {
  const struct {
    std::uint8_t encoding;
    std::string text;
    ByteVec lengths;
  } cases[] = {
      {3, "a\xF0\x9F\x98\x80", {2, 4}},
      {2, "a\xE4\xB8\xAD", {1, 2}},
      {2, "\xF0\x9F\x98\x80", {4}},
      {4, "abc", {}},
      {9, "abc", {}},
      {3, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(string_content::get_str_len(c.encoding, c.text), c.lengths);
  }
}

// "abc" needs 6 bytes and a 2-byte terminator, which fills the area of 8. "abcd" would need 10,
// and it is refused before a byte is changed, so the old text survives.
TEST(StringContentRecord, TextWritesFitTheBufferOrChangeNothing) {
  const StringContent s(bytes_of(ByteVec(8, 0xEE)));
  EXPECT_EQ(StringContent::str(s, "abc"), "abc");
  EXPECT_EQ(whole_buffer(s.bytes()), (ByteVec{0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));
  EXPECT_EQ(StringContent::str(s, "abcd"), std::nullopt);
  EXPECT_EQ(whole_buffer(s.bytes()), (ByteVec{0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));
  EXPECT_EQ(StringContent::len(s), 6);

  // Without an encoding byte the text cannot be interpreted. Setting an encoding then answers with
  // the requested value but does not store it, so callers must look at encoding_byte to learn the
  // real state.
  StringContent::auto_accessor_set_encoding_byte(s, std::nullopt);
  EXPECT_EQ(StringContent::str(s, std::nullopt), std::nullopt);
  EXPECT_EQ(StringContent::len(s), 0);
  EXPECT_EQ(StringContent::encoding(s, std::nullopt), std::nullopt);
  EXPECT_EQ(StringContent::encoding(s, 2), 2);
  EXPECT_EQ(s.encoding_byte(), std::nullopt);
}

// Changing the encoding also converts the stored text: it is read in the old encoding and written
// back in the new one, from the start of the area. Bytes after the new terminator are left as they
// were, here 0x77.
TEST(StringContentRecord, ReEncodingRewritesTheText) {
  // GB18030 "abc" in a 16-byte area to UTF-16LE.
  ByteVec raw(16, 0x77);
  raw[0] = 'a', raw[1] = 'b', raw[2] = 'c', raw[3] = 0;
  const StringContent s(bytes_of(raw), 2);
  EXPECT_EQ(StringContent::encoding(s, 3), 3);
  EXPECT_EQ(s.encoding_byte(), 3);
  ByteVec expected{0x61, 0, 0x62, 0, 0x63, 0, 0, 0};
  expected.resize(16, 0x77);
  EXPECT_EQ(whole_buffer(s.bytes()), expected);
  EXPECT_EQ(StringContent::str(s, std::nullopt), "abc");

  // Back to UTF-8: measured in its own bytes, so the text is kept.
  EXPECT_EQ(StringContent::encoding(s, 4), 4);
  EXPECT_EQ(s.bytes().vec(0, 4), (ByteVec{0x61, 0x62, 0x63, 0}));
  EXPECT_EQ(StringContent::str(s, std::nullopt), "abc");

  // The area holds the characters that fit with their terminator.
  const StringContent full(bytes_of({'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}), 2);
  EXPECT_EQ(StringContent::encoding(full, 3), 3);
  EXPECT_EQ(whole_buffer(full.bytes()), (ByteVec{0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));

  // An empty area text leaves the record as it is.
  const StringContent blank(bytes_of({0, 'x', 0, 0}), 2);
  EXPECT_EQ(StringContent::encoding(blank, 3), 3);
  EXPECT_EQ(blank.encoding_byte(), 2);
}

// The answer equals the requested encoding in both cases, so it does not tell whether text was
// converted. In the first case the converted text would need 16 bytes, which the view claims but
// the 8-byte buffer lacks, so encoding and text both stay. In the second the new encoding byte is
// stored, and the untouched bytes can no longer be read as text.
TEST(StringContentRecord, ReEncodingThatCannotWriteAnswersTheGivenEncoding) {
  const struct {
    const char* name;
    std::uint64_t area_len;  // the area view may claim more than its buffer holds
    std::uint8_t target;
    std::uint8_t encoding_after;
    std::optional<std::string> text_after;
  } cases[] = {{"area passes its buffer", 100, 3, 2, "abcdefg"}, {"no text encoding", 8, 9, 9, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RwBytes buffer = bytes_of({'a', 'b', 'c', 'd', 'e', 'f', 'g', 0});
    const StringContent s(RwBytes(buffer.shared(), 0, c.area_len), 2);
    EXPECT_EQ(StringContent::encoding(s, c.target), c.target);
    EXPECT_EQ(s.encoding_byte(), c.encoding_after);
    EXPECT_EQ(whole_buffer(buffer), (ByteVec{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}));
    EXPECT_EQ(StringContent::str(s, std::nullopt), c.text_after);
  }
}

// The encoding is kept outside the byte buffer, so a copy has to carry it separately. Writing "yo"
// to the copy leaves "hi" in the original, which shows that the buffers are separate.
TEST(StringContentRecord, CopyKeepsTheEncodingByte) {
  const StringContent s = string_content::create(bytes_of({2, 'h', 'i', 0}));
  const StringContent copy = record::Common<StringContent>::deep_clone(s);
  EXPECT_EQ(copy.encoding_byte(), 2);
  EXPECT_EQ(StringContent::str(copy, "yo"), "yo");
  EXPECT_EQ(StringContent::str(s, std::nullopt), "hi");
}

}  // namespace
}  // namespace quvo::device
