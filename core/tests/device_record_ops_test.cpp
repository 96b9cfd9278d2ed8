// The device's record operations against the simulated device: reads, writes, keyed writes and
// list reads, the function layer of the device-information read, an unknown device, and the
// record rows called by id through the library's exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/quvo_device/device_api/record_ops.h"
#include "api/quvo_device/status/device_status.h"
#include "protocol_env.h"
#include "record_calls.h"

using namespace quvo;
using namespace quvo::device;
using namespace std::chrono_literals;
using quvo::test::Args;
using quvo::test::FakeHost;
using quvo::test::Reply;
using quvo::wire::Obj;
using Fw = quvo::hidsim::FirmwareModel;

namespace {

// Reduces a typed record to its raw bytes, so that reads and writes of different record types fit
// one std::function signature in the tables below. An absent result stays nullopt and is not
// turned into an empty list, because an empty record is a valid answer in the empty-write check.
template <class T>
std::optional<ByteVec> bytes_of_result(const std::optional<T>& r) {
  if (!r) return std::nullopt;
  return r->bytes().into_vec();
}

// Does the same for a list of records. An empty record keeps its place as an empty entry, so a
// whole list can be compared with the items stored on the device.
template <class T>
std::vector<ByteVec> bytes_of_list(const std::vector<T>& list) {
  std::vector<ByteVec> out;
  for (const T& r : list) out.push_back(r.bytes().into_vec());
  return out;
}

// Waits on the test's own thread until the task has finished, so the device's request log can be
// checked as soon as this returns.
template <class T>
T block(rt::Task<T> task) {
  return rt::block_on(std::move(task));
}

// Makes n bytes that count up from first and wrap past 0xFF: pattern(3, 0xFE) is FE FF 00.
// Starting at a different value gives different content, which shows where bytes came from.
ByteVec pattern(std::size_t n, std::uint8_t first) {
  ByteVec v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

// Answers every write with its payload reversed, so a result shows it is the device's reply.
std::optional<Fw::Reply> reversed(const Fw::Request& r) {
  // The cases that compare this answer send ascending bytes, so an echo of what was sent cannot
  // pass for it: 1, 2, 3 comes back as 3, 2, 1. An empty payload stays empty.
  return Fw::Reply{0, ByteVec(r.payload.rbegin(), r.payload.rend())};
}

// Sets only the status and leaves the other fields of the fault at their defaults, so a case built
// with it turns on how the operation judges that one byte.
Fw::Fault answer_status(std::uint8_t status) {
  Fw::Fault f;
  f.status = status;
  return f;
}

// Starts each test with one plugged device that uses report id 0x21 and with an empty request log.
class RecordOps : public quvo::test::ProtocolTest {
 protected:
  void SetUp() override {
    ProtocolTest::SetUp();
    dev_ = plug_protocol(hidsim::descriptors::protocol_21(), &fw_);
    // Drops any requests that plugging in may have caused. The unknown-device test relies on this,
    // since it expects a count of zero without clearing the log itself.
    fw_->clear_requests();
  }

  // Reads the layer through the library's status call, so the tests see the value a caller of the
  // library would get.
  std::optional<std::uint8_t> fn_layer() { return quvo_device_get_status(dev_).fn_layer; }

  DeviceId dev_ = 0;
  // Null until SetUp plugs the device in; plug_protocol fills it.
  Fw* fw_ = nullptr;
};

// ---- Reads ------------------------------------------------------------------------------------

TEST_F(RecordOps, ReadsAskTheirCommandAndIndexWithAnEmptyPayload) {
  using Read = std::function<std::optional<ByteVec>(DeviceId)>;
  // The status column holds the status the device replies with. The rows spread 0, 2 and 3 over
  // the records, since a read accepts all three. Rows that use get_record have no index argument
  // and must ask for index 0.
  const struct {
    const char* name;
    std::uint8_t cmd, index, status;
    Read read;
  } cases[] = {
      {"advanced key", 0x1D, 255, 0, [](DeviceId d) { return bytes_of_result(block(get_record_at<AdvancedKeyBinding>(d, 255))); }},
      {"ambient led", 0x2A, 4, 2, [](DeviceId d) { return bytes_of_result(block(get_record_at<AmbientLED>(d, 4))); }},
      {"analog key", 0x14, 9, 3, [](DeviceId d) { return bytes_of_result(block(get_record_at<AnalogKeyInfo>(d, 9))); }},
      {"analog key 2", 0x1C, 0, 0, [](DeviceId d) { return bytes_of_result(block(get_record_at<AnalogKeyInfo2>(d, 0))); }},
      {"touch", 0x13, 1, 0, [](DeviceId d) { return bytes_of_result(block(get_record_at<TouchSensitivity>(d, 1))); }},
      {"gamepad", 0x28, 0, 0, [](DeviceId d) { return bytes_of_result(block(get_record<GamePadCfg>(d))); }},
      {"radio", 0x04, 0, 3, [](DeviceId d) { return bytes_of_result(block(get_record<RFConfig>(d))); }},
      {"system", 0x02, 0, 0, [](DeviceId d) { return bytes_of_result(block(get_record<SystemInfo>(d))); }},
      {"options", 0x03, 0, 0, [](DeviceId d) { return bytes_of_result(block(get_record<OptionalBytes>(d))); }},
      {"effect", 0x26, 0, 0, [](DeviceId d) { return bytes_of_result(block(get_record<LedEffect>(d))); }},
      {"device info", 0x00, 0, 0, [](DeviceId d) { return bytes_of_result(block(get_record<DeviceInfo>(d))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fw_->clear_requests();
    // Lengths differ from the layouts on purpose: the record is the reply as it came.
    const ByteVec stored = pattern(70, c.cmd);
    // The pattern starts at the command byte, so a reply meant for another row would not match.
    // Its 70 bytes are also more than the 56 payload bytes that one report of this device carries.
    fw_->set_record(c.cmd, c.index, stored, c.status);
    EXPECT_EQ(c.read(dev_), stored);
    const auto requests = fw_->requests();
    // One request exactly: a single read neither probes first nor asks again after a good reply.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].report_id, 0x21);
    EXPECT_EQ(requests[0].cmd, c.cmd);
    EXPECT_EQ(requests[0].index, c.index);
    EXPECT_TRUE(requests[0].payload.empty());
  }
}

TEST_F(RecordOps, ReadsRefuseStatusOneAndFourAndAbove) {
  fw_->set_record(0x28, 0, {1, 2, 3});
  // Status 1 lies between the accepted 0 and 2, so a check for "at most 3" would wrongly let it
  // through. The stored record keeps its three bytes throughout, and only the status changes.
  for (std::uint8_t status : {1, 4, 0x10}) {
    SCOPED_TRACE(int(status));
    fw_->set_fault(0x28, 0, answer_status(status));
    EXPECT_FALSE(block(get_record<GamePadCfg>(dev_)));
  }
}

TEST_F(RecordOps, DeviceInfoReadRecordsTheFunctionLayer) {
  // The layer is byte 9 of the reply, counted from 0. The first reply has 2 there. The second ends
  // at byte 7, so the layer becomes 0 and does not keep its old value. The third also has 2 at
  // byte 9, but its status is refused and the layer stays 5.
  const struct {
    const char* name;
    ByteVec reply;
    std::optional<std::uint8_t> status;  // a refused reply
    std::optional<std::uint8_t> layer;   // after the read, starting from 5
  } cases[] = {
      {"byte 9 of a 12-byte reply", {0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 10, 11}, std::nullopt, 2},
      {"an 8-byte reply", pattern(8, 0x40), std::nullopt, 0},
      {"a refused reply", {0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 10, 11}, 0x10, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from 5, a value found in none of the expected updates, tells "set to 0" apart from
    // "not touched".
    with_live_status(dev_, [](DeviceStatus& s) { s.fn_layer = 5; });
    fw_->clear_faults();
    fw_->set_record(0x00, 0, c.reply);
    if (c.status) fw_->set_fault(0x00, 0, answer_status(*c.status));
    const auto info = block(get_record<DeviceInfo>(dev_));
    // The 8-byte reply still gives a record: a missing layer byte does not make the read fail.
    EXPECT_EQ(info.has_value(), !c.status);
    EXPECT_EQ(fn_layer(), c.layer);
  }

  // The write of the same record leaves the status alone, whatever the device answers.
  fw_->clear_faults();
  with_live_status(dev_, [](DeviceStatus& s) { s.fn_layer = 5; });
  // Byte 9 of the record sent is 7, so the layer would no longer be 5 if the write path took it
  // from there.
  EXPECT_TRUE(block(set_record<DeviceInfo>(dev_, {0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 10, 11})));
  EXPECT_EQ(fn_layer(), 5);
}

// ---- Writes -----------------------------------------------------------------------------------

TEST_F(RecordOps, WritesSendTheBytesAndAnswerTheDevicesReply) {
  using Write = std::function<std::optional<ByteVec>(DeviceId, ByteVec)>;
  // Indexes such as 200 and 255 must reach the device unchanged. The draw item row passes its
  // command itself, because draw data is not tied to one command: the list test below reads the
  // same type under 0x22 and 0x23.
  const struct {
    const char* name;
    std::uint8_t cmd, index;
    Write write;
  } cases[] = {
      {"ambient led", 0x2A, 200, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record_at<AmbientLED>(d, 200, b))); }},
      {"touch", 0x13, 3, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record_at<TouchSensitivity>(d, 3, b))); }},
      {"advanced key", 0x1D, 255, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record_at<AdvancedKeyBinding>(d, 255, b))); }},
      {"analog key", 0x14, 1, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record_at<AnalogKeyInfo>(d, 1, b))); }},
      {"analog key 2", 0x1C, 2, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record_at<AnalogKeyInfo2>(d, 2, b))); }},
      {"key", 0x10, 7, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record_at<KeyInfo>(d, 7, b))); }},
      {"light", 0x11, 8, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record_at<LEDInfo>(d, 8, b))); }},
      {"colour table", 0x12, 9, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record_at<ColorTable>(d, 9, b))); }},
      {"draw item, any command", 0x22, 5, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record_under<LcdDrawData>(d, 0x22, 5, b))); }},
      {"options", 0x03, 0, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record<OptionalBytes>(d, b))); }},
      {"gamepad", 0x28, 0, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record<GamePadCfg>(d, b))); }},
      {"radio", 0x04, 0, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record<RFConfig>(d, b))); }},
      {"effect", 0x26, 0, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record<LedEffect>(d, b))); }},
      {"system", 0x02, 0, [](DeviceId d, ByteVec b) { return bytes_of_result(block(set_record<SystemInfo>(d, b))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fw_->clear_requests();
    fw_->set_handler(c.cmd, &reversed);
    // 60 bytes: two reports of report id 0x21.
    const ByteVec sent = pattern(60, c.cmd);
    // The expected value is the reversed payload, so returning the caller's own bytes as the
    // result would fail here.
    EXPECT_EQ(c.write(dev_, sent), ByteVec(sent.rbegin(), sent.rend()));
    const auto requests = fw_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].cmd, c.cmd);
    EXPECT_EQ(requests[0].index, c.index);
    EXPECT_EQ(requests[0].payload, sent);
    // A report carries 56 payload bytes, so 60 bytes go out as 56 and 4, and the device joins them
    // into one request.
    EXPECT_EQ(requests[0].segments, 2u);
  }

  // An empty record sends one report without payload bytes; the reply decides the result.
  fw_->clear_requests();
  // Command 0x10 still has the reversing handler from the loop, which answers an empty payload
  // with an empty one and status 0. The result must therefore be present and empty; nullopt would
  // not compare equal to ByteVec{}.
  EXPECT_EQ(bytes_of_result(block(set_record_at<KeyInfo>(dev_, 1, {}))), ByteVec{});
  ASSERT_EQ(fw_->request_count(), 1u);
  EXPECT_TRUE(fw_->requests()[0].payload.empty());
}

