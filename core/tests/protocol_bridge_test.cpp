// The device-protocol rows called by id through the library's exports, as the application calls
// them, against the simulated device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/quvo_device/status/device_status.h"
#include "api/quvo_device/report_codec/report_decoder.h"
#include "protocol_env.h"
#include "record_calls.h"

using namespace quvo;
using namespace std::chrono_literals;
using quvo::test::Args;
using quvo::test::Bytes;
using quvo::test::call_posted;
using quvo::test::call_sync;
using quvo::test::enter;
using quvo::test::FakeHost;
using quvo::test::HostMsg;
using quvo::test::lend;
using quvo::test::LogLines;
using quvo::test::Reply;
using quvo::wire::Obj;

namespace {

constexpr int kGetCpuUsage = 138, kGetFnLayer = 139, kGetKeyStatus = 141, kGetLed = 142, kGetLevels = 143,
              kGetLevelsIndex = 144, kGetLevelsRefreshed = 145, kGetProfile = 147, kSetCpuUsage = 148,
              kSetFnLayer = 149, kSetKeyStatus = 151;

Bytes with_success(const Bytes& payload) {
  Bytes out(payload.size() + 1, QUVO_REPLY_SUCCESS);
  std::copy(payload.begin(), payload.end(), out.begin() + 1);
  return out;
}

std::string id_text(u128 id) { return u128_to_string(id); }

// A new object in a reply: its handle, after checking the size hint.
std::uint64_t object_of(const Bytes& raw, std::int32_t size_hint) {
  Reply r = Reply::of(raw);
  EXPECT_TRUE(r.ok()) << testing::PrintToString(raw);
  const auto handle = r.scalar<std::uint64_t>();
  EXPECT_EQ(r.scalar<std::int32_t>(), size_hint);
  EXPECT_TRUE(r.at_end());
  return handle;
}

// ---- DeviceStatus records ----------------------------------------------------------------------

std::uint64_t status_new() { return object_of(call_posted(158, {}), 152); }

std::uint64_t status_copy(u128 device) { return object_of(call_sync(616, Args().text(id_text(device))), 152); }

void release_status(std::uint64_t handle) {
  core_arc_decrement_DeviceStatus(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(handle)));
}

Bytes get(int row, std::uint64_t status) {
  Args a;
  return call_sync(row, lend(a, Obj::DeviceStatus, status));
}

Bytes set(int row, std::uint64_t status, const Bytes& value) {
  Args a;
  lend(a, Obj::DeviceStatus, status).raw(value.data(), value.size());
  return call_sync(row, a);
}

std::map<std::uint8_t, bool> key_status(std::uint64_t status) {
  Reply r = Reply::of(get(kGetKeyStatus, status));
  EXPECT_TRUE(r.ok());
  std::map<std::uint8_t, bool> out;
  for (std::int32_t n = r.count(); n > 0; --n) {
    const auto key = r.scalar<std::uint8_t>();
    out[key] = r.flag();
  }
  EXPECT_TRUE(r.at_end());
  return out;
}

std::uint8_t cpu_usage(std::uint64_t status) { return get(kGetCpuUsage, status).at(1); }

// The getters' replies on a record as DeviceStatus_new makes it.
struct Expectation {
  int getter;
  Bytes payload;
};

std::vector<Expectation> fresh_record() {
  Bytes levels{0x40, 0x06, 0, 0};  // 1600
  levels.resize(4 + 2 * 1600, 0);
  return {{138, {0}},          {139, {0}}, {140, {0}}, {141, {0, 0, 0, 0}}, {142, {0}}, {143, levels},
          {144, Bytes(8, 0)},  {145, {1}}, {146, {0, 0}}, {147, {0}}};
}

void expect_fresh(std::uint64_t status) {
  for (const Expectation& e : fresh_record()) {
    SCOPED_TRACE(e.getter);
    EXPECT_EQ(get(e.getter, status), with_success(e.payload));
  }
}

