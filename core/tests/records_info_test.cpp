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

constexpr RowCase kRows[] = {
    QUVO_ADVANCED_SYSTEM_CONFIG_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_DEVICE_INFO_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_OPTIONAL_BYTES_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_RF_CONFIG_FIELDS(QUVO_TEST_ROW_CASE)
    QUVO_SYSTEM_INFO_FIELDS(QUVO_TEST_ROW_CASE)
};

TEST(InfoRecordRows, EveryFieldRowAnswersThroughTheBridge) {
  for (const RowCase& row : kRows) row.check(row.name, row.id, row.type);
}

template <class T>
std::uint64_t record(Obj type, ByteVec bytes) {
  return enter(type, T(RwBytes::from_vec(std::move(bytes))));
}

template <class T>
ByteVec bytes_of(Obj type, std::uint64_t h) {
  return whole_buffer(value_of<T>(type, h).bytes());
}

// ---- SystemInfo: the profile byte ------------------------------------------------------------

TEST(SystemInfoProfile, NibblesOfByteFive) {
  ByteVec bytes(42, 0);
  bytes[5] = 0x35;
  const std::uint64_t h = record<SystemInfo>(Obj::SystemInfo, bytes);
  Args read;
  lend(read, Obj::SystemInfo, h).u8(0);
  Reply r = Reply::of(call_sync(478, read));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.flag());
  EXPECT_EQ(r.scalar<std::uint8_t>(), 5);

  Args range;
  lend(range, Obj::SystemInfo, h);
  r = Reply::of(call_sync(477, range));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.payload, Bytes{3});  // a plain u8, no flag byte

  Args write;
  lend(write, Obj::SystemInfo, h).u8(1).u8(0x1A);
  EXPECT_EQ(call_sync(478, write), (Bytes{0, 1, 0x1A}));
  EXPECT_EQ(bytes_of<SystemInfo>(Obj::SystemInfo, h)[5], 0x3A);
  EXPECT_EQ(SystemInfo::cfg_selection(value_of<SystemInfo>(Obj::SystemInfo, h)), 0x0A);
  EXPECT_EQ(SystemInfo::cfg_selection(value_of<SystemInfo>(Obj::SystemInfo, h), 0), 0);
  EXPECT_EQ(bytes_of<SystemInfo>(Obj::SystemInfo, h)[5], 0x30);
}

TEST(SystemInfoProfile, MissingByteFailsWithItsText) {
  struct Case {
    std::int32_t id;
    bool value_arg;
    const char* text;
  };
  for (const Case c : {Case{478, true, "cfg_selection not found in SystemInfo"},
                       Case{477, false, "cfg_range not found in SystemInfo"}}) {
    SCOPED_TRACE(c.text);
    const std::uint64_t h = record<SystemInfo>(Obj::SystemInfo, ByteVec(5, 0x77));
    Args a;
    lend(a, Obj::SystemInfo, h);
    if (c.value_arg) a.u8(1).u8(2);
    Reply r = Reply::of(call_sync(c.id, a));
    ASSERT_TRUE(r.panicked());
    EXPECT_EQ(r.text(), c.text);
    // The record stays usable and unchanged; its neighbour field answers absent.
    Args neighbour;
    lend(neighbour, Obj::SystemInfo, h).u8(0);
    EXPECT_EQ(call_sync(487, neighbour), (Bytes{0, 1, 0x77}));
    EXPECT_EQ(bytes_of<SystemInfo>(Obj::SystemInfo, h), ByteVec(5, 0x77));
    EXPECT_EQ(bridge::pool(Obj::SystemInfo).count_of(h), 1);
  }
}

// ---- DeviceInfo ------------------------------------------------------------------------------

TEST(DeviceInfoRecord, VersionAndCommandList) {
  ByteVec bytes(12, 0);
  bytes[2] = 0x85;
  bytes[3] = 0x0C;
  const ByteVec list{0x03, 0x04, 0x10, 0x11, 0x1E};
  bytes.insert(bytes.end(), list.begin(), list.end());
  const std::uint64_t h = record<DeviceInfo>(Obj::DeviceInfo, bytes);

  Args ver;
  lend(ver, Obj::DeviceInfo, h).u8(0);
  EXPECT_EQ(call_sync(137, ver), (Bytes{0, 1, 0x85, 0x0C}));

  Args write;
  lend(write, Obj::DeviceInfo, h).u8(1).bytes({0x01, 0x02});
  EXPECT_EQ(call_sync(121, write), (Bytes{0, 1, 2, 0, 0, 0, 0x01, 0x02}));
  Args read;
  lend(read, Obj::DeviceInfo, h).u8(0);
  EXPECT_EQ(call_sync(121, read), (Bytes{0, 1, 5, 0, 0, 0, 0x01, 0x02, 0x10, 0x11, 0x1E}));

  // A list longer than the area is refused whole.
  Args too_long;
  lend(too_long, Obj::DeviceInfo, h).u8(1).bytes(ByteVec(6, 0xEE));
  EXPECT_EQ(call_sync(121, too_long), (Bytes{0, 0}));
  EXPECT_EQ(DeviceInfo::api_list(value_of<DeviceInfo>(Obj::DeviceInfo, h)), (ByteVec{0x01, 0x02, 0x10, 0x11, 0x1E}));
}

