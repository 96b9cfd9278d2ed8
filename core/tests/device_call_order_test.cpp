// Device operations posted back to back through the library's exports reach the device in the
// order of the calls, without one waiting for another's reply; the operations of two devices
// keep out of each other's way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/quvo_device/report_codec/report_frame.h"
#include "api/quvo_device/structures/optional_bytes.h"
#include "api/quvo_device/structures/string_content.h"
#include "api/quvo_device/structures/system_info.h"
#include "protocol_env.h"
#include "record_calls.h"

namespace call_order {

using namespace quvo;
using quvo::device::ByteVec;
using quvo::device::RwBytes;
using quvo::test::Args;
using quvo::test::Bytes;
using quvo::test::FakeHost;
using quvo::test::lend;
using quvo::test::Reply;
using quvo::wire::Obj;
namespace cmd = quvo::device::cmd;

constexpr int kSetOptionalBytes = 648, kSetString = 653, kSetSystemInfo = 654;
constexpr std::size_t kRecordBytes = 16;

Args on(u128 device) { return std::move(Args().text(u128_to_string(device))); }

// One posted call whose reply is awaited later.
struct Posted {
  std::int64_t port = 0;
};

Posted post(int id, const Args& args) {
  const Bytes& bytes = args.data();
  const std::int64_t port = FakeHost::instance().new_port();
  const auto len = static_cast<std::int32_t>(bytes.size());
  core_dispatch_primary(id, port, quvo::test::library_vector(bytes), len, len);
  return Posted{port};
}

// Waits for the call's reply, a new object of `type` or none, and lets that object go.
bool answered(const Posted& call, Obj type) {
  const auto message = FakeHost::instance().wait_message(call.port);
  if (!message) return false;
  Reply reply = Reply::of(message->bytes);
  if (!reply.ok() || !reply.flag()) return false;
  const auto handle = reply.scalar<std::uint64_t>();
  reply.scalar<std::int32_t>();  // the size hint
  bridge::pool(type).decrement(handle);
  return true;
}

// A record write of `device` whose bytes begin with the call's number, lent as the application
// lends it (the record enters its pool here and leaves it again once the reply is in).
struct RecordWrite {
  int row;
  Obj type;
};

std::uint64_t record_with(Obj type, std::uint8_t mark) {
  ByteVec bytes(kRecordBytes, 0);
  bytes[0] = mark;
  if (type == Obj::SystemInfo) return quvo::test::enter(type, device::SystemInfo(RwBytes::from_vec(bytes)));
  return quvo::test::enter(type, device::OptionalBytes(RwBytes::from_vec(bytes)));
}

class DeviceCallOrder : public quvo::test::ProtocolTest {
 protected:
  void SetUp() override {
    FakeHost::instance();
    ProtocolTest::SetUp();
  }

