// Output reports and device queries against the simulated device.
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/hid/report_output.h"
#include "bridge/pools.h"
#include "api/base/values.h"
#include "fake_host.h"
#include "hid_registry_env.h"

namespace {

using quvo::DeviceId;
using quvo::test::kWait;
using quvo::test::RegistryTest;
namespace hid = quvo::hid;
namespace hidsim = quvo::hidsim;
namespace descriptors = quvo::hidsim::descriptors;

// Fills the report with 1, 2, 3 and so on, wrapping to 0 after 255, and then puts the id over the
// first byte: report(0x21, 5) is 21 02 03 04 05. Length 0 gives an empty report with no id.
std::vector<std::uint8_t> report(std::uint8_t id, std::size_t length) {
  std::vector<std::uint8_t> r(length);
  for (std::size_t i = 0; i < length; ++i) r[i] = static_cast<std::uint8_t>(i + 1);
  if (length != 0) r[0] = id;
  return r;
}

// The lines about report-id questions logged after `mark` (reader threads log beside them).
std::vector<std::string> report_id_lines(std::size_t mark) {
  std::vector<std::string> out;
  for (auto& line : quvo::test::LogLines::instance().since(mark))
    if (line.find("has_report_id") != std::string::npos) out.push_back(line);
  return out;
}

// The details field of an error already holds this wrapped form, so both the returned errors and
// the log lines are compared with it.
std::string debug(const std::string& details) { return "HidError { details: \"" + details + "\" }"; }

// Plugs in one device with three interfaces before each test. Report 0x21 belongs to paths_[0] and
// report 0x22 to paths_[1]; the third interface is never opened by the registry. Tests speak to
// the registry through uuid_ and to the simulator through sim_ and paths_, so they can check both
// ends of a write.
class OutputTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    hidsim::DeviceSpec spec = device("OUT-1", {iface(descriptors::protocol_21()), iface(descriptors::protocol_22()),
                                               iface(descriptors::consumer_control())});
    spec.vendor_id = 32905;
    spec.product_id = 0x0107;
    spec.product = "Quvo Pad";
    uuid_ = plug(spec, &sim_);
    paths_ = hidsim::interface_paths(sim_);
    // The arrival is told after the first interface; wait for the second one too.
    ASSERT_TRUE(quvo::test::LogLines::instance().wait_for(log_mark_, "Sub device updated"));
  }

  // The registry's id for the device. It changes when the device is registered again, while sim_
  // keeps naming the same simulated device.
  DeviceId uuid_ = 0;
  hidsim::DeviceId sim_ = 0;
  std::vector<std::string> paths_;
};

TEST_F(OutputTest, ReportsArePaddedToTheirDeclaredSize) {
  struct Case {
    std::uint8_t id;
    std::size_t length;
    std::size_t path;
    // The declared size includes the id byte: 5 bytes for report 0x21 go out as 64, the last 59 of
    // them zero, and a report that is already 64 long goes out unchanged.
    std::size_t written;
  } cases[] = {{0x21, 5, 0, 64}, {0x21, 64, 0, 64}, {0x22, 5, 1, 1024}, {0x22, 1024, 1, 1024}, {0x21, 1, 0, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.length));
    // Emptied for each case, so the single report found below is the one this case sent.
    hidsim::clear_written();
    const auto data = report(c.id, c.length);
    ASSERT_TRUE(hid::send_report(uuid_, data));
    auto written = hidsim::written(paths_[c.path]);
    ASSERT_EQ(written.size(), 1u);
    auto expected = data;
    expected.resize(c.written, 0);
    EXPECT_EQ(written[0], expected);
  }
}

