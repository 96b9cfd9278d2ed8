// The information records and the recorded input event, called by id through the library's
// exports as the application calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "api/input_recorder/input_event.h"
#include "api/quvo_device/structures/advanced_system_config.h"
#include "api/quvo_device/structures/device_info.h"
#include "api/quvo_device/structures/optional_bytes.h"
#include "api/quvo_device/structures/rf_config.h"
#include "api/quvo_device/structures/system_info.h"
#include "quvo/rows/records_info.h"
#include "record_calls.h"

namespace quvo::test {
namespace {

using device::AdvancedSystemConfig;
using device::DeviceInfo;
using device::OptionalBytes;
using device::RFConfig;
using device::SystemInfo;
using input::InputEvent;
using input::InputEventType;

// The table is expanded from the library's own row macros, so a field row added to one of these
// five lists is tested here with no edit to this file. The macros stand side by side without
// commas, which means the row macro has to supply its own.
constexpr RowCase kRows[] = {
    QUVO_ADVANCED_SYSTEM_CONFIG_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_DEVICE_INFO_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_OPTIONAL_BYTES_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_RF_CONFIG_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_SYSTEM_INFO_FIELDS(QUVO_TEST_ROW_CASE)
};

// Each row carries its own check function next to the name, id and type it is given, so the loop
// needs to know nothing about the record classes.
TEST(InfoRecordRows, EveryFieldRowAnswersThroughTheBridge) {
  for (const RowCase& row : kRows) row.check(row.name, row.id, row.type);
}

// Puts a new record over its own fresh buffer into the pool and returns the handle that the calls
// borrow. T has to be the class that type stands for: nothing in this signature ties the two
// together, so a wrong pair would still compile.
template <class T>
std::uint64_t record(Obj type, ByteVec bytes) {
  return enter(type, T(RwBytes::from_vec(std::move(bytes))));
}

// Reads the record straight from the pool and not through a bridge call. Replies to writes echo
// the argument, so only this second look shows what was really stored.
template <class T>
ByteVec bytes_of(Obj type, std::uint64_t h) {
  return whole_buffer(value_of<T>(type, h).bytes());
}

// ---- Layouts: each field's id and bytes as the records lay them out ----------------------------

TEST(InfoRecordLayouts, OptionalSettings) {
  // A row is the id, the export name, the byte offset and the width. Rows follow the offsets while
  // ids follow the alphabet of the names, so neighbouring fields can have distant ids. The widths
  // add up without a gap to 38 bytes, the size used for the full record below.
  expect_field_layout<OptionalBytes>(
      Obj::OptionalBytes,
      {{363, "OptionalBytes_display_width", 0, 2},
       {361, "OptionalBytes_display_height", 2, 2},
       {357, "OptionalBytes_dev_feature_selection_0", 4, 1},
       {358, "OptionalBytes_dev_feature_selection_0_selectable", 5, 1},
       {366, "OptionalBytes_enc_channel", 6, 1},
       {367, "OptionalBytes_enc_channel_selectable", 7, 1},
       {377, "OptionalBytes_key_release_delay", 8, 1},
       {378, "OptionalBytes_key_release_delay_range", 9, 1},
       {383, "OptionalBytes_lcd_timeout", 10, 1},
       {384, "OptionalBytes_lcd_timeout_range", 11, 1},
       {368, "OptionalBytes_hid_feature_selection_0", 12, 1},
       {369, "OptionalBytes_hid_feature_selection_0_selectable", 13, 1},
       {370, "OptionalBytes_hid_feature_selection_1", 14, 1},
       {371, "OptionalBytes_hid_feature_selection_1_selectable", 15, 1},
       {381, "OptionalBytes_keyboard_layout", 16, 1},
       {382, "OptionalBytes_keyboard_layout_select_range", 17, 1},
       {379, "OptionalBytes_keyboard_language", 18, 1},
       {380, "OptionalBytes_keyboard_language_select_range", 19, 1},
       {359, "OptionalBytes_dev_feature_selection_1", 20, 1},
       {360, "OptionalBytes_dev_feature_selection_1_selectable", 21, 1},
       {390, "OptionalBytes_usb_speed", 22, 1},
       {391, "OptionalBytes_usb_speed_select_range", 23, 1},
       {375, "OptionalBytes_key_press_delay", 24, 2},
       {376, "OptionalBytes_key_press_delay_range", 26, 2},
       {364, "OptionalBytes_display_width_negative", 28, 2},
       {362, "OptionalBytes_display_height_negative", 30, 2},
       {372, "OptionalBytes_hk_multisampling", 32, 1},
       {373, "OptionalBytes_hk_multisampling_select_range", 33, 1},
       {385, "OptionalBytes_led_dimming_time", 34, 1},
       {386, "OptionalBytes_led_dimming_time_range", 35, 1},
       {387, "OptionalBytes_led_turn_off_time", 36, 1},
       {388, "OptionalBytes_led_turn_off_time_range", 37, 1}});
  // These six are the exports that are not fixed-width fields. With the 32 rows above they account
  // for the whole run of ids from 354 to 391, so an id that slips by one shows up in one of the
  // two lists.
  expect_names({{354, "OptionalBytes_auto_accessor_get_bytes"}, {355, "OptionalBytes_auto_accessor_set_bytes"},
                {356, "OptionalBytes_deep_clone"}, {365, "OptionalBytes_empty"}, {374, "OptionalBytes_into_vec"},
                {389, "OptionalBytes_new"}});

  // A 24-byte record: usb_speed_select_range (byte 23) is the last field it holds; over 27 bytes
  // key_press_delay is whole and key_press_delay_range is not. A u16 comes back unsigned.
  const std::uint64_t h24 = record<OptionalBytes>(Obj::OptionalBytes, iota_bytes(24));
  // The single zero after the handle is the flag for no new value, which makes the call a read.
  Args last;
  lend(last, Obj::OptionalBytes, h24).u8(0);
  // Status 0, presence flag 1, then the value. In an iota buffer byte n holds n, so the 23 also
  // proves which offset was read.
  EXPECT_EQ(call_sync(391, last), (Bytes{0, 1, 23}));
  Args delay;
  // Flag 1 announces a value, which makes this a write of 7 to bytes 24 and 25, both past the end.
  // The answer is status 0 and flag 0: absent is a normal result and not a failure.
  lend(delay, Obj::OptionalBytes, h24).u8(1).u16(7);
  EXPECT_EQ(call_sync(375, delay), (Bytes{0, 0}));
  // The refused write must neither grow the buffer nor change a byte of it.
  EXPECT_EQ(bytes_of<OptionalBytes>(Obj::OptionalBytes, h24), iota_bytes(24));
  const std::uint64_t h27 = record<OptionalBytes>(Obj::OptionalBytes, iota_bytes(27));
  Args whole, cut;
  lend(whole, Obj::OptionalBytes, h27).u8(0);
  lend(cut, Obj::OptionalBytes, h27).u8(0);
  EXPECT_EQ(call_sync(375, whole), (Bytes{0, 1, 24, 25}));
  // The range field needs bytes 26 and 27, and a 27-byte buffer ends after 26. Half a field counts
  // as absent.
  EXPECT_EQ(call_sync(376, cut), (Bytes{0, 0}));
  const std::uint64_t h38 = record<OptionalBytes>(Obj::OptionalBytes, ByteVec(38, 0));
  Args negative;
  // 40000 is 0x9C40, above the largest signed 16-bit value of 32767, and travels low byte first as
  // 0x40, 0x9C.
  lend(negative, Obj::OptionalBytes, h38).u8(1).u16(40000);
  EXPECT_EQ(call_sync(364, negative), (Bytes{0, 1, 0x40, 0x9C}));
}

TEST(InfoRecordLayouts, SystemInformation) {
  // Byte 5 has no row because it holds two half-byte values, reached through ids 477 and 478. The
  // four-byte fields from 18 to 38 sit two bytes off a four-byte boundary, so an ordinary aligned
  // struct laid over the buffer would not match these offsets. The record ends at byte 42.
  expect_field_layout<SystemInfo>(Obj::SystemInfo, {{488, "SystemInfo_lcd_width", 0, 2},
                                                    {486, "SystemInfo_lcd_height", 2, 2},
                                                    {487, "SystemInfo_lcd_refres_rate", 4, 1},
                                                    {493, "SystemInfo_sys_time_ms", 6, 2},
                                                    {494, "SystemInfo_sys_time_s", 8, 4},
                                                    {495, "SystemInfo_vid", 12, 2},
                                                    {492, "SystemInfo_pid", 14, 2},
                                                    {480, "SystemInfo_cpu_load_1m", 16, 1},
                                                    {481, "SystemInfo_cpu_load_5m", 17, 1},
                                                    {479, "SystemInfo_cpu_freq", 18, 4},
                                                    {484, "SystemInfo_hclk_freq", 22, 4},
                                                    {490, "SystemInfo_pclk1_freq", 26, 4},
                                                    {491, "SystemInfo_pclk2_freq", 30, 4},
                                                    {473, "SystemInfo_adc0_freq", 34, 4},
                                                    {474, "SystemInfo_adc1_freq", 38, 4}});
  // The two cfg exports are checked by name only here; their behaviour differs from a plain field
  // and has its own tests below.
  expect_names({{475, "SystemInfo_auto_accessor_get_bytes"}, {476, "SystemInfo_auto_accessor_set_bytes"},
                {477, "SystemInfo_cfg_range"}, {478, "SystemInfo_cfg_selection"}, {482, "SystemInfo_deep_clone"},
                {483, "SystemInfo_empty"}, {485, "SystemInfo_into_vec"}, {489, "SystemInfo_new"}});

  // 3600 seconds at 8 to 11; a buffer ending right after byte 5 still holds the refresh rate.
  const std::uint64_t h = record<SystemInfo>(Obj::SystemInfo, ByteVec(42, 0));
  Args time;
  lend(time, Obj::SystemInfo, h).u8(1).u32(3600);
  // 3600 is 0x0E10, so the reply carries 0x10, 0x0E and two zero bytes.
  EXPECT_EQ(call_sync(494, time), (Bytes{0, 1, 0x10, 0x0E, 0, 0}));
  // The reply above only repeats the argument. Cutting bytes 8 to 11 out of the stored record
  // proves the write landed there in the same byte order.
  const ByteVec after = bytes_of<SystemInfo>(Obj::SystemInfo, h);
  EXPECT_EQ(ByteVec(after.begin() + 8, after.begin() + 12), (ByteVec{0x10, 0x0E, 0x00, 0x00}));
  // Byte 4 is the rate, 60, and byte 5 is 0x21. The millisecond field would need bytes 6 and 7,
  // which are not there.
  const std::uint64_t six = record<SystemInfo>(Obj::SystemInfo, ByteVec{0, 0, 0, 0, 60, 0x21});
  Args rate, ms, range;
  lend(rate, Obj::SystemInfo, six).u8(0);
  lend(ms, Obj::SystemInfo, six).u8(0);
  // This call takes the handle alone, with no flag for a new value, because the range can only be
  // read.
  lend(range, Obj::SystemInfo, six);
  EXPECT_EQ(call_sync(487, rate), (Bytes{0, 1, 60}));
  EXPECT_EQ(call_sync(493, ms), (Bytes{0, 0}));
  // The 2 is the high half of 0x21. It follows the status directly, so it must not be taken for a
  // presence flag.
  EXPECT_EQ(call_sync(477, range), (Bytes{0, 2}));
}

TEST(InfoRecordLayouts, DeviceInformationRadioAndSystemCommand) {
  // The fixed fields fill bytes 0 to 11. The command list that starts at byte 12 has no fixed
  // width, so id 121 can only be checked by name here and is exercised in the DeviceInfo tests.
  expect_field_layout<DeviceInfo>(Obj::DeviceInfo, {{131, "DeviceInfo_model_code", 0, 2},
                                                    {137, "DeviceInfo_ver", 2, 2},
                                                    {134, "DeviceInfo_usb0_ori", 4, 1},
                                                    {133, "DeviceInfo_usb0_offset", 5, 1},
                                                    {136, "DeviceInfo_usb1_ori", 6, 1},
                                                    {135, "DeviceInfo_usb1_offset", 7, 1},
                                                    {124, "DeviceInfo_batt_lv", 8, 1},
                                                    {130, "DeviceInfo_key_fn", 9, 1},
                                                    {126, "DeviceInfo_cpu_load_1s", 10, 1},
                                                    {125, "DeviceInfo_cpu_load_1ms", 11, 1}});
  expect_names({{121, "DeviceInfo_api_list"}, {122, "DeviceInfo_auto_accessor_get_bytes"},
                {123, "DeviceInfo_auto_accessor_set_bytes"}, {127, "DeviceInfo_deep_clone"},
                {128, "DeviceInfo_empty"}, {129, "DeviceInfo_into_vec"}, {132, "DeviceInfo_new"}});

  // After the four-byte address, each setting at an even offset is followed by its range byte, up
  // to byte 15. Swapping such a pair would still give legal widths, so only the exact offsets
  // catch it.
  expect_field_layout<RFConfig>(Obj::RFConfig, {{402, "RfConfig_rf_addr", 0, 4},
                                                {409, "RfConfig_rf_mode", 4, 1},
                                                {410, "RfConfig_rf_mode_select_range", 5, 1},
                                                {403, "RfConfig_rf_ch", 6, 1},
                                                {404, "RfConfig_rf_ch_range", 7, 1},
                                                {405, "RfConfig_rf_gap", 8, 1},
                                                {406, "RfConfig_rf_gap_range", 9, 1},
                                                {413, "RfConfig_rf_time_out", 10, 1},
                                                {414, "RfConfig_rf_time_out_range", 11, 1},
                                                {411, "RfConfig_rf_sleep_time", 12, 1},
                                                {412, "RfConfig_rf_sleep_time_range", 13, 1},
                                                {407, "RfConfig_rf_led_time", 14, 1},
                                                {408, "RfConfig_rf_led_time_range", 15, 1}});
  expect_names({{396, "RfConfig_auto_accessor_get_bytes"}, {397, "RfConfig_auto_accessor_set_bytes"},
                {398, "RfConfig_deep_clone"}, {399, "RfConfig_empty"}, {400, "RfConfig_into_vec"},
                {401, "RfConfig_new"}});

  // The word comes first and takes two bytes. The two sub-command bytes after it are separate
  // fields, and a write to one does not touch the other.
  expect_field_layout<AdvancedSystemConfig>(Obj::AdvancedSystemConfig,
                                            {{16, "AdvancedSystemConfig_data", 0, 2},
                                             {21, "AdvancedSystemConfig_sub_cmd", 2, 1},
                                             {22, "AdvancedSystemConfig_sub_cmd_inv", 3, 1}});
  expect_names({{14, "AdvancedSystemConfig_auto_accessor_get_bytes"},
                {15, "AdvancedSystemConfig_auto_accessor_set_bytes"}, {17, "AdvancedSystemConfig_deep_clone"},
                {18, "AdvancedSystemConfig_empty"}, {19, "AdvancedSystemConfig_into_vec"},
                {20, "AdvancedSystemConfig_new"}});
}

TEST(InfoRecordLayouts, StatusAndInputEventIds) {
  // Only the ids and names are pinned here. Getters and setters list their fields in the same
  // order, so a setter's id is the getter's plus 10 for DeviceStatus (138 and 148) and plus 7 for
  // InputEvent (221 and 228).
  expect_names({{138, "DeviceStatus_auto_accessor_get_cpu_usage"}, {139, "DeviceStatus_auto_accessor_get_fn_layer"},
                {140, "DeviceStatus_auto_accessor_get_hall_key_reload"},
                {141, "DeviceStatus_auto_accessor_get_key_status"}, {142, "DeviceStatus_auto_accessor_get_led"},
                {143, "DeviceStatus_auto_accessor_get_levels"}, {144, "DeviceStatus_auto_accessor_get_levels_index"},
                {145, "DeviceStatus_auto_accessor_get_levels_refreshed"},
                {146, "DeviceStatus_auto_accessor_get_levels_zeros"}, {147, "DeviceStatus_auto_accessor_get_profile"},
                {148, "DeviceStatus_auto_accessor_set_cpu_usage"}, {149, "DeviceStatus_auto_accessor_set_fn_layer"},
                {150, "DeviceStatus_auto_accessor_set_hall_key_reload"},
                {151, "DeviceStatus_auto_accessor_set_key_status"}, {152, "DeviceStatus_auto_accessor_set_led"},
                {153, "DeviceStatus_auto_accessor_set_levels"}, {154, "DeviceStatus_auto_accessor_set_levels_index"},
                {155, "DeviceStatus_auto_accessor_set_levels_refreshed"},
                {156, "DeviceStatus_auto_accessor_set_levels_zeros"}, {157, "DeviceStatus_auto_accessor_set_profile"},
                {221, "InputEvent_auto_accessor_get_event_type"}, {222, "InputEvent_auto_accessor_get_key_code"},
                {223, "InputEvent_auto_accessor_get_mouse_x"}, {224, "InputEvent_auto_accessor_get_mouse_y"},
                {225, "InputEvent_auto_accessor_get_scroll_x"}, {226, "InputEvent_auto_accessor_get_scroll_y"},
                {227, "InputEvent_auto_accessor_get_time_nanosec"}, {228, "InputEvent_auto_accessor_set_event_type"},
                {229, "InputEvent_auto_accessor_set_key_code"}, {230, "InputEvent_auto_accessor_set_mouse_x"},
                {231, "InputEvent_auto_accessor_set_mouse_y"}, {232, "InputEvent_auto_accessor_set_scroll_x"},
                {233, "InputEvent_auto_accessor_set_scroll_y"}, {234, "InputEvent_auto_accessor_set_time_nanosec"}});
}

// ---- SystemInfo: the profile byte ------------------------------------------------------------

TEST(SystemInfoProfile, NibblesOfByteFive) {
  ByteVec bytes(42, 0);
  // The low half, 5, is the selection and the high half, 3, is the range.
  bytes[5] = 0x35;
  const std::uint64_t h = record<SystemInfo>(Obj::SystemInfo, bytes);
  Args read;
  lend(read, Obj::SystemInfo, h).u8(0);
  Reply r = Reply::of(call_sync(478, read));
  ASSERT_TRUE(r.ok());
  // The selection is optional on the wire, so its flag has to be read before the value; the range
  // further down has none.
  EXPECT_TRUE(r.flag());
  EXPECT_EQ(r.scalar<std::uint8_t>(), 5);

  Args range;
  lend(range, Obj::SystemInfo, h);
  r = Reply::of(call_sync(477, range));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.payload, Bytes{3});  // a plain u8, no flag byte