TEST(DeviceStatusRows, NewRecordGettersAndSetters) {
  FakeHost::instance();
  const std::uint64_t status = status_new();
  expect_fresh(status);

  // Malformed values fail before the record is touched.
  const struct {
    int setter;
    Bytes value;
  } malformed[] = {
      {kSetCpuUsage, {}},         // the handle alone
      {kSetCpuUsage, {5, 6}},     // a byte left over
      {kSetFnLayer, {1}},         // present, but no value byte
      {kSetFnLayer, {0, 5}},      // a value byte after an absent flag
      {kSetKeyStatus, {1, 0, 0, 0, 3}},  // a pair cut short
  };
  for (const auto& m : malformed) {
    SCOPED_TRACE(testing::PrintToString(m.value));
    EXPECT_TRUE(Reply::of(set(m.setter, status, m.value)).panicked());
  }
  expect_fresh(status);
  EXPECT_EQ(bridge::pool(Obj::DeviceStatus).count_of(status), 1);  // every lent count came back

  // Each setter stores what it is given, unchecked; its getter answers it.
  const struct {
    int setter;
    Bytes value;
    int getter;
    Bytes answer;
  } cases[] = {
      {148, {99}, 138, {99}},
      {149, {1, 2}, 139, {1, 2}},
      {150, {7}, 140, {7}},
      {152, {2, 9}, 142, {1, 9}},  // any non-zero flag is present
      {153, {3, 0, 0, 0, 1, 0, 2, 0, 3, 0}, 143, {3, 0, 0, 0, 1, 0, 2, 0, 3, 0}},
      {154, {0x88, 0x13, 0, 0, 0, 0, 0, 0}, 144, {0x88, 0x13, 0, 0, 0, 0, 0, 0}},  // 5000 on 3 samples
      {155, {2}, 145, {1}},
      {156, {0xFF, 0xFF}, 146, {0xFF, 0xFF}},
      {157, {1, 4}, 147, {1, 4}},
      {149, {0}, 139, {0}},  // an absent value clears the field
      {153, {0xFF, 0xFF, 0xFF, 0xFF}, 143, {0, 0, 0, 0}},  // a negative count is an empty list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setter);
    EXPECT_EQ(set(c.setter, status, c.value), with_success({}));
    EXPECT_EQ(get(c.getter, status), with_success(c.answer));
  }

  // A repeated key keeps its later flag.
  EXPECT_EQ(set(kSetKeyStatus, status, {3, 0, 0, 0, 3, 1, 3, 0, 7, 1}), with_success({}));
  EXPECT_EQ(key_status(status), (std::map<std::uint8_t, bool>{{3, false}, {7, true}}));

  Args unknown;
  EXPECT_TRUE(Reply::of(call_sync(kGetCpuUsage, unknown.u64(0x7FFF0000))).panicked());
  release_status(status);
  EXPECT_EQ(bridge::pool(Obj::DeviceStatus).count_of(status), 0);
}

// ---- The device module against the simulated device -------------------------------------------

class ProtocolBridgeTest : public quvo::test::ProtocolTest {
 protected:
  void SetUp() override {
    FakeHost::instance();
    ProtocolTest::SetUp();
  }

  static Bytes sync_on(int row, u128 device) { return call_sync(row, Args().text(id_text(device))); }
  static Bytes posted_on(int row, u128 device) { return call_posted(row, Args().text(id_text(device))); }
  static bool levels_updated(u128 device) { return sync_on(626, device) == with_success({1}); }

  // Waits until a copy of the device's status satisfies `pred`.
  static bool wait_status(u128 device, const std::function<bool(std::uint64_t)>& pred) {
    return hidsim::wait_until([&] {
      const std::uint64_t h = status_copy(device);
      const bool ok = pred(h);
      release_status(h);
      return ok;
    }, quvo::test::kWait);
  }
};

// A travel item: 16 samples.
hidsim::Bytes travel(std::uint16_t sample) {
  hidsim::Bytes item{0xE1, 0x21};
  for (int i = 0; i < 16; ++i) {
    item.push_back(static_cast<std::uint8_t>(sample));
    item.push_back(static_cast<std::uint8_t>(sample >> 8));
  }
  return item;
}