TEST(DeviceInfoRecord, ListAreaByBufferLength) {
  EXPECT_EQ(DeviceInfo::api_list(DeviceInfo(RwBytes::from_vec(ByteVec(12, 1)))), ByteVec{});
  EXPECT_EQ(DeviceInfo::cpu_load_1ms(DeviceInfo(RwBytes::from_vec(ByteVec(12, 1)))), 1);
  EXPECT_EQ(DeviceInfo::api_list(DeviceInfo(RwBytes::from_vec(ByteVec(11, 1)))), std::nullopt);
  EXPECT_EQ(DeviceInfo::cpu_load_1ms(DeviceInfo(RwBytes::from_vec(ByteVec(11, 1)))), std::nullopt);
  // The list runs to the buffer's end, not the view's; into_vec gives the view.
  const DeviceInfo wide(RwBytes(RwBytes::from_vec(iota_bytes(20)).shared(), 0, 14));
  EXPECT_EQ(DeviceInfo::api_list(wide), iota_bytes(8, 12));
  EXPECT_EQ(wide.bytes().into_vec(), iota_bytes(14));
}

// ---- RFConfig, AdvancedSystemConfig, common functions ----------------------------------------

TEST(RfConfigRecord, AddressIsLittleEndian) {
  const std::uint64_t h = record<RFConfig>(Obj::RFConfig, ByteVec(16, 0));
  Args a;
  lend(a, Obj::RFConfig, h).u8(1).u32(305419896);
  EXPECT_EQ(call_sync(402, a), (Bytes{0, 1, 0x78, 0x56, 0x34, 0x12}));
  const ByteVec after = bytes_of<RFConfig>(Obj::RFConfig, h);
  EXPECT_EQ(ByteVec(after.begin(), after.begin() + 4), (ByteVec{0x78, 0x56, 0x34, 0x12}));
}

TEST(AdvancedSystemConfigRecord, ComplementIsNotKeptInStep) {
  const AdvancedSystemConfig cfg(RwBytes::from_vec(ByteVec{0x34, 0x12, 0x01, 0xFE}));
  EXPECT_EQ(AdvancedSystemConfig::sub_cmd(cfg, 0xFE), 0xFE);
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
  EXPECT_EQ(call_sync(390, field), (Bytes{0, 0}));
  Args into;
  lend(into, Obj::OptionalBytes, h);
  EXPECT_EQ(call_sync(374, into), (Bytes{0, 0, 0, 0, 0}));

  // A deep copy is independent of its source.
  const std::uint64_t src = record<DeviceInfo>(Obj::DeviceInfo, iota_bytes(14));
  Args clone;
  lend(clone, Obj::DeviceInfo, src);
  Reply copied = Reply::of(call_sync(127, clone));
  ASSERT_TRUE(copied.ok());
  const std::uint64_t copy = copied.handle();
  Args key_fn;
  lend(key_fn, Obj::DeviceInfo, copy).u8(1).u8(2);
  EXPECT_EQ(call_sync(130, key_fn), (Bytes{0, 1, 2}));
  EXPECT_EQ(bytes_of<DeviceInfo>(Obj::DeviceInfo, src), iota_bytes(14));
}

// ---- InputEvent ------------------------------------------------------------------------------

std::uint64_t wheel_event() {
  InputEvent e;
  e.event_type = InputEventType::mouseWheel;
  e.scroll_y = -1;
  e.scroll_x = 0;
  e.time_nanosec = 1'700'000'000'123'456'789ull;
  return enter(Obj::InputEvent, e);
}

Bytes get(std::int32_t id, std::uint64_t h) {
  Args a;
  lend(a, Obj::InputEvent, h);
  return call_sync(id, a);
}

TEST(InputEventAccessors, GettersAnswerTheFieldsInBridgeForm) {
  const std::uint64_t h = wheel_event();
  EXPECT_EQ(get(221, h), (Bytes{0, 1, 0, 0, 0}));
  EXPECT_EQ(get(226, h), (Bytes{0, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
  for (std::int32_t absent : {222, 223, 224}) EXPECT_EQ(get(absent, h), (Bytes{0, 0})) << absent;
  Reply t = Reply::of(get(227, h));
  EXPECT_EQ(t.scalar<std::uint64_t>(), 1'700'000'000'123'456'789ull);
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
  Bytes nan_value{1};
  nan_value.resize(9);
  std::memcpy(nan_value.data() + 1, &nan, 8);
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
  InputEvent expected = value_of<InputEvent>(Obj::InputEvent, h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Args a;
    lend(a, Obj::InputEvent, h).raw(c.value.data(), c.value.size());
    Reply r = Reply::of(call_sync(c.setter, a));
    EXPECT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_TRUE(r.payload.empty());
      if (c.setter == 228) expected.event_type = static_cast<InputEventType>(c.value[0]);
      if (c.setter == 229) expected.key_code = c.value[0] ? std::optional<std::int32_t>(c.value[1]) : std::nullopt;
    } else {
      EXPECT_TRUE(r.panicked());
    }
    const InputEvent& now = value_of<InputEvent>(Obj::InputEvent, h);
    EXPECT_EQ(now.event_type, expected.event_type);
    EXPECT_EQ(now.key_code, expected.key_code);
    EXPECT_EQ(now.mouse_x, expected.mouse_x);
    EXPECT_EQ(now.time_nanosec, expected.time_nanosec);
    EXPECT_EQ(bridge::pool(Obj::InputEvent).count_of(h), 1);
  }
  EXPECT_EQ(get(221, h), (Bytes{0, 5, 0, 0, 0}));
  EXPECT_TRUE(std::isnan(*value_of<InputEvent>(Obj::InputEvent, h).mouse_y));

  Args bad;
  lend(bad, Obj::InputEvent, h).i32(6);
  Reply r = Reply::of(call_sync(228, bad));
  const std::string text = r.text();
  const std::string tail = "Invalid variant for InputEventType: 6";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

}  // namespace
}  // namespace quvo::test
