// Device operations called by id through the library's exports, as the application calls them,
// against the simulated device: lent and owned records, progress functions and data callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/quvo_device/report_codec/report_frame.h"
#include "api/quvo_device/structures/quvo_script.h"
#include "api/quvo_device/structures/string_content.h"
#include "protocol_env.h"
#include "record_calls.h"

using namespace quvo;
using namespace std::chrono_literals;
using quvo::device::ByteVec;
using quvo::device::RwBytes;
using quvo::test::Args;
using quvo::test::Bytes;
using quvo::test::call_posted;
using quvo::test::call_sync;
using quvo::test::enter;
using quvo::test::FakeHost;
using quvo::test::HostMsg;
using quvo::test::lend;
using quvo::test::Reply;
using quvo::wire::Obj;
namespace cmd = quvo::device::cmd;

namespace {

constexpr int kGetAllScripts = 583, kGetDisplayAssets = 593, kDisplayAssetsStream = 595, kGetPasswords = 608,
              kGetScript = 612, kLockDevice = 627, kPullScreen = 630, kReboot = 631, kSaveAll = 633,
              kSetScript = 651, kSetString = 653;

Args on(u128 device) { return std::move(Args().text(u128_to_string(device))); }

// Whether a record object can be taken for writing right now (as a field setter would).
bool writable(Obj type, std::uint64_t handle) {
  return bridge::pool(type).look_up(handle)->lock().try_lock(rt::ObjectLock::Mode::Write).owns();
}

class DeviceOpsBridgeTest : public quvo::test::ProtocolTest {
 protected:
  void SetUp() override {
    FakeHost::instance();
    ProtocolTest::SetUp();
  }
};

TEST_F(DeviceOpsBridgeTest, ScriptWriteReportsProgressWithTheRecordUnlocked) {
  FakeHost& host = FakeHost::instance();
  hidsim::FirmwareModel* fw = nullptr;
  const DeviceId id = plug_protocol(hidsim::descriptors::protocol_22(), &fw);
  fw->set_store(cmd::kScripts, 3, {});
  const ByteVec image = quvo::test::iota_bytes(5000, 1);
  const std::uint64_t script = enter(Obj::QuvoScript, device::QuvoScript(RwBytes::from_vec(image)));

  std::mutex m;
  std::vector<double> fractions;
  std::atomic<int> locked_during_progress{0};
  // The progress answers false: the transfer goes on regardless.
  const std::uint64_t progress = host.make_function([&](const std::vector<HostMsg>& args) {
    if (!writable(Obj::QuvoScript, script)) ++locked_during_progress;
    std::lock_guard<std::mutex> held(m);
    fractions.push_back(args.at(0).f64);
    return quvo::test::output_flag(false);
  });
  Args a = on(id);
  a.u8(3);
  lend(a, Obj::QuvoScript, script).u64(100).u64(progress);  // start 100: from page 0
  EXPECT_EQ(call_posted(kSetScript, a), (Bytes{0, 1}));

  // 5000 bytes on long reports: pages 0 and 1, nine packets (eight of 1012 bytes, one of 96).
  ASSERT_EQ(fractions.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(fractions[i], static_cast<float>(i + 1) / 9.0f);
  EXPECT_EQ(locked_during_progress.load(), 0);
  ByteVec expected = image;
  expected.resize(8192, 0);
  EXPECT_EQ(fw->store(cmd::kScripts, 3), expected);
  EXPECT_EQ(bridge::pool(Obj::QuvoScript).count_of(script), 1);  // the lent count came back
  bridge::pool(Obj::QuvoScript).decrement(script);
}

TEST_F(DeviceOpsBridgeTest, TextsAndLockById) {
  hidsim::FirmwareModel* fw = nullptr;
  const DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);

  // The password list: one new object per stored password, in index order.
  fw->set_list(cmd::kPasswords, {{0x61, 0, 0}, {0x62, 0, 0}});
  Reply list = Reply::of(call_posted(kGetPasswords, on(id)));
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list.count(), 2);
  for (std::uint8_t letter : {0x61, 0x62}) {
    const std::uint64_t h = list.scalar<std::uint64_t>();
    EXPECT_EQ(list.scalar<std::int32_t>(), 88);  // the size hint of a text
    auto& value = quvo::test::value_of<device::StringContent>(Obj::StringContent, h);
    EXPECT_EQ(value.bytes().into_vec(), (ByteVec{letter, 0, 0}));
    EXPECT_EQ(value.encoding_byte(), 0);
    bridge::pool(Obj::StringContent).decrement(h);
  }