TEST_F(ProtocolBridgeTest, BroadcastsShowInStatusCopies) {
  hidsim::FirmwareModel* fw = nullptr;
  const DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  // A freshly attached device has new samples once.
  EXPECT_TRUE(levels_updated(id));
  EXPECT_FALSE(levels_updated(id));

  fw->broadcast({0x02, 0x01, 0x03, 0x02, 0x04, 0x37, 0x05, 0x01, 0x10, 0x05});
  ASSERT_TRUE(wait_status(id, [](std::uint64_t h) { return cpu_usage(h) == 0x37; }));
  const std::uint64_t copy = status_copy(id);
  EXPECT_EQ(get(kGetFnLayer, copy), with_success({1, 2}));
  EXPECT_EQ(get(kGetLed, copy), with_success({1, 1}));
  EXPECT_EQ(get(kGetProfile, copy), with_success({1, 1}));
  EXPECT_EQ(get(kGetLevelsRefreshed, copy), with_success({0}));
  EXPECT_EQ(key_status(copy), (std::map<std::uint8_t, bool>{{5, true}}));

  // A copy is the caller's own: changing it leaves the live status alone.
  EXPECT_EQ(set(kSetCpuUsage, copy, {99}), with_success({}));
  const std::uint64_t again = status_copy(id);
  EXPECT_EQ(cpu_usage(again), 0x37);
  release_status(again);

  fw->broadcast(travel(0x1234));
  ASSERT_TRUE(hidsim::wait_until([&] { return levels_updated(id); }, quvo::test::kWait));
  EXPECT_FALSE(levels_updated(id));
  const std::uint64_t sampled = status_copy(id);
  EXPECT_EQ(get(kGetLevelsIndex, sampled), with_success({16, 0, 0, 0, 0, 0, 0, 0}));
  const Bytes levels = get(kGetLevels, sampled);
  ASSERT_EQ(levels.size(), 1u + 4 + 2 * 1600);
  EXPECT_EQ(levels[5], 0x34);
  EXPECT_EQ(levels[6], 0x12);
  EXPECT_EQ(levels[5 + 2 * 16], 0);
  // The copy taken before the samples keeps what it had.
  EXPECT_EQ(get(kGetLevelsIndex, copy), with_success(Bytes(8, 0)));
  release_status(sampled);
  release_status(copy);

  // A device without status: a fresh record, and no new samples.
  const std::uint64_t none = status_copy(u128{424242});
  expect_fresh(none);
  release_status(none);
  EXPECT_FALSE(levels_updated(u128{424242}));
}

TEST_F(ProtocolBridgeTest, ReportIdQueries) {
  const struct {
    const char* name;
    hidsim::Bytes descriptor;
    std::uint8_t report_id;
    bool has_21;
    bool has_22;
  } cases[] = {
      {"0x21", hidsim::descriptors::protocol_21(), 0x21, true, false},
      {"0x22", hidsim::descriptors::protocol_22(), 0x22, false, true},
      {"both", hidsim::descriptors::protocol_21_22(), 0x22, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceId id = plug_protocol(c.descriptor);
    EXPECT_EQ(sync_on(610, id), with_success({c.report_id}));
    EXPECT_EQ(sync_on(625, id), with_success({c.report_id == 0x22}));
    EXPECT_EQ(call_sync(622, Args().text(id_text(id)).u8(0x21)), with_success({c.has_21}));
    EXPECT_EQ(call_sync(622, Args().text(id_text(id)).u8(0x22)), with_success({c.has_22}));
    EXPECT_EQ(call_sync(622, Args().text(id_text(id)).u8(0x02)), with_success({0}));
    Reply name = Reply::of(sync_on(609, id));
    ASSERT_TRUE(name.ok());
    EXPECT_TRUE(name.flag());
    EXPECT_EQ(name.text(), "Quvo Simulated Keyboard");
  }

  // An id no device has: 0x21, not high-speed, no product name.
  const u128 unknown = (u128{0xABCDEF} << 100) | 17;
  EXPECT_EQ(sync_on(610, unknown), with_success({0x21}));
  EXPECT_EQ(sync_on(625, unknown), with_success({0}));
  EXPECT_EQ(sync_on(609, unknown), with_success({0}));
  // A device handle is nothing but its id, in both directions.
  for (int row : {580, 621}) {
    Reply r = Reply::of(sync_on(row, unknown));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.text(), id_text(unknown));
    EXPECT_TRUE(r.at_end());
  }
  EXPECT_TRUE(Reply::of(call_sync(621, Args().text("12x"))).panicked());
}

