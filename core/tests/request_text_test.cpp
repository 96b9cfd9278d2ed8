// Texts through the request engine: the encoding byte travels in the status field, never in the
// payload, and a reply's status becomes the encoding byte of the text received.
#include <gtest/gtest.h>

#include "api/quvo_device/report_codec/string_payload.h"
#include "protocol_env.h"

using namespace quvo;
using namespace quvo::device;
using namespace std::chrono_literals;
using quvo::test::ProtocolTest;
using Reply = hidsim::FirmwareModel::Reply;
using Request = hidsim::FirmwareModel::Request;

namespace {

std::optional<std::string> text_of(const StringContent& s) { return string_content::str(s, std::nullopt); }

}  // namespace

TEST_F(ProtocolTest, TextListItemsCarryTheReplyStatusAsEncoding) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  // Index 0 UTF-16LE "AB", index 1 GB18030 "xy", index 2 status 0 (no encoding), then the end.
  const std::vector<Reply> answers = {
      {3, {0x41, 0x00, 0x42, 0x00, 0x00, 0x00}},
      {2, {'x', 'y', 0x00, 0x00}},
      {0, {0x07, 0x08}},
  };
  fw->set_handler(cmd::kStrings, [&](const Request& r) -> std::optional<Reply> {
    if (r.index < answers.size()) return answers[r.index];
    return Reply{0x10, {}};
  });

  auto items = run(request_all_index<StringContent>(id, kReportIdShort, cmd::kStrings));
  ASSERT_EQ(items.size(), answers.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].encoding_byte(), std::optional<std::uint8_t>(answers[i].status)) << i;
    EXPECT_EQ(items[i].bytes().into_vec(), answers[i].payload) << i;
  }
  EXPECT_EQ(text_of(items[0]), std::optional<std::string>("AB"));
  EXPECT_EQ(text_of(items[1]), std::optional<std::string>("xy"));
  EXPECT_EQ(text_of(items[2]), std::nullopt);

  // Every item request: one report, no payload bytes, marked UTF-16LE.
  const auto requests = fw->requests();
  ASSERT_EQ(requests.size(), 4u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].index, i);
    EXPECT_EQ(requests[i].status, 3) << i;
    EXPECT_TRUE(requests[i].payload.empty()) << i;
    EXPECT_EQ(requests[i].segments, 1u) << i;
  }
  EXPECT_EQ(logged("Request all index: Done with 3 elements"), 1u);

  // Status 4 is refused, although 4 is the UTF-8 encoding byte.
  fw->set_handler(cmd::kStrings, [](const Request&) -> std::optional<Reply> { return Reply{4, {'a', 0}}; });
  EXPECT_TRUE(run(request_all_index<StringContent>(id, kReportIdShort, cmd::kStrings)).empty());
}

TEST_F(ProtocolTest, TextWritePutsTheEncodingInTheLastStatus) {
  hidsim::FirmwareModel* fw = nullptr;
  hidsim::DeviceId sim = 0;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw, &sim);
  const std::string path = hidsim::interface_path(sim, 0);
  fw->set_handler(cmd::kScriptNames, [](const Request& r) -> std::optional<Reply> {
    return Reply{3, r.payload};  // the device echoes the text back as UTF-16LE
  });

  ByteVec area(60);
  for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<std::uint8_t>(0x40 + i);
  hidsim::clear_written();
  auto echoed = run(request_checked<StringContent>(id, kReportIdShort, kEchoHost, cmd::kScriptNames, 255,
                                                   StringContent(RwBytes::from_vec(area), 2)));
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->encoding_byte(), std::optional<std::uint8_t>(3));
  EXPECT_EQ(echoed->bytes().into_vec(), area);

  const auto requests = fw->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].payload, area);  // the text area alone, no encoding byte in front
  EXPECT_EQ(requests[0].status, 2);
  EXPECT_EQ(requests[0].index, 255);
  const auto reports = hidsim::written(path);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(status_of(reports[0]), 1);
  EXPECT_EQ(len_of(reports[0]), 56 + 4);
  EXPECT_EQ(status_of(reports[1]), 2);
  EXPECT_EQ(len_of(reports[1]), 4 + 4);

  // A text without an encoding byte cannot be framed: nothing is sent.
  StringContent unmarked(RwBytes::from_vec({'a', 0}), std::nullopt);
  EXPECT_FALSE(run(request_checked<StringContent>(id, kReportIdShort, kEchoHost, cmd::kScriptNames, 0, unmarked)));
  EXPECT_EQ(logged("Request with header: Encode report failed: Bad encoding byte in StringContent"), 1u);
  EXPECT_EQ(fw->request_count(), 1u);
  // Its waiter was registered before the encoding failed: a reply of its key finds the key's
  // queue, with no open waiter in it.
  const std::size_t mark = quvo::test::LogLines::instance().mark();
  fw->send_raw(kReportIdShort, hidsim::frame::encode(kReportIdShort, kEchoHost, cmd::kScriptNames, 0, 0, {1}, 64));
  EXPECT_TRUE(quvo::test::LogLines::instance().wait_for(mark, "No waiter found"));
  EXPECT_EQ(quvo::test::LogLines::instance().count_since(mark, "No waiter list found for: 19"), 0u);
}