TEST_F(RecordOps, KeyedWriteAcceptsOnlyStatusZeroTwoAndThree) {
  fw_->set_handler(0x10, &reversed);
  for (std::uint8_t status : {0, 1, 2, 3, 4, 0x10}) {
    SCOPED_TRACE(int(status));
    // The fault overrides the status 0 that the handler returns, so the same write is judged under
    // each status in turn.
    fw_->set_fault(0x10, 7, answer_status(status));
    const bool accepted = status == 0 || status == 2 || status == 3;
    EXPECT_EQ(block(set_record_at<KeyInfo>(dev_, 7, {1, 2, 3})).has_value(), accepted);
  }
}

// ---- Lists ------------------------------------------------------------------------------------

TEST_F(RecordOps, ListReadsAnswerOneRecordPerIndexUntilTheEnd) {
  using List = std::function<std::vector<ByteVec>(DeviceId)>;
  // The two layer rows share one function and differ in the layer number: 1 reads command 0x22 and
  // 2 reads 0x23.
  const struct {
    const char* name;
    std::uint8_t cmd;
    List read;
  } cases[] = {
      {"keys", 0x10, [](DeviceId d) { return bytes_of_list(block(get_records<KeyInfo>(d))); }},
      {"lights", 0x11, [](DeviceId d) { return bytes_of_list(block(get_records<LEDInfo>(d))); }},
      {"colour tables", 0x12, [](DeviceId d) { return bytes_of_list(block(get_records<ColorTable>(d))); }},
      {"touch", 0x13, [](DeviceId d) { return bytes_of_list(block(get_records<TouchSensitivity>(d))); }},
      {"analog keys", 0x14, [](DeviceId d) { return bytes_of_list(block(get_records<AnalogKeyInfo>(d))); }},
      {"analog keys 2", 0x1C, [](DeviceId d) { return bytes_of_list(block(get_records<AnalogKeyInfo2>(d))); }},
      {"advanced keys", 0x1D, [](DeviceId d) { return bytes_of_list(block(get_records<AdvancedKeyBinding>(d))); }},
      {"ambient leds", 0x2A, [](DeviceId d) { return bytes_of_list(block(get_records<AmbientLED>(d))); }},
      {"layer main", 0x22, [](DeviceId d) { return bytes_of_list(block(get_lcd_draw_datas(d, 1))); }},
      {"layer sleep", 0x23, [](DeviceId d) { return bytes_of_list(block(get_lcd_draw_datas(d, 2))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fw_->clear_requests();
    // Items of different lengths give records of different lengths.
    const std::vector<ByteVec> items = {pattern(3, c.cmd), pattern(48, 1), {}, pattern(70, 9)};
    // The empty third item checks that an accepted reply without bytes counts as a record. The
    // list ends at a refused index, not at an empty one.
    fw_->set_list(c.cmd, items);
    EXPECT_EQ(c.read(dev_), items);
    const auto requests = fw_->requests();
    // Four items take five requests: indexes 0 to 3 are answered and index 4 is refused. The loop
    // below also requires them to arrive in rising order with no index repeated.
    ASSERT_EQ(requests.size(), items.size() + 1);  // the last index answers "no such index"
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].cmd, c.cmd);
      EXPECT_EQ(requests[i].index, i);
      EXPECT_TRUE(requests[i].payload.empty());
    }
  }
  EXPECT_EQ(logged("get_key_infos"), 1u);
  // The numbers in the line are hexadecimal: command 22, index 04 and status 10. Index 4 is the
  // first one after the four items, and only the layer main row uses command 22, hence one line.
  EXPECT_EQ(logged("Request all index: Response from device with bad status 22 04 10"), 1u);
  // Every row stores the same four items, so each adds one such line.
  EXPECT_EQ(logged("Request all index: Done with 4 elements"), std::size(cases));
}

