#include <gtest/gtest.h>

#include "api/quvo_device/status/device_status.h"
#include "api/quvo_device/report_codec/request.h"
#include "protocol_env.h"

using namespace quvo;
using namespace quvo::device;
using namespace std::chrono_literals;
using quvo::test::LogLines;
using quvo::test::ProtocolTest;

TEST_F(ProtocolTest, PluggedDeviceIsAttachedAndItsBroadcastsShowInItsStatus) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  const std::string text = device_id_text(id);
  EXPECT_EQ(logged("on_connection_changed called from CONNECTION_CALLBACK: " + text + " true"), 1u);
  auto lines = log_since();
  auto first = std::find(lines.begin(), lines.end(), "Device connection changed " + text + " true");
  ASSERT_NE(first, lines.end());
  auto adding = std::find(first, lines.end(), "Adding report listener for device " + text);
  ASSERT_NE(adding, lines.end());
  EXPECT_NE(std::find(adding, lines.end(), "Device connection changed done"), lines.end());
  EXPECT_TRUE(quvo_device_is_active_mode(id));
  EXPECT_EQ(quvo_device_get_report_id(id), 0x21);
  EXPECT_FALSE(quvo_device_is_hispeed(id));

  fw->broadcast({0x03, 0x02, 0x10, 0x07});
  ASSERT_TRUE(hidsim::wait_until([&] { return quvo_device_get_status(id).fn_layer == std::uint8_t{2}; }, 5000ms));
  EXPECT_EQ(quvo_device_get_status(id).key_status.at(7), true);

  // Passive mode: no decoder, requests fail at once; active mode brings a fresh status.
  EXPECT_TRUE(quvo_device_passiv_mode(id));
  EXPECT_FALSE(quvo_device_is_active_mode(id));
  EXPECT_FALSE(run(request_with_header<RwBytes>(id, 0x21, kEchoHost, 0, 0, RwBytes())));
  EXPECT_EQ(logged("No codec found for device"), 1u);
  EXPECT_TRUE(quvo_device_active_mode(id));
  EXPECT_EQ(quvo_device_get_status(id).fn_layer, std::nullopt);
}

// A report that arrives the moment the attach has added its listener is decoded: the status and
// the decoder are in place before the listener.
TEST_F(ProtocolTest, AReportRightAfterTheListenerIsAddedIsDecoded) {
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21());
  ASSERT_TRUE(quvo_device_passiv_mode(id));
  const auto report = hidsim::frame::encode(kReportIdShort, 0x00, 0xFF, 0, 0, {0x03, 0x02, 0x10, 0x07}, 64)[0];
  set_listener_added_hook_for_tests([&](DeviceId uuid) { report_arrived(uuid, report); });
  EXPECT_TRUE(quvo_device_active_mode(id));
  set_listener_added_hook_for_tests(nullptr);
  EXPECT_EQ(quvo_device_get_status(id).fn_layer, std::uint8_t{2});
}

TEST_F(ProtocolTest, ReattachDeliversEachReplyOnce) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw);
  EXPECT_TRUE(quvo_device_active_mode(id));
  EXPECT_TRUE(quvo_device_active_mode(id));
  fw->set_record(0x02, 0, {1});
  const std::size_t mark = LogLines::instance().mark();
  ASSERT_TRUE(run(request_with_header<RwBytes>(id, 0x21, kEchoHost, 0x02, 0, RwBytes())));
  flush_log_for_tests();
  // One listener feeds the decoder: the reply arrives once, so no second copy looks for a waiter.
  EXPECT_EQ(LogLines::instance().count_since(mark, "No waiter found"), 0u);
  EXPECT_EQ(LogLines::instance().count_since(mark, "No waiter list found for: 02"), 0u);
}

TEST_F(ProtocolTest, ReportIdChoice) {
  DeviceId longs = plug_protocol(hidsim::descriptors::protocol_21_22());
  EXPECT_EQ(quvo_device_get_report_id(longs), 0x22);
  EXPECT_TRUE(quvo_device_is_hispeed(longs));
  EXPECT_TRUE(quvo_device_has_report_id(longs, 0x21));
  EXPECT_FALSE(quvo_device_has_report_id(longs, 0x02));
  EXPECT_EQ(logged("quvo has_report_id 02"), 1u);

  // A question about an absent uuid leaves no answer behind.
  EXPECT_EQ(quvo_device_get_report_id(DeviceId{77}), 0x21);
  rt::timing().report_id_cache = 0ms;
  const DeviceId boot = plug_protocol(hidsim::descriptors::bootloader_02());
  EXPECT_EQ(quvo_device_get_report_id(boot), 0x21);
  EXPECT_TRUE(quvo_device_active_mode(boot));
  EXPECT_FALSE(quvo_device_active_mode(DeviceId{77}));
}

TEST_F(ProtocolTest, LongReportDeviceKeepsItsReportIdAfterBeingAbsent) {
  // Asked about while away, and after its first 2 s: the device still gets 0x22 once attached.
  rt::timing().report_id_cache = 0ms;
  hidsim::DeviceId sim = 0;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_22(), nullptr, &sim);
  EXPECT_EQ(quvo_device_get_report_id(id), 0x22);
  hidsim::unplug(sim);
  ASSERT_TRUE(hidsim::wait_until([&] { return !quvo_device_is_active_mode(id); }, 5000ms));
  EXPECT_EQ(quvo_device_get_report_id(id), 0x21);  // absent now
  EXPECT_TRUE(quvo_device_passiv_mode(id));
  EXPECT_TRUE(on_connection_changed(id, true));  // attached again under the same uuid
  EXPECT_EQ(quvo_device_get_report_id(id), 0x21);  // still not registered with the HID layer
  EXPECT_TRUE(quvo_device_passiv_mode(id));
}