TEST_F(ProtocolBridgeTest, ActiveAndPassiveMode) {
  hidsim::FirmwareModel* fw = nullptr;
  const DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  EXPECT_EQ(posted_on(624, id), with_success({1}));
  fw->broadcast({0x04, 0x21});
  ASSERT_TRUE(wait_status(id, [](std::uint64_t h) { return cpu_usage(h) == 0x21; }));

  // Passive: no decoder, and the status is gone with it.
  EXPECT_EQ(posted_on(628, id), with_success({1}));
  EXPECT_EQ(posted_on(624, id), with_success({0}));
  const std::uint64_t passive = status_copy(id);
  EXPECT_EQ(cpu_usage(passive), 0);
  release_status(passive);
  EXPECT_EQ(posted_on(628, id), with_success({1}));  // again: still true

  // Active again: attached with a fresh status that follows the broadcasts.
  EXPECT_EQ(posted_on(579, id), with_success({1}));
  EXPECT_EQ(posted_on(624, id), with_success({1}));
  fw->broadcast({0x04, 0x22});
  EXPECT_TRUE(wait_status(id, [](std::uint64_t h) { return cpu_usage(h) == 0x22; }));

  // An unknown device declares no report id: nothing is attached.
  const u128 unknown{99};
  EXPECT_EQ(posted_on(579, unknown), with_success({0}));
  EXPECT_EQ(posted_on(624, unknown), with_success({0}));
}

// An application function that records the status handles it receives.
struct StatusReceiver {
  std::mutex mutex;
  std::vector<std::uint64_t> handles;
  std::uint64_t callback = 0;  // the SafeCallbackDeviceStatus object

  StatusReceiver() {
    const std::uint64_t fn = FakeHost::instance().make_function([this](const std::vector<HostMsg>& args) {
      EXPECT_EQ(args.size(), 1u);
      if (args.size() == 1 && args[0].list.size() == 2) {
        EXPECT_EQ(args[0].list[1].i64, 152);
        std::lock_guard<std::mutex> held(mutex);
        handles.push_back(static_cast<std::uint64_t>(args[0].list[0].i64));
      }
      return quvo::test::output_flag(true);
    });
    callback = object_of(call_sync(538, Args().u64(fn)), 72);
  }
  std::vector<std::uint64_t> received() {
    std::lock_guard<std::mutex> held(mutex);
    return handles;
  }
};

TEST_F(ProtocolBridgeTest, StatusSubscription) {
  FakeHost& host = FakeHost::instance();
  hidsim::FirmwareModel* fw = nullptr;
  const DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  StatusReceiver first;
  StatusReceiver second;

  EXPECT_EQ(call_posted(656, Args().text(id_text(id)).u64(first.callback)), with_success({}));
  EXPECT_EQ(bridge::pool(Obj::SafeCallbackDeviceStatus).count_of(first.callback), 0);  // taken over
  fw->broadcast({0x04, 0x11});
  ASSERT_TRUE(hidsim::wait_until([&] { return first.received().size() == 1; }, quvo::test::kWait));
  const std::uint64_t delivered = first.received()[0];
  EXPECT_EQ(cpu_usage(delivered), 0x11);
  EXPECT_EQ(bridge::pool(Obj::DeviceStatus).count_of(delivered), 1);  // the application's own
  release_status(delivered);

  // A second subscription for the device releases the first callback.
  const std::size_t releases = host.releases();
  EXPECT_EQ(call_posted(656, Args().text(id_text(id)).u64(second.callback)), with_success({}));
  EXPECT_TRUE(hidsim::wait_until([&] { return host.releases() > releases; }, quvo::test::kWait));
  fw->broadcast({0x04, 0x12});
  ASSERT_TRUE(hidsim::wait_until([&] { return second.received().size() == 1; }, quvo::test::kWait));
  EXPECT_EQ(cpu_usage(second.received()[0]), 0x12);
  release_status(second.received()[0]);

  // After unsubscribing, broadcasts change the status and call nothing. Broadcasts of one device
  // are handled in order, so once the second shows, the first was handled in full.
  EXPECT_EQ(posted_on(658, id), with_success({}));
  EXPECT_EQ(posted_on(658, id), with_success({}));  // nothing left to remove
  fw->broadcast({0x04, 0x13});
  fw->broadcast({0x04, 0x14});
  ASSERT_TRUE(wait_status(id, [](std::uint64_t h) { return cpu_usage(h) == 0x14; }));
  EXPECT_EQ(first.received().size(), 1u);
  EXPECT_EQ(second.received().size(), 1u);
}