TEST_F(RecordOps, LedIndexCountCountsTheAnsweredIndexes) {
  // Every index answers: indexes 0 to 254, and 255 is never asked.
  fw_->answer_every_index(0x27, {0xAB});
  // The result counts answers and is not the last index: 0 to 254 makes 255.
  EXPECT_EQ(block(get_led_index_count(dev_)), 255);
  EXPECT_EQ(logged("Request all index: Reached end of index 27 "), 1u);
  EXPECT_EQ(fw_->requests().back().index, 254);
  // With three items, indexes 0 to 2 are answered and index 3 ends the count.
  fw_->set_list(0x27, {{1}, {2}, {3}});
  EXPECT_EQ(block(get_led_index_count(dev_)), 3);
}

// ---- An unknown device ------------------------------------------------------------------------

TEST_F(RecordOps, UnknownDeviceGivesTheAbsentResultAndSendsNothing) {
  // An id next to the plugged device's own, which no device in this test has.
  const DeviceId unknown = dev_ + 1;
  EXPECT_FALSE(block(get_record<GamePadCfg>(unknown)));
  EXPECT_FALSE(block(set_record_at<KeyInfo>(unknown, 0, {1, 2})));
  EXPECT_TRUE(block(get_records<KeyInfo>(unknown)).empty());
  EXPECT_EQ(block(get_led_index_count(unknown)), 0);
  // The log belongs to the plugged device, so zero also shows that no call fell back to it.
  EXPECT_EQ(fw_->request_count(), 0u);
  // 2 single requests + 2 lists of eight attempts.
  EXPECT_EQ(logged("No codec found for device"), 2u + 16u);
  // Command 10 at index 00, eight times: after a failure the list asks for the same index again
  // and does not move on to the next. The count read uses command 27, so its attempts are not
  // among these lines.
  EXPECT_EQ(logged("Request all index: No response from device 10 00"), 8u);
  EXPECT_EQ(logged("Request all index: Too many consecutive failures for cmd 10"), 1u);
  // Both lists, the keys and the index count, finish normally with nothing found, which is why
  // their results are empty and 0 and not an error.
  EXPECT_EQ(logged("Request all index: Done with 0 elements"), 2u);
}

