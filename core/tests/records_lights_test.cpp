/*
 * Checks the light records as typed views over shared byte buffers, comparing what their accessors
 * answer with the raw bytes underneath. Most tests build a small buffer, wrap it in a record,
 * write through a static accessor and then read the buffer back, so a wrong offset or a stray
 * write shows up. Calling an accessor without a value reads; passing one writes. Buffers cut short
 * on purpose pin down what happens when a field does not fit, which differs between kinds of
 * field. Two tests go through the bridge by numeric call id and compare the encoded reply bytes as
 * well.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/quvo_device/record/record.h"
#include "api/quvo_device/structures/ambient_led.h"
#include "api/quvo_device/structures/color_table.h"
#include "api/quvo_device/structures/led_effect.h"
#include "api/quvo_device/structures/led_info.h"
#include "captured_log.h"
#include "record_calls.h"
#include "scalar_rows.h"

namespace quvo::device {
namespace {

using test::scalar_row;
using test::whole_buffer;
using Triple = led_data::Triple;

// Takes the vector over and hands back a buffer that records can share. A test that keeps the
// returned value, or goes through `shared()`, can look at the bytes from outside the record or lay
// a view of another length over them.
RwBytes bytes_of(ByteVec v) { return RwBytes::from_vec(std::move(v)); }

// Only fields with bytes of their own belong in this table. Bit fields, colour words, colour
// triples, flag maps and slot lists answer differently when the buffer is short, so they have
// separate tests below.
TEST(LightRecords, EveryPlainFieldFollowsTheFieldRule) {
  const test::ScalarRow rows[] = {
      scalar_row<LEDInfo::valid>(),          scalar_row<LEDInfo::led_class>(),
      scalar_row<LEDInfo::reserve0>(),       scalar_row<LEDInfo::led_site_x>(),
      scalar_row<LEDInfo::led_site_y>(),     scalar_row<LEDInfo::led_width>(),
      scalar_row<LEDInfo::led_height>(),     scalar_row<LEDInfo::fillet_angle>(),
      scalar_row<LEDInfo::reserve1>(),       scalar_row<LedData::event>(),
      scalar_row<LedData::lighting_time>(),  scalar_row<LedData::dark_time>(),
      scalar_row<LedData::r>(),              scalar_row<LedData::g>(),
      scalar_row<LedData::b>(),              scalar_row<LedData::color_table_number>(),
      scalar_row<LedEffect::r>(),            scalar_row<LedEffect::g>(),
      scalar_row<LedEffect::b>(),            scalar_row<LedEffect::sw>(),
      scalar_row<LedEffect::mode>(),         scalar_row<LedEffect::sub_mode>(),
      scalar_row<LedEffect::speed>(),        scalar_row<LedEffect::brightness>(),
      scalar_row<AmbientLED::brightness>(),  scalar_row<AmbientLED::speed>(),
      scalar_row<AmbientLED::led_count>(),   scalar_row<AmbientLED::reserve>(),
      scalar_row<AmbientLED::mode>(),        scalar_row<AmbientLED::r>(),
      scalar_row<AmbientLED::g>(),           scalar_row<AmbientLED::b>(),
      scalar_row<AmbientLED::sub_mode>(),    scalar_row<AmbientLED::r1>(),
      scalar_row<AmbientLED::g1>(),          scalar_row<AmbientLED::b1>(),
      scalar_row<AmbientLED::res1>(),        scalar_row<AmbientLED::r2>(),
      scalar_row<AmbientLED::g2>(),          scalar_row<AmbientLED::b2>(),
      scalar_row<AmbientLED::res2>(),        scalar_row<ColorTable::number_of_colors>(),
      scalar_row<ColorTable::reserve0>(),    scalar_row<QuvoColorData::r>(),
      scalar_row<QuvoColorData::g>(),        scalar_row<QuvoColorData::b>(),
  };
  for (const test::ScalarRow& row : rows) test::expect_field_rule(row);
}

// Each field's id and bytes as the records lay them out, called through the bridge.
TEST(LightRecords, FieldLayoutsAndIds) {
  using wire::Obj;
  // Each row is call id, name, offset and size in bytes. The last plain field here ends at byte
  // 16, which is where the function slots begin.
  test::expect_field_layout<LEDInfo>(Obj::LEDInfo, {{353, "LedInfo_valid", 0, 1},
                                                    {344, "LedInfo_led_class", 1, 1},
                                                    {351, "LedInfo_reserve0", 2, 2},
                                                    {347, "LedInfo_led_site_x", 4, 2},
                                                    {348, "LedInfo_led_site_y", 6, 2},
                                                    {349, "LedInfo_led_width", 8, 2},
                                                    {346, "LedInfo_led_height", 10, 2},
                                                    {342, "LedInfo_fillet_angle", 12, 2},
                                                    {352, "LedInfo_reserve1", 14, 2}});
  // The rows start at byte 1 because byte 0 is shared by three bit fields, which have no byte
  // range of their own to list.
  test::expect_field_layout<LedData>(Obj::LedData, {{309, "LedData_event", 1, 1},
                                                    {313, "LedData_lighting_time", 2, 1},
                                                    {308, "LedData_dark_time", 3, 1},
                                                    {314, "LedData_r", 4, 1},
                                                    {310, "LedData_g", 5, 1},
                                                    {304, "LedData_b", 6, 1},
                                                    {307, "LedData_color_table_number", 7, 1}});
  test::expect_field_layout<LedEffect>(Obj::LedEffect, {{331, "LedEffect_r", 0, 1},
                                                        {325, "LedEffect_g", 1, 1},
                                                        {318, "LedEffect_b", 2, 1},
                                                        {336, "LedEffect_sw", 3, 1},
                                                        {327, "LedEffect_mode", 4, 1},
                                                        {335, "LedEffect_sub_mode", 5, 1},
                                                        {334, "LedEffect_speed", 6, 1},
                                                        {319, "LedEffect_brightness", 7, 1}});
  // `res2` is the one field here wider than a byte: it covers bytes 16 to 19, so the flag map
  // starts at 20.
  test::expect_field_layout<AmbientLED>(Obj::AmbientLED, {{28, "AmbientLed_brightness", 0, 1},
                                                          {48, "AmbientLed_speed", 1, 1},
                                                          {38, "AmbientLed_led_count", 2, 1},
                                                          {47, "AmbientLed_reserve", 3, 1},
                                                          {40, "AmbientLed_mode", 4, 1},
                                                          {42, "AmbientLed_r", 5, 1},
                                                          {34, "AmbientLed_g", 6, 1},
                                                          {25, "AmbientLed_b", 7, 1},
                                                          {49, "AmbientLed_sub_mode", 8, 1},
                                                          {43, "AmbientLed_r1", 9, 1},
                                                          {35, "AmbientLed_g1", 10, 1},
                                                          {26, "AmbientLed_b1", 11, 1},
                                                          {45, "AmbientLed_res1", 12, 1},
                                                          {44, "AmbientLed_r2", 13, 1},
                                                          {36, "AmbientLed_g2", 14, 1},
                                                          {27, "AmbientLed_b2", 15, 1},
                                                          {46, "AmbientLed_res2", 16, 4}});
  // A header of two bytes; the colours follow from byte 2, three bytes each, as the
  // `QuvoColorData` rows show.
  test::expect_field_layout<ColorTable>(Obj::ColorTable, {{119, "ColorTable_number_of_colors", 0, 1},
                                                          {120, "ColorTable_reserve0", 1, 1}});
  test::expect_field_layout<QuvoColorData>(Obj::QuvoColorData, {{435, "QuvoColorData_r", 0, 1},
                                                                {434, "QuvoColorData_g", 1, 1},
                                                                {433, "QuvoColorData_b", 2, 1}});
  // These calls do not stand for one plain field at a fixed place, so only the pairing of id and
  // name is checked. A renumbered id would otherwise reach a different function.
  test::expect_names({{338, "LedInfo_auto_accessor_get_bytes"}, {339, "LedInfo_auto_accessor_set_bytes"},
                      {340, "LedInfo_deep_clone"}, {341, "LedInfo_empty"}, {343, "LedInfo_into_vec"},
                      {345, "LedInfo_led_fn"}, {350, "LedInfo_new"},
                      {302, "LedData_auto_accessor_get_bytes"}, {303, "LedData_auto_accessor_set_bytes"},
                      {305, "LedData_color"}, {306, "LedData_color_mode"}, {311, "LedData_led_color_speed"},
                      {312, "LedData_led_mode"}, {315, "LedData_speed"},
                      {316, "LedEffect_auto_accessor_get_bytes"}, {317, "LedEffect_auto_accessor_set_bytes"},
                      {320, "LedEffect_capslock_color"}, {321, "LedEffect_color"}, {322, "LedEffect_deep_clone"},
                      {323, "LedEffect_empty"}, {324, "LedEffect_fn_diff_color"}, {326, "LedEffect_into_vec"},
                      {328, "LedEffect_new"}, {329, "LedEffect_numlock_color"}, {330, "LedEffect_profile_color"},
                      {332, "LedEffect_scrolllock_color"}, {333, "LedEffect_socd_color"}, {337, "LedEffect_tap_color"},
                      {23, "AmbientLed_auto_accessor_get_bytes"}, {24, "AmbientLed_auto_accessor_set_bytes"},
                      {29, "AmbientLed_color"}, {30, "AmbientLed_color1"}, {31, "AmbientLed_color2"},
                      {32, "AmbientLed_deep_clone"}, {33, "AmbientLed_empty"}, {37, "AmbientLed_into_vec"},
                      {39, "AmbientLed_led_map"}, {41, "AmbientLed_new"},
                      {112, "ColorTable_auto_accessor_get_bytes"}, {113, "ColorTable_auto_accessor_set_bytes"},
                      {114, "ColorTable_data"}, {115, "ColorTable_deep_clone"}, {116, "ColorTable_empty"},
                      {117, "ColorTable_into_vec"}, {118, "ColorTable_new"},
                      {431, "QuvoColorData_auto_accessor_get_bytes"}, {432, "QuvoColorData_auto_accessor_set_bytes"}});

  // The colour words of the effect: four bytes each at 24 to 44, the bridge value 0xXXRRGGBB
  // stored red, green, blue, fourth byte.
  const struct {
    std::int32_t id;
    std::size_t at;
  } words[] = {{329, 24}, {320, 28}, {332, 32}, {333, 36}, {324, 40}, {337, 44}};
  for (const auto& w : words) {
    SCOPED_TRACE(w.id);
    // A fresh zeroed buffer for each word lets the comparison of all 48 bytes prove that a write
    // touches its own four bytes and no others.
    const RwBytes buffer = bytes_of(ByteVec(48, 0));
    const std::uint64_t h = test::enter(Obj::LedEffect, LedEffect(buffer));
    test::Args set;
    // The `u8(1)` says that a value follows, and the value travels lowest byte first. In the
    // reply, 0 means the call succeeded and 1 that a value is present, then come 33 22 11 80. The
    // buffer holds 11 22 33 80, so the reply is not simply a copy of the stored bytes.
    test::lend(set, Obj::LedEffect, h).u8(1).u32(0x80112233);
    EXPECT_EQ(test::call_sync(w.id, set), (test::Bytes{0, 1, 0x33, 0x22, 0x11, 0x80}));
    ByteVec expected(48, 0);
    expected[w.at] = 0x11;
    expected[w.at + 1] = 0x22;
    expected[w.at + 2] = 0x33;
    expected[w.at + 3] = 0x80;
    EXPECT_EQ(whole_buffer(buffer), expected);
    test::Args get;
    // `u8(0)` means no value is given, which turns the same call id into a read.
    test::lend(get, Obj::LedEffect, h).u8(0);
    EXPECT_EQ(test::call_sync(w.id, get), (test::Bytes{0, 1, 0x33, 0x22, 0x11, 0x80}));
  }
}

TEST(LedDataRecord, BitFieldsShareThePackedByte) {
  // 0xA7 is 10 10 0111 in bits: the low four give mode 7, the next two colour mode 2, the top two
  // speed 2. The triple lists them in that same order, from the low bits up.
  const LedData led(bytes_of({0xA7, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(LedData::led_mode(led), 7);
  EXPECT_EQ(LedData::color_mode(led), 2);
  EXPECT_EQ(LedData::speed(led), 2);
  EXPECT_EQ(LedData::led_color_speed(led, std::nullopt), Triple(7, 2, 2));

  struct Case {
    const char* name;
    // A common function pointer type lets the table hold the three setters; the lambdas capture
    // nothing, so they convert to it.
    std::optional<std::uint8_t> (*write)(const LedData&, std::uint8_t);
    std::uint8_t value;
    std::uint8_t stored;
  };
  // The values are too wide for their fields, to show that the excess is cut off and does not
  // spill into the neighbours. 20 keeps its low four bits, 4, giving 0xA4; 5 keeps two bits, 1,
  // giving 0x97; 7 keeps two bits, 3, giving 0xE7.
  const Case cases[] = {
      {"led_mode", [](const LedData& d, std::uint8_t v) { return LedData::led_mode(d, v); }, 20, 0xA4},
      {"color_mode", [](const LedData& d, std::uint8_t v) { return LedData::color_mode(d, v); }, 5, 0x97},
      {"speed", [](const LedData& d, std::uint8_t v) { return LedData::speed(d, v); }, 7, 0xE7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since the three fields share one byte and an earlier write would
    // change the expected result.
    const LedData fresh(bytes_of({0xA7, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c.write(fresh, c.value), c.value);  // the given value, not the stored bits
    EXPECT_EQ(fresh.bytes().read_u8(0), c.stored);
  }

  EXPECT_EQ(LedData::led_color_speed(led, Triple(3, 1, 3)), Triple(3, 1, 3));
  // Mode 3, colour mode 1 and speed 3 pack as 11 01 0011, which is 0xD3.
  EXPECT_EQ(led.bytes().read_u8(0), 0xD3);
}

TEST(LedDataRecord, ViewPastItsBufferFailsBitFieldsAndAnswersGivenTriples) {
  const RwBytes buffer = bytes_of({1, 2, 3, 4});
  // The view claims 8 bytes from offset 4, but the buffer ends at 4, so not even its first byte
  // exists.
  const LedData led(RwBytes(buffer.shared(), 4, 8));
  // The unary plus turns each lambda into a plain function pointer; without it the three would
  // have different types and could not share one list.
  for (auto call : {+[](const LedData& d) { (void)LedData::led_mode(d); },
                    +[](const LedData& d) { (void)LedData::color_mode(d, 1); },
                    +[](const LedData& d) { (void)LedData::speed(d); }}) {
    // Caught by hand because the text matters too: reads and writes of the single bit fields fail
    // with the same message, whichever field was asked for.
    try {
      call(led);
      ADD_FAILURE() << "no failure";
    } catch (const FatalError& e) {
      EXPECT_STREQ(e.what(), "led_color_speed not found in LedData");
    }
  }
  // Plain fields and triples do not throw here. A read is absent, and a write answers the triple
  // it was given even though nothing is stored, so the answer alone is no proof of a write.
  EXPECT_EQ(LedData::event(led), std::nullopt);
  EXPECT_EQ(LedData::led_color_speed(led, std::nullopt), std::nullopt);
  EXPECT_EQ(LedData::led_color_speed(led, Triple(1, 1, 1)), Triple(1, 1, 1));
  EXPECT_EQ(LedData::color(led, Triple(9, 9, 9)), Triple(9, 9, 9));
  EXPECT_EQ(whole_buffer(buffer), (ByteVec{1, 2, 3, 4}));
}

TEST(LedDataRecord, ColourTripleIsWrittenWholeOrNotAtAll) {
  const LedData led(bytes_of(ByteVec(8, 0)));
  EXPECT_EQ(LedData::color(led, Triple(255, 128, 0)), Triple(255, 128, 0));
  EXPECT_EQ(LedData::r(led), 255);
  EXPECT_EQ(LedData::g(led), 128);
  EXPECT_EQ(LedData::b(led), 0);
  EXPECT_EQ(LedData::color(led, std::nullopt), Triple(255, 128, 0));

  // The buffer ends after byte 5: the answer is still the given triple, but no byte is stored.
  const LedData cut(bytes_of({0, 0, 0, 0, 7, 7}));
  EXPECT_EQ(LedData::color(cut, Triple(1, 2, 3)), Triple(1, 2, 3));
  EXPECT_EQ(whole_buffer(cut.bytes()), (ByteVec{0, 0, 0, 0, 7, 7}));
  // A triple is read only if its three bytes are there. Green at byte 5 can still be read alone,
  // while blue at byte 6 is absent.
  EXPECT_EQ(LedData::color(cut, std::nullopt), std::nullopt);
  EXPECT_EQ(LedData::g(cut), 7);
  EXPECT_EQ(LedData::b(cut), std::nullopt);
}

TEST(LedInfoRecord, FunctionSlotsFollowTheViewLength) {
  const struct {
    std::uint64_t view_len;
    // The slot count is the view length less the 16 header bytes, divided by 8 and rounded down:
    // 45 bytes leave 29, hence 3 slots. A view shorter than the header gives 0 and must not wrap
    // around.
    std::size_t slots;
  } cases[] = {{0, 0}, {16, 0}, {23, 0}, {24, 1}, {16 + 8 * 3 + 5, 3}};
  test::CapturedLog log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view_len);
    const LEDInfo info(RwBytes(bytes_of(ByteVec(64, 0)).shared(), 0, c.view_len));
    EXPECT_EQ(LEDInfo::led_fn(info).size(), c.slots);
  }
  // Leftover bytes that do not fill a slot are passed over without a log line; only a slot that
  // runs past the buffer is logged.
  EXPECT_TRUE(log.lines().empty());

  // A view of 40 bytes over a 30-byte buffer: the second slot would pass the buffer's end.
  const LEDInfo cut(RwBytes(bytes_of(ByteVec(30, 0)).shared(), 0, 40));
  const std::vector<LedData> fns = LEDInfo::led_fn(cut);
  // The view length alone would allow three slots, at 16, 24 and 32. The list ends at the first
  // one that does not fit, which is why there is one log line and not two.
  ASSERT_EQ(fns.size(), 1u);
  EXPECT_EQ(fns[0].bytes().offset(), 16u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Index out of bounds for bytes: 24 + 8 > 30"});
}

TEST(LedInfoRecord, SlotViewsShareTheLedBytes) {
  const LEDInfo info(bytes_of(ByteVec(16 + 8 * 2, 0)));
  std::vector<LedData> fns = LEDInfo::led_fn(info);
  ASSERT_EQ(fns.size(), 2u);
  // Red is byte 4 of a slot, so in the second slot it lies at 16 + 8 + 4 = 28 of the whole record.
  // The write shows both there and through a newly made list of slots.
  EXPECT_EQ(LedData::r(fns[1], 0x42), 0x42);
  EXPECT_EQ(record::Common<LEDInfo>::into_vec(info)[16 + 8 + 4], 0x42);
  EXPECT_EQ(LedData::r(LEDInfo::led_fn(info)[1]), 0x42);

  // A copy shares nothing with the views made before it.
  const LEDInfo copy = record::Common<LEDInfo>::deep_clone(info);
  // Writing 1 into the copy must leave 0x42 in the original, which a copy still sharing the buffer
  // would fail.
  EXPECT_EQ(LedData::r(LEDInfo::led_fn(copy)[1], 1), 1);
  EXPECT_EQ(LedData::r(fns[1]), 0x42);
}

TEST(LedEffectRecord, ColourWordsExchangeRedAndBlue) {
  const LedEffect effect(bytes_of(ByteVec(48, 0)));
  const struct {
    const char* name;
    // Profile colours start at byte 8 with four bytes each, so index 3 lies at 8 + 4 * 3 = 20,
    // directly before `numlock_color` at 24.
    std::uint64_t offset;
    std::optional<std::uint32_t> (*call)(const LedEffect&, std::optional<std::uint32_t>);
  } words[] = {
      {"profile_color 0", 8, [](const LedEffect& e, std::optional<std::uint32_t> v) { return LedEffect::profile_color(e, 0, v); }},
      {"profile_color 3", 20, [](const LedEffect& e, std::optional<std::uint32_t> v) { return LedEffect::profile_color(e, 3, v); }},
      {"numlock_color", 24, [](const LedEffect& e, std::optional<std::uint32_t> v) { return LedEffect::numlock_color(e, v); }},
      {"capslock_color", 28, [](const LedEffect& e, std::optional<std::uint32_t> v) { return LedEffect::capslock_color(e, v); }},
      {"scrolllock_color", 32, [](const LedEffect& e, std::optional<std::uint32_t> v) { return LedEffect::scrolllock_color(e, v); }},
      {"socd_color", 36, [](const LedEffect& e, std::optional<std::uint32_t> v) { return LedEffect::socd_color(e, v); }},
      {"fn_diff_color", 40, [](const LedEffect& e, std::optional<std::uint32_t> v) { return LedEffect::fn_diff_color(e, v); }},
      {"tap_color", 44, [](const LedEffect& e, std::optional<std::uint32_t> v) { return LedEffect::tap_color(e, v); }},
  };
  for (const auto& w : words) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(w.call(effect, 0x80112233u), 0x80112233u);
    // Stored lowest byte first, 0x80112233 would read 33 22 11 80. Red and blue change places on
    // the way in and again on the way out, so the caller gets its own value back.
    EXPECT_EQ(effect.bytes().vec(w.offset, 4), (ByteVec{0x11, 0x22, 0x33, 0x80}));
    EXPECT_EQ(w.call(effect, std::nullopt), 0x80112233u);
  }

  // Over 47 bytes the last word does not fit: a set answers the given value and writes nothing.
  const LedEffect cut(bytes_of(ByteVec(47, 0)));
  EXPECT_EQ(LedEffect::tap_color(cut, std::nullopt), std::nullopt);
  EXPECT_EQ(LedEffect::tap_color(cut, 0x00AABBCCu), 0x00AABBCCu);
  EXPECT_EQ(whole_buffer(cut.bytes()), ByteVec(47, 0));
  // The word at 40 to 43 still fits in 47 bytes and is written as usual: a short buffer costs only
  // the words that pass its end.
  EXPECT_EQ(LedEffect::fn_diff_color(cut, 0x00AABBCCu), 0x00AABBCCu);
  EXPECT_EQ(cut.bytes().vec(40, 4), (ByteVec{0xAA, 0xBB, 0xCC, 0x00}));

  // Valid profile indexes are 0 to 3. Index 4 would work out to byte 24, the `numlock_color` word,
  // so it is refused. A refused set answers nothing, unlike a word that does not fit, which
  // answers the given value.
  for (std::uint8_t index : {4, 255}) {
    EXPECT_EQ(LedEffect::profile_color(effect, index, std::nullopt), std::nullopt);
    EXPECT_EQ(LedEffect::profile_color(effect, index, 0x01020304u), std::nullopt);
  }
  // Bytes 0 to 7 belong to the plain fields, and none of the colour writes above may reach them.
  EXPECT_EQ(effect.bytes().vec(0, 8), ByteVec(8, 0));
}

TEST(LedEffectRecord, EffectColourWritesThreeBytesAndReadsFFOnTop) {
  const LedEffect effect(bytes_of({0, 0, 0, 0x01, 0}));
  // The top byte 0x12 is answered but not stored: byte 3 is `sw` and keeps its 0x01. A later read
  // puts FF on top, so it need not equal the value that was set.
  EXPECT_EQ(LedEffect::color(effect, 0x12345678u), 0x12345678u);
  EXPECT_EQ(whole_buffer(effect.bytes()), (ByteVec{0x34, 0x56, 0x78, 0x01, 0}));
  EXPECT_EQ(LedEffect::color(effect, std::nullopt), 0xFF345678u);
  // Green set alone changes the middle byte of the combined colour, since both accessors work on
  // the same bytes.
  EXPECT_EQ(LedEffect::g(effect, 0x99), 0x99);
  EXPECT_EQ(LedEffect::color(effect, std::nullopt), 0xFF349978u);

  // Three bytes: the colour fits but its read needs `sw` too.
  const LedEffect three(bytes_of({0, 0, 0}));
  EXPECT_EQ(LedEffect::color(three, 0x00AABBCCu), 0x00AABBCCu);
  EXPECT_EQ(whole_buffer(three.bytes()), (ByteVec{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(LedEffect::color(three, std::nullopt), std::nullopt);

  // Two bytes: the colour does not fit and no byte of it is stored.
  const LedEffect two(bytes_of({5, 6}));
  EXPECT_EQ(LedEffect::color(two, 0x00AABBCCu), 0x00AABBCCu);
  EXPECT_EQ(whole_buffer(two.bytes()), (ByteVec{5, 6}));
}

// Flag i is bit i % 8, lowest first, of byte 20 + i / 8. So 0x01 in byte 20 is flag 0, and 0x80 in
// byte 35 is flag 15 * 8 + 7 = 127.
TEST(AmbientLedRecord, MapFlagsAreBitsOfBytes20To35) {
  ByteVec raw(36, 0);
  raw[20] = 0x01;
  raw[35] = 0x80;
  const AmbientLED led(bytes_of(raw));
  const std::optional<std::vector<bool>> map = AmbientLED::led_map(led, std::nullopt);
  ASSERT_TRUE(map);
  ASSERT_EQ(map->size(), 128u);
  for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ((*map)[i], i == 0 || i == 127) << i;

  // Writing back the map just read must leave the 36 bytes as they were, which shows that packing
  // and unpacking use the same bit order.
  EXPECT_EQ(AmbientLED::led_map(led, map), map);
  EXPECT_EQ(whole_buffer(led.bytes()), raw);
  std::vector<bool> third(128, false);
  // Flag 26 falls into byte 20 + 3 = 23 as bit 2, hence 0x04.
  third[8 * 3 + 2] = true;
  EXPECT_EQ(AmbientLED::led_map(led, third), third);
  EXPECT_EQ(led.bytes().read_u8(23), 0x04);

  test::CapturedLog log;
  // A map must have exactly 128 flags. Other lengths, the empty one included, are refused with no
  // answer and no log line, and the map stored before stays in place.
  for (std::size_t n : {127u, 129u, 0u}) {
    EXPECT_EQ(AmbientLED::led_map(led, std::vector<bool>(n, true)), std::nullopt) << n;
  }
  EXPECT_EQ(AmbientLED::led_map(led, std::nullopt), third);
  EXPECT_TRUE(log.lines().empty());

  const AmbientLED cut(bytes_of(ByteVec(35, 0)));
  EXPECT_EQ(AmbientLED::led_map(cut, std::nullopt), std::nullopt);
  // A map that does not fit answers nothing even when set, unlike the colours, which answer the
  // given value. The read and the write log one line each, hence two equal lines.
  EXPECT_EQ(AmbientLED::led_map(cut, std::vector<bool>(128, true)), std::nullopt);
  EXPECT_EQ(whole_buffer(cut.bytes()), ByteVec(35, 0));
  EXPECT_EQ(log.lines(), std::vector<std::string>(2, "Index out of bounds for bytes: 20 + 16 > 35"));
  // Fields that end before the cut still work: `res2` takes bytes 16 to 19 and `b2` byte 15.
  EXPECT_EQ(AmbientLED::res2(cut), 0u);
  EXPECT_EQ(AmbientLED::b2(cut), 0);
}

TEST(AmbientLedRecord, ColoursAreThreeBytesRedFirst) {
  const AmbientLED led(bytes_of(ByteVec(36, 0)));
  const struct {
    const char* name;
    std::uint64_t base;
    std::optional<std::uint32_t> (*call)(const AmbientLED&, std::optional<std::uint32_t>);
  } colours[] = {
      {"color", 5, [](const AmbientLED& a, std::optional<std::uint32_t> v) { return AmbientLED::color(a, v); }},
      {"color1", 9, [](const AmbientLED& a, std::optional<std::uint32_t> v) { return AmbientLED::color1(a, v); }},
      {"color2", 13, [](const AmbientLED& a, std::optional<std::uint32_t> v) { return AmbientLED::color2(a, v); }},
  };
  for (const auto& c : colours) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(led, 0xFF112233u), 0xFF112233u);
    // The fourth byte compared belongs to the next field, for example `sub_mode` at 8 after
    // `color` at 5. It stays 0 because the FF on top of the value is not stored.
    EXPECT_EQ(led.bytes().vec(c.base, 4), (ByteVec{0x11, 0x22, 0x33, 0}));
    // The top byte reads as 0 here, where the colour of `LedEffect` reads as FF.
    EXPECT_EQ(c.call(led, std::nullopt), 0x112233u);
  }

  // The buffer ends after byte 6: absent to read, and a write stores none of the three bytes.
  const AmbientLED cut(bytes_of({0, 0, 0, 0, 0, 0x12, 0x34}));
  EXPECT_EQ(AmbientLED::color(cut, std::nullopt), std::nullopt);
  EXPECT_EQ(AmbientLED::color(cut, 0x00AABBCCu), 0x00AABBCCu);
  EXPECT_EQ(whole_buffer(cut.bytes()), (ByteVec{0, 0, 0, 0, 0, 0x12, 0x34}));
}

TEST(ColorTableRecord, ColoursFollowTheViewLength) {
  test::CapturedLog log;
  const struct {
    std::uint64_t view_len;
    std::size_t colours;
  } cases[] = {{0, 0}, {4, 0}, {5, 1}, {13, 3}, {14, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view_len);
    const ColorTable table(RwBytes(bytes_of(ByteVec(20, 0)).shared(), 0, c.view_len));
    EXPECT_EQ(ColorTable::data(table).size(), c.colours);
  }
  EXPECT_TRUE(ColorTable::data(record::Common<ColorTable>::empty()).empty());
  EXPECT_TRUE(log.lines().empty());

  const ColorTable table(bytes_of(ByteVec(14, 0)));
  // The count field is set to 10 on purpose: the list still has 4 colours, because its size comes
  // from the view length and not from this field.
  EXPECT_EQ(ColorTable::number_of_colors(table, 10), 10);
  std::vector<QuvoColorData> colours = ColorTable::data(table);
  ASSERT_EQ(colours.size(), 4u);
  EXPECT_EQ(QuvoColorData::g(colours[2], 255), 255);
  // Green of colour 2 lies at 2 + 3 * 2 + 1 = 9.
  EXPECT_EQ(record::Common<ColorTable>::into_vec(table)[9], 255);

  const ColorTable copy = record::Common<ColorTable>::deep_clone(table);
  EXPECT_EQ(QuvoColorData::g(ColorTable::data(copy)[2], 1), 1);
  EXPECT_EQ(QuvoColorData::g(colours[2]), 255);
}

TEST(LightRecordsBridge, PackedByteThroughThePooledCallAndBitFieldFailure) {
  test::FakeHost::instance();
  const RwBytes buffer = bytes_of({0xA7, 0, 0, 0, 0, 0, 0, 0});
  const std::uint64_t led = test::enter(wire::Obj::LedData, LedData(buffer));
  test::Args write;
  // A leading 1 announces the triple, then come mode 3, colour mode 1 and speed 3, one byte each.
  // Packed they are 0xD3, as in the direct test above.
  test::lend(write, wire::Obj::LedData, led).u8(1).u8(3).u8(1).u8(3);
  EXPECT_EQ(test::call_posted(311, write), (test::Bytes{0, 1, 3, 1, 3}));
  EXPECT_EQ(buffer.read_u8(0), 0xD3);
  test::Args read;
  test::lend(read, wire::Obj::LedData, led).u8(0);
  EXPECT_EQ(test::call_posted(311, read), (test::Bytes{0, 1, 3, 1, 3}));

  // A bit field past the buffer's end fails the call with its text; the record stays usable.
  const std::uint64_t past = test::enter(wire::Obj::LedData, LedData(RwBytes(buffer.shared(), 8, 8)));
  test::Args mode;
  test::lend(mode, wire::Obj::LedData, past).u8(0);
  const std::string text = "led_color_speed not found in LedData";
  // A failed call replies with 3, then the length of the text as four bytes, lowest first, then
  // the text itself. The text has 36 characters, so one length byte is enough and the other three
  // are 0.
  test::Bytes failed{3, static_cast<std::uint8_t>(text.size()), 0, 0, 0};
  failed.insert(failed.end(), text.begin(), text.end());
  EXPECT_EQ(test::call_sync(312, mode), failed);
  test::Args event;
  test::lend(event, wire::Obj::LedData, past).u8(0);
  // The reply 0, 0 is a success without a value: a plain field past the end is merely absent, and
  // the handle still works after the failed call.
  EXPECT_EQ(test::call_sync(309, event), (test::Bytes{0, 0}));
}

}  // namespace
}  // namespace quvo::device
