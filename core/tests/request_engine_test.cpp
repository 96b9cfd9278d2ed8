/*
 * Runs requests against a simulated device and checks what comes back, what was written and what
 * was logged. A request goes through ask, which the fixture either runs to its end or start
 * launches in the background, so that several can overlap. The firmware model answers from stored
 * records, lists or handlers, and faults hold answers back or disturb writes. Many checks read log
 * lines, so a mark taken before a step limits them to what that step logged. Changed time limits
 * in rt::timing() stay in force for the later steps of a test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "api/quvo_device/report_codec/request.h"
#include "bounded_wait.h"
#include "protocol_env.h"

using namespace quvo;
using namespace quvo::device;
using namespace std::chrono_literals;
using quvo::test::ProtocolTest;

namespace {

using Response = std::optional<DeviceResponse<RwBytes>>;

// The payload is taken by value, so it lives in the coroutine frame until it is moved into the
// request; a reference could outlive the caller's buffer.
rt::Task<Response> ask(DeviceId uuid, std::uint8_t rid, std::uint8_t c, std::uint8_t idx,
                       ByteVec payload = {}) {
  co_return co_await request_with_header<RwBytes>(uuid, rid, kEchoHost, c, idx,
                                                  RwBytes::from_vec(std::move(payload)));
}

// Returns at once with a future while the request runs on the runtime's io context.
std::future<Response> start(DeviceId uuid, std::uint8_t rid, std::uint8_t c, std::uint8_t idx) {
  return asio::co_spawn(rt::Runtime::instance().io(), ask(uuid, rid, c, idx), asio::use_future);
}

ByteVec bytes(std::size_t n) {
  ByteVec v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

}  // namespace

TEST_F(ProtocolTest, RequestRoundTripAndSendingLines) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  fw->set_record(0x00, 0, {1, 2, 3});
  fw->answer_every_index(0x10, {});
  fw->answer_every_index(0x13, {});
  fw->answer_every_index(0x16, {});

  auto info = run(ask(id, 0x21, 0x00, 0));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->payload.into_vec(), (ByteVec{1, 2, 3}));
  EXPECT_EQ(info->status(), 0);
  EXPECT_EQ(HidReportHeader::cmd(info->header), std::optional<std::uint8_t>(0));

  // 150 bytes at 56 per report go out as 56 + 56 + 38, hence the three segments checked below.
  ASSERT_TRUE(run(ask(id, 0x21, 0x10, 5, bytes(150))));
  ASSERT_TRUE(run(ask(id, 0x21, 0x13, 0, bytes(3))));              // quiet command
  ASSERT_TRUE(run(ask(id, 0x21, 0x16, 0, ByteVec(4, 0xC5))));      // passwords

  auto requests = fw->requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].payload, bytes(150));
  EXPECT_EQ(requests[1].segments, 3u);
  EXPECT_EQ(requests[1].index, 5);

  auto lines = log_since();
  auto count_prefix = [&](const std::string& p) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(p, 0) == 0; });
  };
  // The first bracket is the 8-byte header and the second the payload, which is empty here.
  EXPECT_EQ(logged("Sending report: [21, 13, 25, 13, 04, 00, 00, 00] []"), 1u);
  // One report for command 0x00, three for the 150 bytes and one for command 0x16.
  EXPECT_EQ(count_prefix("Sending report: [21, 13, "), 1 + 3 + 1);  // none for command 0x13
  // Command 0x16 does log its report, but its payload must not show: four equal bytes would appear
  // as a run of C5 in the line.
  for (const auto& l : lines) EXPECT_EQ(l.find("C5, C5"), std::string::npos) << l;
}

TEST_F(ProtocolTest, NoReplyTimesOutAndALateReplyGoesToTheNextWaiter) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_22(), &fw);
  fw->set_record(0x11, 3, {0xBB});
  // Only the first request goes unanswered; the second gets the stored 0xBB after the late reply.
  fw->set_fault(0x11, 3, hidsim::FirmwareModel::Fault::silence(1));
  std::atomic<int> seen{0};
  // Returning nullopt leaves the answer to the stored record, so the second request draws two
  // replies: 0xAA from here, then 0xBB.
  fw->set_handler(0x11, [&](const hidsim::FirmwareModel::Request&) -> std::optional<hidsim::FirmwareModel::Reply> {
    // The second request: the reply to the first comes only now, just before its own.
    if (++seen == 2) fw->send_reply(0x22, 0x11, 3, {0, {0xAA}});
    return std::nullopt;
  });

  EXPECT_FALSE(run(ask(id, 0x22, 0x11, 3)));
  const auto lines = log_since();
  auto timeout = std::find(lines.begin(), lines.end(), "request_response Timeout (22, 11, 03)");
  ASSERT_NE(timeout, lines.end());
  // The next check reads the line after the time-out, so that line has to exist.
  ASSERT_NE(timeout + 1, lines.end());
  EXPECT_EQ(*(timeout + 1), "Request with header: No response from device");

  auto second = run(ask(id, 0x22, 0x11, 3));
  ASSERT_TRUE(second);
  // A waiter is matched by report id, command and index, not by a number of its own. The late 0xAA
  // therefore completes the second request, and 0xBB then finds nobody waiting, which is the line
  // awaited next.
  EXPECT_EQ(second->payload.into_vec(), ByteVec{0xAA});
  EXPECT_TRUE(test::LogLines::instance().wait_for(log_mark_, "No waiter found"));

  // A reply on another report id does not complete the request.
  fw->set_handler(0x11, [&](const hidsim::FirmwareModel::Request&) -> std::optional<hidsim::FirmwareModel::Reply> {
    fw->send_reply(0x21, 0x11, 3, {0, {0xCC}});
    return std::nullopt;
  });
  // Holds back the stored record's own answer on 0x22, which would otherwise complete the request
  // and hide what the reply on 0x21 does.
  fw->set_fault(0x11, 3, hidsim::FirmwareModel::Fault::silence(-1));
  EXPECT_FALSE(run(ask(id, 0x22, 0x11, 3)));
}

TEST_F(ProtocolTest, FailuresBeforeTheWait) {
  // No decoder: nothing is written.
  EXPECT_FALSE(run(ask(DeviceId{12345}, 0x21, 0x00, 0)));
  EXPECT_EQ(logged("No codec found for device"), 1u);

  hidsim::FirmwareModel* fw = nullptr;
  hidsim::DeviceId sim = 0;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw, &sim);
  EXPECT_FALSE(run(ask(id, 0x20, 0x00, 0)));
  ASSERT_TRUE(quvo::test::LogLines::instance().wait_for(log_mark_, "Request with header: Encode report failed: Unsupported report id: 32"));

  const std::string path = hidsim::interface_path(sim, 0);
  // The write below is delayed by 400 ms against this limit of 50 ms, so the sending step fails
  // before any wait for a reply begins.
  rt::timing().report_write = 50ms;
  hidsim::Faults slow;
  slow.write_delay = 400ms;
  hidsim::set_faults(path, slow);
  // A new mark, because the lines of the two failed requests above are still in the log.
  const std::size_t before_timeout = quvo::test::LogLines::instance().mark();
  EXPECT_FALSE(run(ask(id, 0x21, 0x00, 0)));
  // The time-out itself is not logged by send_reports: the request's own line tells it.
  ASSERT_TRUE(quvo::test::LogLines::instance().wait_for(before_timeout, "Request with header: Send report failed"));
  EXPECT_EQ(quvo::test::LogLines::instance().count_since(before_timeout, "Send report Timeout"), 0u);
  hidsim::clear_faults(path);
  // The released write may still be on its way back: the next request waits for the device with
  // a limit that a loaded machine keeps.
  rt::timing().report_write = 1000ms;

  // A failed write: the rest of the reports is not written.
  hidsim::Faults broken;
  broken.write_fails = true;
  hidsim::set_faults(path, broken);
  const std::size_t before_failure = quvo::test::LogLines::instance().mark();
  // Needs three reports, so there are two left to hold back once the first write fails.
  EXPECT_FALSE(run(ask(id, 0x21, 0x10, 0, bytes(150))));
  ASSERT_TRUE(quvo::test::LogLines::instance().wait_for(before_failure, "Request with header: Send report failed"));
  auto lines = quvo::test::LogLines::instance().since(before_failure);
  auto failed = std::find_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("Send report failed: HidError { details: ", 0) == 0; });
  ASSERT_NE(failed, lines.end());
  EXPECT_EQ(*failed, "Send report failed: HidError { details: \"Failed to write report\" }");  // wrapped once
  // The search starts at the write failure, which also proves that the request's own line comes
  // after it.
  EXPECT_NE(std::find(failed, lines.end(), "Request with header: Send report failed"), lines.end());
  // Byte 6 is the command. The earlier requests on this path used 0x00, so 0x10 can only come from
  // the failed request.
  for (const auto& w : hidsim::written(path)) EXPECT_NE(w[6], 0x10);  // the later reports stay unwritten
  hidsim::clear_faults(path);
}

TEST_F(ProtocolTest, ManyRequestsInFlightAllComplete) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  // Replies with the request's own index, so a reply handed to a waiter for another index shows up
  // in the payload.
  fw->set_handler(0x10, [](const hidsim::FirmwareModel::Request& r) -> std::optional<hidsim::FirmwareModel::Reply> {
    return hidsim::FirmwareModel::Reply{0, {r.index}};
  });
  rt::timing().reply = 5000ms;
  std::vector<std::future<Response>> inflight;
  // 32 requests over 4 indexes put 8 in flight with the same report id, command and index. Their
  // replies are identical, so it does not matter which of the eight takes which, only that none is
  // lost.
  for (int i = 0; i < 32; ++i) inflight.push_back(start(id, 0x21, 0x10, static_cast<std::uint8_t>(i % 4)));
  int done = 0;
  for (int i = 0; i < 32; ++i) {
    // A bounded wait: a lost reply fails the test here instead of hanging it.
    auto r = quvo::test::ready_within(inflight[i], "the reply of request " + std::to_string(i));
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->payload.into_vec(), ByteVec{static_cast<std::uint8_t>(i % 4)});
    ++done;
  }
  EXPECT_EQ(done, 32);
}

TEST_F(ProtocolTest, CheckedRequestStatuses) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  // Statuses 0, 2 and 3 let the payload through; the others tried here give no value.
  const std::pair<std::uint8_t, bool> cases[] = {{0, true}, {2, true}, {3, true}, {1, false},
                                                 {0x10, false}, {0x11, false}, {0x3F, false}};
  for (auto [status, ok] : cases) {
    // The status doubles as the index, so each case has a record of its own and the payload shows
    // which one answered.
    fw->set_record(0x03, status, {status}, status);
    auto r = run(request_checked<RwBytes>(id, 0x21, kEchoHost, 0x03, status, RwBytes()));
    EXPECT_EQ(r.has_value(), ok) << int(status);
    if (r) {
      EXPECT_EQ(r->into_vec(), ByteVec{status});
    }
  }
}

TEST_F(ProtocolTest, IndexedLists) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  fw->set_list(0x10, {{0}, {1}, {2}, {3}, {4}});
  auto items = run(request_all_index<RwBytes>(id, 0x21, 0x10));
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[4].into_vec(), ByteVec{4});
  // Five items plus the request for index 5, whose bad status ends the list.
  EXPECT_EQ(fw->request_count(), 6u);
  auto lines = log_since();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Request all index: Response from device with bad status 10 05 10");
  EXPECT_EQ(lines.back(), "Request all index: Done with 5 elements");

  fw->answer_every_index(0x11, {7});
  // Indexes 0 to 254 are read and 255 is never asked for, so a device that answers every index
  // still gives a list that ends.
  EXPECT_EQ(run(request_all_index<RwBytes>(id, 0x21, 0x11)).size(), 255u);
  EXPECT_EQ(logged("Request all index: Reached end of index 11 "), 1u);
  for (const auto& r : fw->requests()) EXPECT_NE(r.index, 255);

  // Seven missing replies in a row are forgiven; the count starts again after any reply.
  rt::timing().reply = 30ms;
  fw->set_list(0x12, {{0}, {1}, {2}, {3}, {4}});
  // The same index is asked again after a missing reply: seven silences at index 3, then the
  // eighth try succeeds and the list goes on to all five items.
  fw->set_fault(0x12, 3, hidsim::FirmwareModel::Fault::silence(7));
  EXPECT_EQ(run(request_all_index<RwBytes>(id, 0x21, 0x12)).size(), 5u);
  EXPECT_EQ(logged("Request all index: No response from device 12 03"), 7u);
  // One silence more reaches the limit of eight. Reading stops at index 1 and keeps the item
  // already read from index 0.
  fw->set_fault(0x12, 1, hidsim::FirmwareModel::Fault::silence(8));
  EXPECT_EQ(run(request_all_index<RwBytes>(id, 0x21, 0x12)).size(), 1u);

  // A device without decoder: eight quick failures.
  auto none = run(request_all_index<RwBytes>(DeviceId{999}, 0x21, 0x10));
  EXPECT_TRUE(none.empty());
  lines = log_since();
  EXPECT_EQ(lines[lines.size() - 2], "Request all index: Too many consecutive failures for cmd 10");
  EXPECT_EQ(lines.back(), "Request all index: Done with 0 elements");
}

// A list read keeps every item answered with status 0, 2 or 3 and ends at the first other status;
// a refused first index gives an empty list after one request.
TEST_F(ProtocolTest, IndexedListStatuses) {
  using Reply = hidsim::FirmwareModel::Reply;
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  struct Case {
    std::vector<std::uint8_t> statuses;  // the status answered at index 0, 1, ...
    std::size_t items;
  };
  // Each list ends with the status that refuses, so the requests equal the number of statuses: {2,
  // 3, 0, 0x11} gives 3 items after 4 requests.
  const Case cases[] = {
      {{2, 3, 0, 0x11}, 3},
      {{0x10}, 0},
      {{0, 0x3F}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.statuses));
    fw->clear_requests();
    fw->set_handler(0x1D, [&c](const hidsim::FirmwareModel::Request& r) -> std::optional<Reply> {
      // An index past the listed statuses is refused as well, which keeps the lookup in range and
      // would end a read that ran on too far.
      const std::uint8_t status = r.index < c.statuses.size() ? c.statuses[r.index] : 0x10;
      return Reply{status, {r.index, 0xAB}};
    });
    auto items = run(request_all_index<RwBytes>(id, 0x21, 0x1D));
    ASSERT_EQ(items.size(), c.items);
    // The first byte is the index that was asked for, so this also checks the order of the items.
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].into_vec(), (ByteVec{std::uint8_t(i), 0xAB}));
    EXPECT_EQ(fw->request_count(), c.statuses.size());
    EXPECT_EQ(log_since().back(), "Request all index: Done with " + std::to_string(c.items) + " elements");
  }
  // The handler refers to a case from the local table, so it is removed before that table goes out
  // of scope.
  fw->set_handler(0x1D, nullptr);
}