// ---- Through the bridge -----------------------------------------------------------------------

std::string id_text(u128 id) { return u128_to_string(id); }

// A posted call whose reply the test collects later.
struct Pending {
  std::int64_t port;
  Reply wait() {
    // If no message arrives, the expectation below records the failure and the reply is built from
    // no bytes, so the empty optional is never dereferenced.
    auto msg = FakeHost::instance().wait_message(port);
    EXPECT_TRUE(msg.has_value());
    return Reply::of(msg ? msg->bytes : quvo::test::Bytes{});
  }
};

// Posts the call and returns without waiting for its reply. The lock test needs that gap to look
// at the record while the call is still running.
Pending start(std::int32_t id, const quvo::test::Bytes& args) {
  FakeHost& host = FakeHost::instance();
  // A port of its own for each call keeps the replies of separate calls apart.
  const std::int64_t port = host.new_port();
  const auto len = static_cast<std::int32_t>(args.size());
  core_dispatch_primary(id, port, quvo::test::library_vector(args), len, len);
  return Pending{port};
}

// V must be the record type that the Obj value stands for. The handle is only read here, so the
// caller still has to release it.
template <class V>
ByteVec object_bytes(Obj type, std::uint64_t handle) {
  return quvo::test::value_of<V>(type, handle).bytes().into_vec();
}