  // A text write takes its value over and answers the device's text as a new object.
  fw->set_record(cmd::kStrings, 4, {});
  const std::uint64_t value =
      enter(Obj::StringContent, device::StringContent(RwBytes::from_vec({0x41, 0, 0, 0}), 3));
  Args w = on(id);
  w.u8(4).u64(value);
  Reply written = Reply::of(call_posted(kSetString, w));
  ASSERT_TRUE(written.ok());
  ASSERT_TRUE(written.flag());
  const std::uint64_t answer = written.scalar<std::uint64_t>();
  EXPECT_EQ(bridge::pool(Obj::StringContent).count_of(value), 0);
  EXPECT_EQ(fw->requests().back().status, 3);
  bridge::pool(Obj::StringContent).decrement(answer);

  // Lock: the password is copied and let go before the device answers.
  hidsim::FirmwareModel::Fault late;
  late.delay = 200ms;
  fw->set_fault(cmd::kLock, 0, late);
  fw->set_record(cmd::kLock, 0, {});
  const std::uint64_t password =
      enter(Obj::StringContent, device::StringContent(RwBytes::from_vec({'p', 'a', 's', 's', 'w', 'd'}), 4));
  Args l = on(id);
  lend(l, Obj::StringContent, password);
  const std::size_t before = fw->request_count();
  Bytes reply;
  std::thread call([&] { reply = call_posted(kLockDevice, l); });
  ASSERT_TRUE(fw->wait_for_requests(before + 1, quvo::test::kWait));
  EXPECT_TRUE(writable(Obj::StringContent, password));
  call.join();
  EXPECT_EQ(reply, (Bytes{0, 1, 1}));
  bridge::pool(Obj::StringContent).decrement(password);
}