// Each case must fail with its own message. The first breaks two rules, no data and an unknown
// device, and has to report the data, which fixes the order of those checks. The last two are one
// byte over the declared sizes of 64 and 1024.
TEST_F(OutputTest, WriteFailuresInTheirOrder) {
  struct Case {
    DeviceId uuid;
    std::vector<std::uint8_t> data;
    std::string details;
  } cases[] = {
      {12345, {}, "Data cannot be empty"},
      {12345, report(0x21, 5), "Device not found"},
      {uuid_, report(0x03, 5), "Report id not found"},  // an input-only report
      {uuid_, report(0x05, 5), "Report id not found"},  // not declared at all
      {uuid_, report(0x21, 65), "Data size too large max: 64, got: 65"},
      {uuid_, report(0x22, 1025), "Data size too large max: 1024, got: 1025"},
  };
  hidsim::clear_written();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.details);
    // Taken anew for each case, so the count of one below covers only this call's log line.
    const std::size_t mark = quvo::test::LogLines::instance().mark();
    auto sent = hid::send_report(c.uuid, c.data);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().details, debug(c.details));
    EXPECT_EQ(quvo::test::LogLines::instance().count_since(mark, "send_report failed: " + debug(c.details)), 1u);
  }
  // A refused report never reaches the device and leaves it registered, unlike a write that fails
  // on the device itself.
  EXPECT_TRUE(hidsim::written_reports().empty());
  EXPECT_TRUE(hid::hid_device_available(uuid_));
}

TEST_F(OutputTest, FailedWriteRemovesTheDevice) {
  hidsim::Faults faults;
  faults.write_fails = true;
  // Only the second interface is made to fail, yet the whole device is dropped: the later send of
  // report 0x21, which belongs to the healthy first interface, no longer finds it.
  hidsim::set_faults(paths_[1], faults);
  auto sent = hid::send_report(uuid_, report(0x22, 3));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().details, debug("Failed to write report"));
  // The cause goes to the log only; the caller gets the general message without it.
  EXPECT_EQ(logged("Failed to write report: hid_write: write failed (simulated)"), 1u);
  EXPECT_EQ(connections_->count({uuid_, false}), 1u);  // told before the write answered
  EXPECT_FALSE(hid::hid_device_available(uuid_));
  auto again = hid::send_report(uuid_, report(0x21, 3));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().details, debug("Device not found"));
  // The device is still plugged in: the next pass finds it under a new uuid.
  hidsim::clear_faults(paths_[1]);
  const DeviceId back = connections_->wait_arrival(connections_->events().size() - 1);
  EXPECT_NE(back, DeviceId{0});
  // The old uuid is not used again, so a caller that still holds it cannot reach the new
  // registration by accident.
  EXPECT_NE(back, uuid_);
}

TEST_F(OutputTest, Queries) {
  EXPECT_TRUE(hid::hid_device_available(uuid_));
  EXPECT_EQ(hid::hid_device_vid(uuid_).value(), 32905);
  EXPECT_EQ(hid::hid_device_pid(uuid_).value(), 0x0107);
  EXPECT_EQ(hid::hid_device_get_product_name(uuid_).value(), std::optional<std::string>("Quvo Pad"));

  // The lists of every interface, interface after interface.
  auto collections = hid::hid_device_get_collections(uuid_);
  ASSERT_TRUE(collections);
  std::vector<std::uint8_t> outputs, inputs;
  for (const auto& r : collections.value().output_reports) outputs.push_back(r.report_id);
  for (const auto& r : collections.value().input_reports) inputs.push_back(r.report_id);
  EXPECT_EQ(outputs, (std::vector<std::uint8_t>{0x21, 0x22}));  // the third interface is not opened
  EXPECT_EQ(inputs, (std::vector<std::uint8_t>{0x21, 0x22}));
  ASSERT_EQ(collections.value().output_reports.size(), 2u);
  // The size counts the id byte as well, matching the 1024 bytes that a write of report 0x22 puts
  // out.
  EXPECT_EQ(collections.value().output_reports[1].size, 1024u);

  const std::size_t mark = quvo::test::LogLines::instance().mark();
  EXPECT_TRUE(hid::hid_device_has_report_id(uuid_, 0x22));
  EXPECT_FALSE(hid::hid_device_has_report_id(uuid_, 0x02));
  // A known device without the report answers false and logs only the question, with the id in two
  // hex digits. The extra failure line appears for unknown devices.
  EXPECT_EQ(report_id_lines(mark),
            (std::vector<std::string>{"hid has_report_id 22", "hid has_report_id 02"}));
}