// An optional object in a reply: its handle.
std::optional<std::uint64_t> optional_handle(Reply& r) {
  EXPECT_TRUE(r.ok());
  // The reply is read front to back, and a handle follows the flag only when the flag is set.
  // Reading one regardless would run into whatever comes next.
  if (!r.flag()) return std::nullopt;
  return r.handle();
}

TEST_F(RecordOps, RecordLocksAreReleasedWhileTheDeviceIsWaitedFor) {
  FakeHost::instance();
  // Must stay well above the 400 ms delay set below, or the call could give up before the late
  // reply arrives.
  rt::timing().reply = 3000ms;
  // One row for each way a call can hold its record argument, shared or exclusive. Both must let
  // go of it before waiting for the device.
  const struct {
    const char* name;
    std::int32_t id;
    Obj type;
    std::uint8_t cmd;
  } cases[] = {
      {"shared", 643, Obj::KeyInfo, 0x10},
      {"exclusive", 637, Obj::AnalogKeyInfo2, 0x1C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fw_->clear_requests();
    Fw::Fault late;
    late.delay = 400ms;
    fw_->set_record(c.cmd, 3, {});
    fw_->set_fault(c.cmd, 3, late);
    const std::uint64_t h = c.type == Obj::KeyInfo
                                ? quvo::test::enter(c.type, KeyInfo(RwBytes::from_vec(pattern(24, 1))))
                                : quvo::test::enter(c.type, AnalogKeyInfo2(RwBytes::from_vec(pattern(24, 1))));
    Args a;
    a.text(id_text(dev_)).u8(3);
    quvo::test::lend(a, c.type, h);
    Pending call = start(c.id, a);

    // Waits for the request itself and not for a fixed time. From here about 400 ms remain before
    // the reply, and the lock has to be tried within them.
    ASSERT_TRUE(fw_->wait_for_requests(1, 2000ms));
    // The request is at the device and its reply is still to come: the record is free.
    auto guard = bridge::pool(c.type).look_up(h)->lock().try_lock(rt::ObjectLock::Mode::Write);
    // A write lock is refused while anyone holds the record, even as a reader, so getting it rules
    // out both a shared and an exclusive hold.
    EXPECT_TRUE(guard.owns());
    // Given back before the reply is collected, so the test does not hold the record while the
    // call finishes.
    guard.release();

    Reply r = call.wait();
    EXPECT_TRUE(optional_handle(r).has_value());
    // The record's bytes were taken before its lock was released: the device received all 24 of
    // them.
    EXPECT_EQ(fw_->requests()[0].payload, pattern(24, 1));
    bridge::pool(c.type).decrement(h);
  }
}

TEST_F(RecordOps, KeyedWriteByIdSendsOnlyTheViewAndAnswersANewRecord) {
  FakeHost::instance();
  fw_->set_handler(0x10, &reversed);
  // A key that views bytes 4..35 of a larger buffer: two layers, 32 bytes.
  auto buffer = RwBytes::from_vec(pattern(64, 0));
  // The view starts at byte 4 and is 32 bytes long, so neither the 4 bytes before it nor the 28
  // after it may be sent.
  const std::uint64_t h = quvo::test::enter(Obj::KeyInfo, KeyInfo(*buffer.ref_at(4, 32)));
  Args a;
  a.text(id_text(dev_)).u8(6);
  quvo::test::lend(a, Obj::KeyInfo, h);
  Reply r = start(643, a).wait();
  const auto result = optional_handle(r);
  ASSERT_TRUE(result);
  EXPECT_TRUE(r.at_end());

  // The buffer holds its own offsets as values, so the view's content is 4, 5 and so on up to 35.
  const ByteVec sent = pattern(32, 4);
  ASSERT_EQ(fw_->request_count(), 1u);
  EXPECT_EQ(fw_->requests()[0].payload, sent);
  EXPECT_EQ(object_bytes<KeyInfo>(Obj::KeyInfo, *result), ByteVec(sent.rbegin(), sent.rend()));
  EXPECT_EQ(buffer.into_vec(), pattern(64, 0));  // the argument keeps its bytes
  // The result is a new object with its own handle, so it and the argument are released
  // separately.
  bridge::pool(Obj::KeyInfo).decrement(*result);
  bridge::pool(Obj::KeyInfo).decrement(h);
}

TEST_F(RecordOps, ListAndLayerRowsById) {
  FakeHost::instance();
  fw_->set_list(0x10, {pattern(16, 1), pattern(24, 2)});
  Reply keys = start(600, Args().text(id_text(dev_))).wait();
  ASSERT_TRUE(keys.ok());
  // The count comes first and the handles follow in index order, so each must be read in turn
  // before the end check below.
  ASSERT_EQ(keys.count(), 2);
  for (const ByteVec& expected : {pattern(16, 1), pattern(24, 2)}) {
    const std::uint64_t h = keys.handle();
    EXPECT_EQ(object_bytes<KeyInfo>(Obj::KeyInfo, h), expected);
    bridge::pool(Obj::KeyInfo).decrement(h);
  }
  EXPECT_TRUE(keys.at_end());

  // Layer main is command 0x22; an index outside 0..2 fails before anything is sent.
  fw_->set_list(0x22, {pattern(20, 5)});
  fw_->clear_requests();
  Reply main = start(602, Args().text(id_text(dev_)).i32(1)).wait();
  ASSERT_TRUE(main.ok());
  ASSERT_EQ(main.count(), 1);
  bridge::pool(Obj::LcdDrawData).decrement(main.handle());
  EXPECT_EQ(fw_->requests().at(0).cmd, 0x22);
  fw_->clear_requests();
  // The nearest values on either side of the valid range. The negative one shows that the number
  // is read as signed, since the message must end in -1.
  for (std::int32_t layer : {3, -1}) {
    Reply bad = start(602, Args().text(id_text(dev_)).i32(layer)).wait();
    EXPECT_TRUE(bad.panicked());
    EXPECT_EQ(bad.panic_message(), "internal error: entered unreachable code: Invalid variant for ScreenLayer: " +
                                       std::to_string(layer));
  }
  // The log was cleared before both bad calls, so zero shows that the layer is checked before any
  // request goes out.
  EXPECT_EQ(fw_->request_count(), 0u);

  // The handle's ids, 0 for a device the HID layer does not know.
  auto sync_u16 = [](std::int32_t id, u128 device) {
    // These rows answer directly, without a port, so the returned bytes are read at once.
    Reply r = Reply::of(quvo::test::call_sync(id, Args().text(id_text(device))));
    EXPECT_TRUE(r.ok());
    return r.scalar<std::uint16_t>();
  };
  EXPECT_EQ(sync_u16(659, dev_), hidsim::kDefaultVendorId);
  EXPECT_EQ(sync_u16(629, dev_), 0x0001);
  EXPECT_EQ(sync_u16(659, dev_ + 1), 0);
  EXPECT_EQ(sync_u16(629, dev_ + 1), 0);
}

}  // namespace
