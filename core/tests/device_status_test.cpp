/*
 * Builds broadcast payloads by hand, feeds them to the status parser and compares the resulting
 * DeviceStatus and the captured log lines with exact values. A payload is a run of items that each
 * begin with a type byte. apply_broadcast changes a status the test owns, while handle_broadcast
 * looks up the live entry stored under a device id and then tells that id's subscriber. Live
 * entries outlast a single call, so the test that makes one also unsubscribes and removes it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "api/quvo_device/status/device_status.h"
#include "captured_log.h"

using namespace quvo;
using namespace quvo::device;

namespace {

RwBytes view(ByteVec b) { return RwBytes::from_vec(std::move(b)); }

// A travel item: type 0xE1, length byte, 16 samples (and an unused byte for length 35).
ByteVec travel(std::uint16_t sample, std::uint8_t len_byte = 0x21) {
  // The length byte counts itself and the data but not the type byte: 0x21 is 33, one length byte
  // and 32 sample bytes.
  ByteVec item{0xE1, len_byte};
  for (int i = 0; i < 16; ++i) {
    // Samples go low byte first, so 0x1234 is sent as 34 12.
    item.push_back(static_cast<std::uint8_t>(sample));
    item.push_back(static_cast<std::uint8_t>(sample >> 8));
  }
  if (len_byte == 0x22) item.push_back(0);
  // Sets the item to the type byte plus len_byte bytes. 0x21 keeps all 34, while 0x20 cuts the
  // last sample's high byte and leaves 33.
  item.resize(len_byte + 1u, 0);
  return item;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(DeviceStatus, SimpleItems) {
  test::CapturedLog log;
  DeviceStatus st = DeviceStatus_new();
  apply_broadcast(st, view({0x02, 0x01}));
  EXPECT_EQ(st.led, std::optional<std::uint8_t>(1));
  // This command flips the lowest bit of led: 1 becomes 0, 2 becomes 3, and an absent led counts
  // as 0 and becomes 1.
  apply_broadcast(st, view({0x01, 0x15}));
  EXPECT_EQ(st.led, std::optional<std::uint8_t>(0));
  st.led = 2;
  apply_broadcast(st, view({0x01, 0x15}));
  EXPECT_EQ(st.led, std::optional<std::uint8_t>(3));
  st.led.reset();
  // Seven items in one payload, applied in order. Key 5 goes down (0x10) and up (0x11), so it
  // stays in the map as false, while key 6 is left true.
  apply_broadcast(st, view({0x01, 0x15, 0x03, 0x02, 0x04, 0x37, 0x05, 0x01, 0x10, 0x05, 0x11, 0x05, 0x10, 0x06}));
  EXPECT_EQ(st.led, std::optional<std::uint8_t>(1));
  EXPECT_EQ(st.fn_layer, std::optional<std::uint8_t>(2));
  EXPECT_EQ(st.cpu_usage, 0x37);
  EXPECT_EQ(st.profile, std::optional<std::uint8_t>(1));
  EXPECT_EQ(st.key_status, (std::map<std::uint8_t, bool>{{5, false}, {6, true}}));

  const DeviceStatus before = st;
  apply_broadcast(st, view({0x01, 0x07, 0x12, 0x01}));  // unknown sys cmd, skipped type
  EXPECT_EQ(st, before);
  // Tells wrapping from saturating: a one-byte count returns to 0 after 256 steps, where a
  // saturating one would stay at 255.
  for (int i = 0; i < 256; ++i) apply_broadcast(st, view({0x19, 0x00}));
  EXPECT_EQ(st.hall_key_reload, 0);
  auto lines = log.lines();
  EXPECT_TRUE(contains(lines, "Unknown sys cmd: 07"));
}

TEST(DeviceStatus, TravelRing) {
  test::CapturedLog log;
  DeviceStatus st = DeviceStatus_new();
  // The ring has 1600 slots. Sixteen samples from 1592 fill 1592 to 1599 and then 0 to 7, which
  // leaves the index at 8.
  st.levels_index = 1592;
  st.levels_refreshed = false;
  apply_broadcast(st, view(travel(0x1234)));
  EXPECT_EQ(st.levels_index, 8u);
  EXPECT_TRUE(st.levels_refreshed);
  EXPECT_EQ(st.levels[1592], 0x1234);
  EXPECT_EQ(st.levels[1599], 0x1234);
  EXPECT_EQ(st.levels[7], 0x1234);
  EXPECT_EQ(st.levels[8], 0);

  // Eight near-zero batches are stored, the ninth is dropped; 0xC032 is near zero (low 14 bits 50).
  for (int i = 0; i < 8; ++i) apply_broadcast(st, view(travel(0xC032, i % 2 ? 0x21 : 0x22)));
  EXPECT_EQ(st.levels_zeros, 8);
  EXPECT_EQ(st.levels_index, 8u + 8 * 16);
  apply_broadcast(st, view(travel(0)));
  EXPECT_EQ(st.levels_index, 8u + 8 * 16);
  // 0x0033 is 51, one above the near-zero sample 50 used before, so the batch is stored and the
  // zero count starts over.
  apply_broadcast(st, view(travel(0x0033)));
  EXPECT_EQ(st.levels_zeros, 0);
  EXPECT_EQ(st.levels_index, 8u + 9 * 16);

  apply_broadcast(st, view(travel(0x0100, 0x20)));  // 33 bytes: wrong length
  EXPECT_EQ(st.levels_index, 8u + 9 * 16);
  EXPECT_TRUE(contains(log.lines(), "Bad levels data length: Some(33)"));
}

TEST(DeviceStatus, DeviceTexts) {
  test::CapturedLog log;
  DeviceStatus st;
  // Length 1 covers only the length byte, so the text is empty and no line is logged for it.
  apply_broadcast(st, view({0xFF, 0x01}));
  apply_broadcast(st, view({0xFF, 0x04, 'a', 'b', 'c'}));
  apply_broadcast(st, view({0xFE, 0x02, 0xFF}));
  auto lines = log.lines();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Device msg log: abc",
                       "Device msg err (invalid UTF-8): [255], error: invalid utf-8 sequence of 1 bytes from index 0"}));
}

TEST(DeviceStatus, LiveEntriesAndCallbacks) {
  test::CapturedLog log;
  // In decimal this is 11259375, the form the log line below uses.
  const DeviceId id = 0xABCDEF;
  EXPECT_FALSE(quvo_device_levels_updated(id));
  // Reading an unknown id answers a fresh status without creating an entry for it.
  EXPECT_EQ(quvo_device_get_status(id), DeviceStatus_new());
  EXPECT_FALSE(has_status(id));
  handle_broadcast(id, view({0x02, 0x01}));
  EXPECT_TRUE(contains(log.lines(), "No status found for device 11259375"));

  insert_fresh_status(id);
  // Asking clears the mark, so the second call answers false until new travel data arrives.
  EXPECT_TRUE(quvo_device_levels_updated(id));
  EXPECT_FALSE(quvo_device_levels_updated(id));

  // The callback holds this vector by reference, so it must not run after the test body has
  // returned.
  std::vector<DeviceStatus> seen;
  subscribe_status(id, std::make_shared<StatusCallback>([&](DeviceStatus s) {
    // Called with no lock held: the live status can be read from inside.
    EXPECT_EQ(quvo_device_get_status(id), s);
    seen.push_back(std::move(s));
  }));
  handle_broadcast(id, view({0x02, 0x01}));
  handle_broadcast(id, view({0x12, 0x00}));  // nothing changes: still one callback
  handle_broadcast(id, view(travel(0x0200)));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].led, std::optional<std::uint8_t>(1));
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2].levels_index, 16u);
  EXPECT_TRUE(quvo_device_levels_updated(id));

  unsubscribe_status(id);
  handle_broadcast(id, view({0x02, 0x03}));
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(quvo_device_get_status(id).led, std::optional<std::uint8_t>(3));
  remove_status(id);
  EXPECT_FALSE(has_status(id));
}

// Items whose data cannot be read: each logs its own line and changes nothing, and the items
// before them still take effect. (A length byte of 0 makes an item of one byte: the length byte is
// read again as the next item's type, here the stop item.)
TEST(DeviceStatus, UnreadableItemData) {
  const std::string levels_line =
      "Bad levels broadcast data RwBytes { bytes: Mutex { is_locked: false, has_waiters: false }, offset: 00, "
      "len: 02 } [E1]";
  const struct {
    ByteVec payload;
    std::optional<std::uint8_t> led;
    // Order counts: the stop item's line comes before the complaint about the item ahead of it.
    std::vector<std::string> lines;
  } cases[] = {
      {{0xFF, 0x00, 0x00}, std::nullopt, {"BroadCast::data: end", "Bad log msg broadcast data"}},
      {{0x02, 0x07, 0xFE, 0x00, 0x00}, 7, {"BroadCast::data: end", "Bad err msg broadcast data"}},
      {{0xE1, 0x00}, std::nullopt, {levels_line}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    test::CapturedLog log;
    DeviceStatus st = DeviceStatus_new();
    // Cleared so that an unreadable travel item which still marked the levels as refreshed would
    // fail the comparison.
    st.levels_refreshed = false;
    DeviceStatus expected = st;
    expected.led = c.led;
    apply_broadcast(st, view(c.payload));
    EXPECT_EQ(st, expected);
    EXPECT_EQ(log.lines(), c.lines);
  }
}