TEST_F(DeviceOpsBridgeTest, ReadsAndCommandsById) {
  FakeHost& host = FakeHost::instance();
  hidsim::FirmwareModel* fw = nullptr;
  const DeviceId id = plug_protocol(hidsim::descriptors::protocol_22(), &fw);
  const auto slot = [&](std::uint8_t s) { return std::move(on(id).u8(s)); };

  // A whole script: (stored length, new object over the bytes).
  fw->set_store(cmd::kScripts, 0, {9, 8, 7});
  Reply script = Reply::of(call_posted(kGetScript, slot(0)));
  ASSERT_TRUE(script.ok());
  ASSERT_TRUE(script.flag());
  EXPECT_EQ(script.scalar<std::uint32_t>(), 3u);
  const std::uint64_t h = script.handle();
  EXPECT_EQ(quvo::test::value_of<device::QuvoScript>(Obj::QuvoScript, h).bytes().into_vec(), (ByteVec{9, 8, 7}));
  bridge::pool(Obj::QuvoScript).decrement(h);
  Reply all = Reply::of(call_posted(kGetAllScripts, on(id)));
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.count(), 1);

  // A reply at another address than asked fails the call.
  fw->set_store(cmd::kDisplayAssets, 2, Bytes(40, 1));
  hidsim::FirmwareModel::Fault wrong;
  wrong.wrong_address = 8;
  fw->set_fault(cmd::kDisplayAssets, 2, wrong);
  Reply failed = Reply::of(call_posted(kGetDisplayAssets, slot(2)));
  EXPECT_TRUE(failed.panicked());
  EXPECT_EQ(failed.panic_message(), "Data addr not match");
  fw->clear_faults();

  // The streamed read hands each piece to an owned data callback.
  std::mutex m;
  std::vector<Bytes> pieces;
  const std::uint64_t fn = host.make_function([&](const std::vector<HostMsg>& args) {
    std::lock_guard<std::mutex> held(m);
    pieces.push_back(args.at(0).bytes);
    return quvo::test::output_flag(true);
  });
  Bytes made;
  host.run_on_ui([&] { made = call_sync(545, Args().u64(fn)); });
  ASSERT_EQ(made.size(), 13u);
  std::uint64_t callback = 0;
  std::memcpy(&callback, made.data() + 1, 8);
  EXPECT_EQ(call_posted(kDisplayAssetsStream, slot(2).u64(callback)), (Bytes{0}));
  EXPECT_EQ(pieces, (std::vector<Bytes>{{40, 0, 0, 0}, Bytes(40, 1), {}}));

  // The screen pull answers a byte list; reboot and save answer their flags.
  Args pull = on(id);
  pull.u32(4);
  EXPECT_EQ(call_posted(kPullScreen, pull), (Bytes{0, 4, 0, 0, 0, 0, 0, 0, 0}));
  fw->set_record(cmd::kSaveAll, 0, {});
  EXPECT_EQ(call_posted(kSaveAll, on(id)), (Bytes{0, 1}));
  rt::timing().reply = 50ms;
  fw->set_fault(cmd::kSystemCommand, 0, hidsim::FirmwareModel::Fault::silence(-1));
  EXPECT_EQ(call_posted(kReboot, on(id)), (Bytes{0, 1}));  // written, then silent: restarting
  EXPECT_EQ(call_posted(kReboot, on(u128{777})), (Bytes{0, 0}));  // nothing could be sent
}

// Screen pulls are written into one reply buffer per device that the host gives back: each pull
// still answers the screen as it stands, also when the length changes.
TEST_F(DeviceOpsBridgeTest, RepeatedScreenPullsThroughTheReusedBufferShowTheScreen) {
  hidsim::FirmwareModel* fw = nullptr;
  const DeviceId id = plug_protocol(hidsim::descriptors::protocol_22(), &fw);
  const auto pull = [&](std::uint32_t len) {
    Args a = on(id);
    a.u32(len);
    Bytes reply = call_posted(kPullScreen, a);
    EXPECT_EQ(reply.size(), 5u + len);
    EXPECT_EQ(reply.at(0), 0);
    std::uint32_t n = 0;
    std::memcpy(&n, reply.data() + 1, 4);
    EXPECT_EQ(n, len);
    return Bytes(reply.begin() + 5, reply.end());
  };
  // Pulls until the answer is `expected` (the device answers each pull a moment later).
  const auto pulls_until = [&](std::uint32_t len, const Bytes& expected) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    Bytes got;
    while (std::chrono::steady_clock::now() < deadline) {
      got = pull(len);
      if (got == expected) return true;
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "last answer had " << got.size() << " bytes";
    return false;
  };
  Bytes a(16), b(16);
  for (std::size_t i = 0; i < 16; ++i) {
    a[i] = static_cast<std::uint8_t>(i + 1);
    b[i] = static_cast<std::uint8_t>(0xF0 - i);
  }
  fw->set_screen(a, 6);
  EXPECT_EQ(pull(16), Bytes(16, 0));  // nothing has come yet
  EXPECT_TRUE(pulls_until(16, a));
  fw->set_screen(b, 6);
  EXPECT_TRUE(pulls_until(16, b));
  EXPECT_EQ(pull(6), Bytes(b.begin(), b.begin() + 6));  // a shorter screen cuts the buffer
  Bytes longer = b;
  longer.resize(20, 0);
  EXPECT_TRUE(pulls_until(20, longer));  // a longer one adds zero bytes after what the device sends
  EXPECT_EQ(pull(0), Bytes{});
}

}  // namespace