  // Device `id`'s firmware answers the writes of both records and of four text slots.
  static void answer_writes(hidsim::FirmwareModel& fw) {
    fw.set_record(cmd::kSystemInfo, 0, Bytes(kRecordBytes, 0));
    fw.set_record(cmd::kOptionBytes, 0, Bytes(kRecordBytes, 0));
    for (std::uint8_t slot = 0; slot < 4; ++slot) fw.set_record(cmd::kStrings, slot, {});
  }
};

// The writes the screen page alternates (system information, optional bytes) and a reorder of
// texts (slots 1, 2, 3, 0): each call leaves before the next one's reply is in, and the device
// takes them in the order of the calls, every time.
TEST_F(DeviceCallOrder, WritesOfOneDeviceReachItInCallOrder) {
  hidsim::FirmwareModel* fw = nullptr;
  const DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  answer_writes(*fw);

  for (int round = 0; round < 20; ++round) {
    fw->clear_requests();
    std::vector<Posted> calls;
    std::vector<std::uint64_t> records;
    std::vector<std::string> expected;
    for (std::uint8_t n = 0; n < 24; ++n) {
      Args a = on(id);
      if (n % 3 == 2) {
        // A text: slot n/3 of 1, 2, 3, 0, marked with the call's number.
        const std::uint8_t slot = static_cast<std::uint8_t>((n / 3 + 1) % 4);
        const std::uint64_t text =
            quvo::test::enter(Obj::StringContent, device::StringContent(RwBytes::from_vec({n, 0, 0, 0}), 3));
        a.u8(slot).u64(text);
        calls.push_back(post(kSetString, a));
        expected.push_back("text " + std::to_string(slot) + " #" + std::to_string(n));
      } else {
        const RecordWrite write = n % 3 == 0 ? RecordWrite{kSetSystemInfo, Obj::SystemInfo}
                                             : RecordWrite{kSetOptionalBytes, Obj::OptionalBytes};
        records.push_back(record_with(write.type, n));
        lend(a, write.type, records.back());
        calls.push_back(post(write.row, a));
        expected.push_back((write.type == Obj::SystemInfo ? "system #" : "optional #") + std::to_string(n));
      }
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const Obj type = i % 3 == 2 ? Obj::StringContent : i % 3 == 0 ? Obj::SystemInfo : Obj::OptionalBytes;
      EXPECT_TRUE(answered(calls[i], type)) << "call " << i;
    }
    std::vector<std::string> seen;
    for (const auto& r : fw->requests()) {
      const std::string mark = r.payload.empty() ? "?" : std::to_string(r.payload[0]);
      if (r.cmd == cmd::kStrings) seen.push_back("text " + std::to_string(r.index) + " #" + mark);
      else if (r.cmd == cmd::kSystemInfo) seen.push_back("system #" + mark);
      else if (r.cmd == cmd::kOptionBytes) seen.push_back("optional #" + mark);
    }
    ASSERT_EQ(seen, expected) << "round " << round;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Obj type = i % 2 == 0 ? Obj::SystemInfo : Obj::OptionalBytes;
      bridge::pool(type).decrement(records[i]);
    }
  }
}

// While one device's first write waits for its record (the application holds the record's lock),
// that device's next write waits behind it, and another device's write goes through meanwhile.
TEST_F(DeviceCallOrder, WritesOfAnotherDeviceDoNotWait) {
  hidsim::FirmwareModel* fw_a = nullptr;
  hidsim::FirmwareModel* fw_b = nullptr;
  const DeviceId a = plug_protocol(hidsim::descriptors::protocol_21(), &fw_a);
  const DeviceId b = plug_protocol(hidsim::descriptors::protocol_21(), &fw_b);
  answer_writes(*fw_a);
  answer_writes(*fw_b);
  fw_a->clear_requests();
  fw_b->clear_requests();

  const std::uint64_t held = record_with(Obj::SystemInfo, 1);
  const std::uint64_t other = record_with(Obj::OptionalBytes, 2);
  const std::uint64_t for_b = record_with(Obj::SystemInfo, 3);
  auto guard = bridge::pool(Obj::SystemInfo).look_up(held)->lock().try_lock(rt::ObjectLock::Mode::Write);
  ASSERT_TRUE(guard.owns());

  Args first = on(a), second = on(a), third = on(b);
  lend(first, Obj::SystemInfo, held);
  lend(second, Obj::OptionalBytes, other);
  lend(third, Obj::SystemInfo, for_b);
  const Posted waits = post(kSetSystemInfo, first);
  const Posted behind = post(kSetOptionalBytes, second);
  const Posted elsewhere = post(kSetSystemInfo, third);

  EXPECT_TRUE(answered(elsewhere, Obj::SystemInfo));
  ASSERT_EQ(fw_b->requests().size(), 1u);
  EXPECT_EQ(fw_b->requests()[0].payload.at(0), 3);
  EXPECT_EQ(FakeHost::instance().queued(behind.port), 0u);
  EXPECT_TRUE(fw_a->requests().empty());

  guard.release();
  EXPECT_TRUE(answered(waits, Obj::SystemInfo));
  EXPECT_TRUE(answered(behind, Obj::OptionalBytes));
  const auto requests = fw_a->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].cmd, cmd::kSystemInfo);
  EXPECT_EQ(requests[1].cmd, cmd::kOptionBytes);
  bridge::pool(Obj::SystemInfo).decrement(held);
  bridge::pool(Obj::OptionalBytes).decrement(other);
  bridge::pool(Obj::SystemInfo).decrement(for_b);
}

}  // namespace call_order