TEST_F(OutputTest, DeviceWithoutProductString) {
  hidsim::DeviceSpec spec = device("OUT-2", {iface(descriptors::bootloader_02())});
  spec.product = std::nullopt;
  const DeviceId plain = plug(spec);
  auto name = hid::hid_device_get_product_name(plain);
  ASSERT_TRUE(name);
  // A missing product string is a successful answer with no value, not an error.
  EXPECT_EQ(name.value(), std::nullopt);
}

TEST_F(OutputTest, QueriesOfAnUnknownDevice) {
  const DeviceId unknown = 777;
  struct Case {
    const char* line;
    quvo::Expected<void, quvo::HidError> answer;
  };
  // Drops the value and keeps only success or error, so that queries with different result types
  // fit in one table.
  auto status = [](auto result) -> quvo::Expected<void, quvo::HidError> {
    if (result) return {};
    return quvo::fail(result.error());
  };
  // The queries run while this table is built, before the loop starts, and each one logs its
  // failure once.
  Case cases[] = {
      {"vid failed: ", status(hid::hid_device_vid(unknown))},
      {"pid failed: ", status(hid::hid_device_pid(unknown))},
      {"get_product_name failed: ", status(hid::hid_device_get_product_name(unknown))},
      {"get_collections failed: ", status(hid::hid_device_get_collections(unknown))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_FALSE(c.answer);
    EXPECT_EQ(c.answer.error().details, debug("Device not found"));
    EXPECT_EQ(logged(c.line + debug("Device not found")), 1u);
  }
  const std::size_t mark = quvo::test::LogLines::instance().mark();
  // The answer is a plain bool, so an unknown device looks like a missing report to the caller;
  // only the log tells them apart.
  EXPECT_FALSE(hid::hid_device_has_report_id(unknown, 0x21));
  EXPECT_EQ(report_id_lines(mark),
            (std::vector<std::string>{"hid has_report_id 21",
                                      "has_report_id failed: " + debug("Device not found in device list")}));
  EXPECT_FALSE(hid::hid_device_available(unknown));
}

// The HID rows through the library's exports, as the application calls them.
TEST_F(OutputTest, BridgeRows) {
  using quvo::test::Args;
  using quvo::test::Bytes;
  using quvo::test::HostMsg;
  auto& host = quvo::test::FakeHost::instance();
  // Device ids cross the bridge as text, in the arguments as well as in the replies.
  const std::string id = quvo::u128_to_string(uuid_);
  // A reply starts with an action byte: 0 comes before a result and 1 before an error text.
  auto text_reply = [](std::uint8_t action, const std::string& text) {
    return Bytes(Args().u8(action).text(text).data());
  };

  EXPECT_EQ(quvo::test::call_sync(554, Args().text(id)), (Bytes{0, 1}));
  // Numbers come low byte first: 89 80 is 0x8089, which is 32905. The product id 07 01 in the next
  // call is 0x0107.
  EXPECT_EQ(quvo::test::call_sync(564, Args().text(id)), (Bytes{0, 0x89, 0x80}));
  EXPECT_EQ(quvo::test::call_sync(559, Args().text(id)), (Bytes{0, 0x07, 0x01}));
  // The 1 after the action byte says that the optional name is present; the text follows it.
  EXPECT_EQ(quvo::test::call_sync(556, Args().text(id)), Bytes(Args().u8(0).u8(1).text("Quvo Pad").data()));
  EXPECT_EQ(quvo::test::call_sync(557, Args().text(id).u8(0x22)), (Bytes{0, 1}));
  EXPECT_EQ(quvo::test::call_sync(564, Args().text("777")), text_reply(1, debug("Device not found")));
  EXPECT_EQ(quvo::test::call_posted(566, {}), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(quvo::test::call_posted(573, {}), (Bytes{0, 1}));
  EXPECT_EQ(quvo::test::call_posted(565, Args().text("gone")), text_reply(0, "gone"));
  // A list starts with its 32-bit count, here one device, followed by that device's id.
  EXPECT_EQ(quvo::test::call_posted(548, {}), Bytes(Args().u8(0).i32(1).text(id).data()));

  hidsim::clear_written();
  // The same padding applies through the bridge: two bytes are sent and 64 are written.
  EXPECT_EQ(quvo::test::call_posted(562, Args().text(id).bytes({0x21, 9})), (Bytes{0}));
  ASSERT_EQ(hidsim::written(paths_[0]).size(), 1u);
  EXPECT_EQ(hidsim::written(paths_[0])[0].size(), 64u);
  EXPECT_EQ(quvo::test::call_posted(563, Args().text(id).bytes({})), text_reply(1, debug("Data cannot be empty")));

  // What the application functions were called with; kept alive for calls after the test (the
  // connection subscription stays).
  struct Recorded {
    // Guards the three lists below, which the application functions fill while the test reads
    // them.
    std::mutex m;
    std::vector<std::vector<HostMsg>> reports;
    std::vector<std::vector<HostMsg>> changes;
    std::vector<std::vector<HostMsg>> device_changes;
  };
  auto recorded = std::make_shared<Recorded>();
  // These references stay valid because `recorded` keeps the object alive until the test ends.
  std::mutex& m = recorded->m;
  auto& reports = recorded->reports;
  auto& changes = recorded->changes;

  // Report listener: a callback object lent to 553 and 560.
  const std::uint64_t fn = host.make_function([recorded](const std::vector<HostMsg>& args) {
    std::lock_guard<std::mutex> held(recorded->m);
    recorded->reports.push_back(args);
    return quvo::test::output_flag(true);
  });
  Bytes made;
  // Callback objects are made on the host's UI thread. `made` is filled by reference and read
  // right after, so this relies on run_on_ui returning only once the call is done.
  host.run_on_ui([&] { made = quvo::test::call_sync(543, Args().u64(fn)); });
  ASSERT_EQ(made.size(), 13u);
  std::uint64_t object = 0;
  std::memcpy(&object, made.data() + 1, 8);
  auto& callbacks = quvo::bridge::pool(quvo::wire::Obj::SafeCallback2u128Vecu8);
  callbacks.increment(object);  // the count a lent argument gives back
  EXPECT_EQ(quvo::test::call_posted(553, Args().text(id).u64(object)), (Bytes{0}));
  ASSERT_TRUE(hidsim::push_input(paths_[0], {0x21, 0x42}));
  // The report passes through a reader thread before it is recorded, so the test has to wait for
  // it.
  ASSERT_TRUE(hidsim::wait_until([&] {
    std::lock_guard<std::mutex> held(m);
    return reports.size() == 1;
  }, kWait));
  {
    std::lock_guard<std::mutex> held(m);
    ASSERT_EQ(reports[0].size(), 2u);
    EXPECT_EQ(reports[0][0].text, id);
    // Input reaches the listener as it was read: the report id comes first and nothing is padded.
    EXPECT_EQ(reports[0][1].bytes, (Bytes{0x21, 0x42}));
  }
  // Lent a second time, so it needs another count. The count the object was made with belongs to
  // the test and is given back on the UI thread further down.
  callbacks.increment(object);
  EXPECT_EQ(quvo::test::call_posted(560, Args().text(id).u64(object)), (Bytes{0}));
  ASSERT_TRUE(hidsim::push_input(paths_[0], {0x21, 0x43}));
  // Makes sure the reader has really taken the report. Without this, the unchanged list below
  // could just mean that the input was still waiting.
  ASSERT_TRUE(hidsim::wait_until([&] { return hidsim::pending_input(paths_[0]) == 0; }, kWait));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::mutex> held(m);
    EXPECT_EQ(reports.size(), 1u);
  }
  host.run_on_ui([&] { callbacks.decrement(object); });

  // Connection subscription: the replay reaches the application before the call answers.
  const std::uint64_t on_change = host.make_function([recorded](const std::vector<HostMsg>& args) {
    std::lock_guard<std::mutex> held(recorded->m);
    recorded->changes.push_back(args);
    return quvo::test::output_flag(true);
  });
  host.run_on_ui([&] { made = quvo::test::call_sync(542, Args().u64(on_change)); });
  ASSERT_EQ(made.size(), 13u);
  std::memcpy(&object, made.data() + 1, 8);
  EXPECT_EQ(quvo::test::call_posted(661, Args().u64(object)), (Bytes{0}));
  {
    std::lock_guard<std::mutex> held(m);
    // Checked without waiting, because the replay must be complete when the call answers.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0][0].text, id);
    EXPECT_TRUE(changes[0][1].flag);
  }

  // Unsubscribing with another callback object made from the same application function ends
  // the subscription and announces the device as gone to it, once.
  const std::uint64_t on_change_again = host.encode_again(on_change);
  host.run_on_ui([&] { made = quvo::test::call_sync(542, Args().u64(on_change_again)); });
  ASSERT_EQ(made.size(), 13u);
  std::memcpy(&object, made.data() + 1, 8);
  EXPECT_EQ(quvo::test::call_posted(665, Args().u64(object)), (Bytes{0}));
  {
    std::lock_guard<std::mutex> held(m);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1][0].text, id);
    // The flag is false although the device is still plugged in: the announcement comes from
    // unsubscribing, not from a real departure.
    EXPECT_FALSE(changes[1][1].flag);
  }
  // The device module's subscription (662) replays, then hears the departure.
  const std::uint64_t on_device_change = host.make_function([recorded](const std::vector<HostMsg>& args) {
    std::lock_guard<std::mutex> held(recorded->m);
    recorded->device_changes.push_back(args);
    return quvo::test::output_flag(true);
  });
  host.run_on_ui([&] { made = quvo::test::call_sync(542, Args().u64(on_device_change)); });
  ASSERT_EQ(made.size(), 13u);
  std::memcpy(&object, made.data() + 1, 8);
  EXPECT_EQ(quvo::test::call_posted(662, Args().u64(object)), (Bytes{0}));

  hidsim::unplug(sim_);
  // Two entries are expected: the replay made on subscribing, with a true flag, and the departure,
  // with a false one.
  ASSERT_TRUE(hidsim::wait_until([&] {
    std::lock_guard<std::mutex> held(m);
    return recorded->device_changes.size() == 2;
  }, kWait));
  // Leaves time for a wrong extra call to arrive before the lists are checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::mutex> held(m);
    // Still two: the subscription that was ended earlier hears nothing of the real departure.
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_TRUE(recorded->device_changes[0][1].flag);
    EXPECT_EQ(recorded->device_changes[1][0].text, id);
    EXPECT_FALSE(recorded->device_changes[1][1].flag);
  }
  const std::uint64_t on_device_change_again = host.encode_again(on_device_change);
  host.run_on_ui([&] { made = quvo::test::call_sync(542, Args().u64(on_device_change_again)); });
  std::memcpy(&object, made.data() + 1, 8);
  // The device is already gone, so only the answer to this call is checked.
  EXPECT_EQ(quvo::test::call_posted(666, Args().u64(object)), (Bytes{0}));

  // The row prints its line to standard output, not to the log, so the output is captured around
  // the call.
  testing::internal::CaptureStdout();
  // One filter: a count of 1, the vendor id, and a 0 that marks the product id as absent, which is
  // printed as "none".
  const Bytes filters = Args().i32(1).u16(32905).u8(0);
  EXPECT_EQ(quvo::test::call_posted(577, filters), (Bytes{0, 0, 0, 0, 0}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "request_device vpid: [(32905, none)]\n");
}

}  // namespace