TEST_F(ProtocolBridgeTest, ModuleStartLogsItsSuccess) {
  for (int row : {570, 571}) {
    const std::size_t mark = LogLines::instance().mark();
    EXPECT_EQ(call_posted(row, {}), with_success({}));
    EXPECT_TRUE(LogLines::instance().wait_for(mark, "quvo_device init success"));
  }
}

// ---- ReportDecoder objects ---------------------------------------------------------------------

// A broadcast handler that records what it receives.
struct BroadcastLog {
  std::mutex mutex;
  std::vector<std::pair<DeviceId, device::ByteVec>> calls;
};

Bytes decoder_call(int row, std::uint64_t decoder, std::uint64_t vec) {
  Args a;
  lend(a, Obj::ReportDecoder, decoder);
  lend(a, Obj::Vecu8, vec);
  return call_posted(row, a);
}

device::ByteVec& vec_value(std::uint64_t handle) { return quvo::test::value_of<device::ByteVec>(Obj::Vecu8, handle); }

TEST(ReportDecoderRows, JoinScreenBufferAndErrors) {
  FakeHost::instance();
  auto log = std::make_shared<BroadcastLog>();
  const std::uint64_t handler = enter(Obj::BroadCastHandler, device::BroadcastHandler([log](DeviceId id, const device::RwBytes& b) {
                                        std::lock_guard<std::mutex> held(log->mutex);
                                        log->calls.emplace_back(id, b.into_vec());
                                      }));
  const std::uint64_t decoder = object_of(call_posted(394, Args().text("77").u64(handler)), 336);
  EXPECT_EQ(bridge::pool(Obj::BroadCastHandler).count_of(handler), 0);  // kept by the decoder

  const std::uint64_t report = enter(Obj::Vecu8, device::ByteVec{});
  const struct {
    const char* name;
    device::ByteVec bytes;
    Bytes reply;
  } cases[] = {
      {"7 bytes", device::ByteVec(7, 0x21), {1, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}},
      {"checksum", [] {
         auto r = hidsim::frame::encode(0x21, 0x13, 0x02, 0, 0, {1, 2, 3})[0];
         r[9] ^= 1;
         return r;
       }(), {1, 3, 0, 0, 0}},
      {"broadcast", hidsim::frame::encode(0x21, 0, 0xFF, 0, 0, {0x04, 0x42})[0], {0}},
      {"screen", [] {
         hidsim::Bytes payload{0, 0, 0, 0};
         for (int i = 0; i < 40; ++i) payload.push_back(static_cast<std::uint8_t>(i));
         return hidsim::frame::encode(0x21, 0x13, 0x25, 0, 0, payload)[0];
       }(), {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vec_value(report) = c.bytes;
    EXPECT_EQ(decoder_call(393, decoder, report), c.reply);
  }
  {
    std::lock_guard<std::mutex> held(log->mutex);
    ASSERT_EQ(log->calls.size(), 1u);
    EXPECT_EQ(log->calls[0].first, DeviceId{77});
    EXPECT_EQ(log->calls[0].second, (device::ByteVec{0x04, 0x42}));
  }

  // The screen buffer reaches the caller through a byte-vector object.
  const std::uint64_t out = enter(Obj::Vecu8, device::ByteVec(3, 0xEE));
  EXPECT_EQ(decoder_call(392, decoder, out), with_success({}));
  ASSERT_EQ(vec_value(out).size(), 40u);
  EXPECT_EQ(vec_value(out)[39], 39);
  Args resize;
  lend(resize, Obj::ReportDecoder, decoder).u64(150);
  EXPECT_EQ(call_posted(395, resize), with_success({}));
  EXPECT_EQ(decoder_call(392, decoder, out), with_success({}));
  ASSERT_EQ(vec_value(out).size(), 150u);
  EXPECT_EQ(vec_value(out)[39], 39);
  EXPECT_EQ(vec_value(out)[149], 0);

  // A byte vector that the pool does not hold fails the call; the decoder's count comes back.
  Args unknown;
  lend(unknown, Obj::ReportDecoder, decoder).u64(0x7FFF0000);
  EXPECT_TRUE(Reply::of(call_posted(393, unknown)).panicked());
  EXPECT_EQ(bridge::pool(Obj::ReportDecoder).count_of(decoder), 1);
  bridge::pool(Obj::ReportDecoder).decrement(decoder);
}

}  // namespace