  Args write;
  // 0x1A has bits in both halves. Only the low half, 0xA, may reach the record, or the write would
  // overwrite the range.
  lend(write, Obj::SystemInfo, h).u8(1).u8(0x1A);
  // The answer is the argument as given, 0x1A, and not the part of it that was stored.
  EXPECT_EQ(call_sync(478, write), (Bytes{0, 1, 0x1A}));
  // The old range 3 stays in the high half and the new selection goes into the low half: 0x35
  // becomes 0x3A.
  EXPECT_EQ(bytes_of<SystemInfo>(Obj::SystemInfo, h)[5], 0x3A);
  // A later read gives 0x0A and so differs from the echo of the write.
  EXPECT_EQ(SystemInfo::cfg_selection(value_of<SystemInfo>(Obj::SystemInfo, h)), 0x0A);
  // Zero is a real selection and not a request to read: it clears the low half and leaves 0x30.
  EXPECT_EQ(SystemInfo::cfg_selection(value_of<SystemInfo>(Obj::SystemInfo, h), 0), 0);
  EXPECT_EQ(bytes_of<SystemInfo>(Obj::SystemInfo, h)[5], 0x30);
}

// These two functions fail the call when byte 5 is not there, where an ordinary field would answer
// absent. A caller has to handle the error reply with its text.
TEST(SystemInfoProfile, MissingByteFailsWithItsText) {
  struct Case {
    std::int32_t id;
    bool value_arg;
    const char* text;
  };
  for (const Case c : {Case{478, true, "cfg_selection not found in SystemInfo"},
                       Case{477, false, "cfg_range not found in SystemInfo"}}) {
    SCOPED_TRACE(c.text);
    // Five bytes end just before byte 5, the longest buffer that still lacks the profile byte. The
    // filler 0x77 makes an unwanted write visible.
    const std::uint64_t h = record<SystemInfo>(Obj::SystemInfo, ByteVec(5, 0x77));
    Args a;
    lend(a, Obj::SystemInfo, h);
    // Only the selection takes a flag and a value. Sent to the range call they would be left-over
    // bytes and fail it for another reason.
    if (c.value_arg) a.u8(1).u8(2);
    Reply r = Reply::of(call_sync(c.id, a));
    ASSERT_TRUE(r.panicked());
    EXPECT_EQ(r.text(), c.text);
    // The record stays usable and unchanged; its neighbour field answers absent.
    Args neighbour;
    lend(neighbour, Obj::SystemInfo, h).u8(0);
    // Byte 4 is the last byte of the buffer, so the refresh rate is still present and reads 0x77.
    EXPECT_EQ(call_sync(487, neighbour), (Bytes{0, 1, 0x77}));
    EXPECT_EQ(bytes_of<SystemInfo>(Obj::SystemInfo, h), ByteVec(5, 0x77));
    // The failed call gave its loan back: the pool still counts one holder, neither a leaked extra
    // nor a lost one.
    EXPECT_EQ(bridge::pool(Obj::SystemInfo).count_of(h), 1);
  }
}

// ---- DeviceInfo ------------------------------------------------------------------------------

TEST(DeviceInfoRecord, VersionAndCommandList) {
  // Twelve bytes hold the fixed fields; the five appended after them become the command list,
  // whose length is simply whatever follows byte 11.
  ByteVec bytes(12, 0);
  bytes[2] = 0x85;
  bytes[3] = 0x0C;
  const ByteVec list{0x03, 0x04, 0x10, 0x11, 0x1E};
  bytes.insert(bytes.end(), list.begin(), list.end());
  const std::uint64_t h = record<DeviceInfo>(Obj::DeviceInfo, bytes);

  Args ver;
  lend(ver, Obj::DeviceInfo, h).u8(0);
  // The version word is 0x0C85 and is answered low byte first, just as it lies at bytes 2 and 3.
  EXPECT_EQ(call_sync(137, ver), (Bytes{0, 1, 0x85, 0x0C}));

  Args write;
  lend(write, Obj::DeviceInfo, h).u8(1).bytes({0x01, 0x02});
  // The reply holds a four-byte count and then the two bytes given. It echoes the argument and not
  // the whole list area.
  EXPECT_EQ(call_sync(121, write), (Bytes{0, 1, 2, 0, 0, 0, 0x01, 0x02}));
  Args read;
  lend(read, Obj::DeviceInfo, h).u8(0);
  // A shorter list replaces only the front. The last three old bytes stay, and because no length
  // is stored the next read still answers five entries.
  EXPECT_EQ(call_sync(121, read), (Bytes{0, 1, 5, 0, 0, 0, 0x01, 0x02, 0x10, 0x11, 0x1E}));

  // A list longer than the area is refused whole.
  Args too_long;
  lend(too_long, Obj::DeviceInfo, h).u8(1).bytes(ByteVec(6, 0xEE));
  // Six bytes do not fit the area of five, so the answer is absent and not a list cut to five.
  EXPECT_EQ(call_sync(121, too_long), (Bytes{0, 0}));
  EXPECT_EQ(DeviceInfo::api_list(value_of<DeviceInfo>(Obj::DeviceInfo, h)), (ByteVec{0x01, 0x02, 0x10, 0x11, 0x1E}));
}

TEST(DeviceInfoRecord, ListAreaByBufferLength) {
  // With exactly 12 bytes the list area exists but has no room, so the list is present and empty.
  // At 11 bytes, two lines down, the area's start is out of reach and the answer is absent.
  EXPECT_EQ(DeviceInfo::api_list(DeviceInfo(RwBytes::from_vec(ByteVec(12, 1)))), ByteVec{});
  // Byte 11 is the last fixed field, so the same step from 12 bytes to 11 takes it away as well.
  EXPECT_EQ(DeviceInfo::cpu_load_1ms(DeviceInfo(RwBytes::from_vec(ByteVec(12, 1)))), 1);
  EXPECT_EQ(DeviceInfo::api_list(DeviceInfo(RwBytes::from_vec(ByteVec(11, 1)))), std::nullopt);
  EXPECT_EQ(DeviceInfo::cpu_load_1ms(DeviceInfo(RwBytes::from_vec(ByteVec(11, 1)))), std::nullopt);
  // The list runs to the buffer's end, not the view's; into_vec gives the view.
  const DeviceInfo wide(RwBytes(RwBytes::from_vec(iota_bytes(20)).shared(), 0, 14));
  // The view covers 14 bytes of a 20-byte buffer. The list still runs from 12 to 19, eight bytes,
  // where stopping at the view would give two.
  EXPECT_EQ(DeviceInfo::api_list(wide), iota_bytes(8, 12));
  EXPECT_EQ(wide.bytes().into_vec(), iota_bytes(14));
}

// ---- RFConfig, AdvancedSystemConfig, common functions ----------------------------------------

TEST(RfConfigRecord, AddressIsLittleEndian) {
  const std::uint64_t h = record<RFConfig>(Obj::RFConfig, ByteVec(16, 0));
  Args a;
  // 305419896 is 0x12345678; four different bytes make any wrong order visible.
  lend(a, Obj::RFConfig, h).u8(1).u32(305419896);
  EXPECT_EQ(call_sync(402, a), (Bytes{0, 1, 0x78, 0x56, 0x34, 0x12}));
  const ByteVec after = bytes_of<RFConfig>(Obj::RFConfig, h);
  EXPECT_EQ(ByteVec(after.begin(), after.begin() + 4), (ByteVec{0x78, 0x56, 0x34, 0x12}));
}

TEST(AdvancedSystemConfigRecord, ComplementIsNotKeptInStep) {
  // The record starts with 0x01 and its complement 0xFE in bytes 2 and 3.
  const AdvancedSystemConfig cfg(RwBytes::from_vec(ByteVec{0x34, 0x12, 0x01, 0xFE}));
  EXPECT_EQ(AdvancedSystemConfig::sub_cmd(cfg, 0xFE), 0xFE);
  // After the write both bytes are 0xFE and no longer complement each other. A caller that needs a
  // matching pair has to write both fields.
  EXPECT_EQ(whole_buffer(cfg.bytes()), (ByteVec{0x34, 0x12, 0xFE, 0xFE}));
}

TEST(InfoRecordCommon, EmptyRecordsAndCopies) {
  // _empty runs on the worker pool: a record over an empty buffer.
  Reply made = Reply::of(call_posted(365, {}));
  ASSERT_TRUE(made.ok());
  const std::uint64_t h = made.handle();
  EXPECT_EQ(value_of<OptionalBytes>(Obj::OptionalBytes, h).bytes().buffer_len(), 0u);
  Args field;
  lend(field, Obj::OptionalBytes, h).u8(1).u8(9);
  // A write cannot make an empty record grow: without byte 22 the field answers absent.
  EXPECT_EQ(call_sync(390, field), (Bytes{0, 0}));
  Args into;
  lend(into, Obj::OptionalBytes, h);
  // The bytes of an empty record are an empty list, a count of four zero bytes after the status.
  // There is no presence flag in this reply.
  EXPECT_EQ(call_sync(374, into), (Bytes{0, 0, 0, 0, 0}));

  // A deep copy is independent of its source.
  const std::uint64_t src = record<DeviceInfo>(Obj::DeviceInfo, iota_bytes(14));
  Args clone;
  lend(clone, Obj::DeviceInfo, src);
  Reply copied = Reply::of(call_sync(127, clone));
  ASSERT_TRUE(copied.ok());
  const std::uint64_t copy = copied.handle();
  Args key_fn;
  // The write goes to byte 9 of the copy. In the iota source that byte holds 9, so a buffer shared
  // by both would show the 2 in the comparison below.
  lend(key_fn, Obj::DeviceInfo, copy).u8(1).u8(2);
  EXPECT_EQ(call_sync(130, key_fn), (Bytes{0, 1, 2}));
  EXPECT_EQ(bytes_of<DeviceInfo>(Obj::DeviceInfo, src), iota_bytes(14));
}

// ---- InputEvent ------------------------------------------------------------------------------

std::uint64_t wheel_event() {
  // The key code and both mouse positions are left unset, which gives the getter test its absent
  // fields.
  InputEvent e;
  e.event_type = InputEventType::mouseWheel;
  e.scroll_y = -1;
  e.scroll_x = 0;
  // The value has more digits than a double can hold exactly, so a path through floating point
  // would change it.
  e.time_nanosec = 1'700'000'000'123'456'789ull;
  return enter(Obj::InputEvent, e);
}

// Getters take the borrowed handle and nothing after it.
Bytes get(std::int32_t id, std::uint64_t h) {
  Args a;
  lend(a, Obj::InputEvent, h);
  return call_sync(id, a);
}

TEST(InputEventAccessors, GettersAnswerTheFieldsInBridgeForm) {
  const std::uint64_t h = wheel_event();
  // The kind is a plain four-byte integer without a flag. The 1 after the status is already its
  // low byte, so mouseWheel travels as 1.
  EXPECT_EQ(get(221, h), (Bytes{0, 1, 0, 0, 0}));
  // The scroll amount is optional, so here the 1 is a presence flag; the four 0xFF bytes after it
  // are -1.
  EXPECT_EQ(get(226, h), (Bytes{0, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
  for (std::int32_t absent : {222, 223, 224}) EXPECT_EQ(get(absent, h), (Bytes{0, 0})) << absent;
  Reply t = Reply::of(get(227, h));
  EXPECT_EQ(t.scalar<std::uint64_t>(), 1'700'000'000'123'456'789ull);
  // With nothing left after eight bytes, the time is shown to carry neither a flag nor padding.
  EXPECT_TRUE(t.at_end());
}

TEST(InputEventAccessors, SettersStoreOrFailBeforeTouchingTheRecord) {
  const std::uint64_t h = wheel_event();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::int32_t setter;
    Bytes value;  // after the handle
    bool ok;
  };
  // One flag byte and the eight bytes of the double, copied as they lie in memory.
  Bytes nan_value{1};
  nan_value.resize(9);
  std::memcpy(nan_value.data() + 1, &nan, 8);
  // The cases run in order on one record, so each starts from what the accepted ones before it
  // left behind. Flag 2 counts as present just as 1 does. Refused are arguments that end too
  // early, such as 1 and 4 for a four-byte key code, and arguments with bytes left over after an
  // absent flag.
  const Case cases[] = {
      {"kind 5", 228, {5, 0, 0, 0}, true},
      {"kind 6", 228, {6, 0, 0, 0}, false},
      {"kind -1", 228, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"key code 4", 229, {1, 4, 0, 0, 0}, true},
      {"key code flag 2", 229, {2, 7, 0, 0, 0}, true},
      {"key code cleared", 229, {0}, true},
      {"present flag, value missing", 229, {1, 4}, false},
      {"mouse_x absent with bytes left over", 230, {0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
      {"mouse_y not a number", 231, nan_value, true},
      {"time short", 234, {1, 2, 3, 4, 5, 6, 7}, false},
  };
  // A copy that serves as the model: only accepted cases change it, so after a refused one the
  // record must still match the previous state.
  InputEvent expected = value_of<InputEvent>(Obj::InputEvent, h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Args a;
    // The bytes go in raw so that a case can send arguments the typed helpers could not build.
    lend(a, Obj::InputEvent, h).raw(c.value.data(), c.value.size());
    Reply r = Reply::of(call_sync(c.setter, a));
    EXPECT_EQ(r.ok(), c.ok);
    if (c.ok) {
      // A successful setter answers the status alone and echoes nothing.
      EXPECT_TRUE(r.payload.empty());
      if (c.setter == 228) expected.event_type = static_cast<InputEventType>(c.value[0]);
      // Reading only the low byte is enough, as the accepted key codes, 4 and 7, are below 256.
      if (c.setter == 229) expected.key_code = c.value[0] ? std::optional<std::int32_t>(c.value[1]) : std::nullopt;
    } else {
      EXPECT_TRUE(r.panicked());
    }
    const InputEvent& now = value_of<InputEvent>(Obj::InputEvent, h);
    // The list leaves out mouse_y, since a NaN is not equal even to itself; it is checked once
    // after the loop.
    EXPECT_EQ(now.event_type, expected.event_type);
    EXPECT_EQ(now.key_code, expected.key_code);
    EXPECT_EQ(now.mouse_x, expected.mouse_x);
    EXPECT_EQ(now.time_nanosec, expected.time_nanosec);
    EXPECT_EQ(bridge::pool(Obj::InputEvent).count_of(h), 1);
  }
  // Kind 5 from the first case is still there after the refused 6 and -1.
  EXPECT_EQ(get(221, h), (Bytes{0, 5, 0, 0, 0}));
  EXPECT_TRUE(std::isnan(*value_of<InputEvent>(Obj::InputEvent, h).mouse_y));

  Args bad;
  lend(bad, Obj::InputEvent, h).i32(6);
  Reply r = Reply::of(call_sync(228, bad));
  const std::string text = r.text();
  const std::string tail = "Invalid variant for InputEventType: 6";
  ASSERT_GE(text.size(), tail.size());
  // Only the end of the text is compared, so wording in front of the variant message may differ.
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

}  // namespace
}  // namespace quvo::test
