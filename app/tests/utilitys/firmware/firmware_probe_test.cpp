// The passive reader and the classification of devices, against the real library and simulated
// devices.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_settings.h"
#include "bootloader_model.h"
#include "hidsim_control.h"
#include "tests/support/firmware_fixture.h"
#include "utilitys/firmware/async.h"
#include "utilitys/firmware/bootloader_frame.h"
#include "utilitys/firmware/firmware_upgrade_service.h"

using namespace quvo::app;
using namespace quvo::app::firmware;
using namespace quvo::app::testing;
namespace hidsim = quvo::hidsim;

namespace {

// Serves two kinds of device: a full bootloader model with firmware behind it, and a raw one whose
// replies the test pushes itself. Both are unplugged before the base class tears down, so none
// stays listed for the next test.
class FirmwareProbe : public FirmwareServerTest {
 protected:
  void TearDown() override {
    device_.reset();
    if (raw_) hidsim::remove_device(raw_);
    FirmwareServerTest::TearDown();
  }

  // The library's id of the device that arrives while `plug` runs.
  u128 arrival(const std::function<void()>& plug) {
    // The ids are taken before plugging in, so the new device is the one that was not there. Other
    // devices must not arrive meanwhile.
    const auto before = LibraryDevices::instance().ids();
    plug();
    std::optional<u128> id;
    // The condition stores the id as it checks. On a timeout the test is marked as failed and 0
    // comes back; an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(eventually([&] { return (id = LibraryDevices::instance().newSince(before)).has_value(); }));
    return id.value_or(0);
  }

  // A report-2 device without firmware (the test answers by hand), plugged in: its library id.
  u128 plugRaw(const std::string& serial) {
    return arrival([&] {
      hidsim::DeviceSpec spec;
      spec.serial_number = serial;
      spec.interfaces.push_back({0, hidsim::descriptors::bootloader_02()});
      // Kept because the tests build the interface path from it and TearDown removes the device by
      // it.
      raw_ = hidsim::add_device(spec);
    });
  }

  std::unique_ptr<hidsim::BootloaderModel> device_;
  // 0 means no raw device was plugged in, and TearDown then skips the removal.
  hidsim::DeviceId raw_ = 0;
};

TEST_F(FirmwareProbe, ReaderMatchesRepliesByOrder) {
  const u128 id = plugRaw("QSIM-RAW");
  const std::string path = hidsim::interface_path(raw_, 0);
  auto reader = await(HidPassiveRW::create(HidDevice(id)));

  // With no request outstanding there is no reply to wait for, so the read ends at once and empty,
  // whatever its time limit.
  const auto idle = reader->read(60000);
  EXPECT_TRUE(idle.isFinished()) << "a read with nothing sent waits";
  EXPECT_FALSE(idle.result());

  reader->send(frame::requestInfo());
  hidsim::Bytes other(64, 0);
  other[0] = 0x02;
  // The request carries command 0x00 and this report 0x09. The reader does not compare them, so
  // checking the command is left to its caller.
  other[1] = 0x09;
  const auto answered = reader->read(10000);
  hidsim::push_input(path, other);  // any report completes the oldest request
  const auto reply = await(answered);
  ASSERT_TRUE(reply);
  EXPECT_EQ(frame::byteAt(*reply, 1), 0x09);
  reader->dispose();
}

TEST_F(FirmwareProbe, ReaderKeepsALateReplyForTheNextRead) {
  const u128 id = plugRaw("QSIM-RAW-2");
  const std::string path = hidsim::interface_path(raw_, 0);
  auto reader = await(HidPassiveRW::create(HidDevice(id)));
  reader->send(frame::requestInfo());
  // This read gives up after 50 ms, but the request behind it is still unanswered when the report
  // arrives.
  EXPECT_FALSE(await(reader->read(50)));
  hidsim::Bytes late(64, 0);
  late[0] = 0x02;
  late[1] = 0x05;
  hidsim::push_input(path, late);
  // The report comes in through the event loop, so the test waits until the reader counts it as
  // unread before it reads again.
  ASSERT_TRUE(process_events_until([&] { return reader->unread() == 1; }, 10s));
  // Finishes at once although nothing new was sent: the kept report answers it, and the long limit
  // is never used.
  const auto next = reader->read(60000);
  ASSERT_TRUE(next.isFinished()) << "the late reply was not kept";
  EXPECT_EQ(frame::byteAt(*next.result(), 1), 0x05);
  reader->dispose();
}

// Frames sent just before the reader is let go (the restart into the firmware ends a run so) still
// go out, in order, and only then is the device free for the next reader.
TEST_F(FirmwareProbe, FramesSentBeforeTheReaderIsLetGoStillGoOut) {
  const u128 id = plugRaw("QSIM-RAW-3");
  const std::string path = hidsim::interface_path(raw_, 0);
  // Drops what was written before, so the count of three below covers this test's frames only.
  hidsim::clear_written();
  auto reader = await(HidPassiveRW::create(HidDevice(id)));
  for (int code = 1; code <= 3; ++code) reader->send(frame::executeApp(code));
  reader->dispose();
  // Gives up the test's own reference while frames may still be waiting to go out, which is the
  // case under test.
  reader.reset();
  ASSERT_TRUE(process_events_until([&] { return hidsim::written(path).size() >= 3; }, 10s))
      << "a frame was lost with the reader";
  const std::vector<hidsim::Bytes> sent = hidsim::written(path);
  ASSERT_EQ(sent.size(), 3u);
  for (int code = 1; code <= 3; ++code) {
    const QByteArray expected = frame::executeApp(code);
    // A written report may be longer than its frame, so only the leading bytes are compared. The
    // length is checked first because std::equal would otherwise read past the end of a shorter
    // report.
    ASSERT_GE(sent[code - 1].size(), std::size_t(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sent[code - 1].begin())) << "frame " << code;
  }
  // The hold ends some time after the last frame, not within dispose, so it has to be waited for.
  EXPECT_TRUE(process_events_until([&] { return !HidPassiveRW::held(id); }, 10s));
}

TEST_F(FirmwareProbe, ABootloaderIsRecognised) {
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PB-1";
  config.start_in_bootloader = true;
  // The same number as the 291 in the catalogue: 1 * 256 + 2 * 16 + 3. The match is what gives the
  // model name and the remote version.
  config.model_code = 0x0123;
  server_->route("/firmware/update/1/config.json",
                 {200, R"({"data":[{"model":"Board","model_code":291,"version":2200}]})"});
  const u128 id = arrival([&] { device_ = std::make_unique<hidsim::BootloaderModel>(config); });
  const auto info = await(FirmwareUpgradeService::canConnectAndUpgrade(QuvoDevice(id)));
  EXPECT_TRUE(info.connectable);
  EXPECT_TRUE(info.isBootloader);
  EXPECT_EQ(info.modelCode, 0x0123);
  // A bootloader gives no application version. With nothing to compare, newerVer stays empty
  // although the catalogue offers 2200.
  EXPECT_FALSE(info.curVer);
  EXPECT_EQ(info.model, "Board");
  EXPECT_EQ(info.remoteVer, 2200);
  EXPECT_FALSE(info.newerVer);
  EXPECT_FALSE(info.deviceInfo);
}

// Application firmware that lists the bootloader entry is classified from its REQUEST_INFO reply
// alone: however often it is looked at, it is never asked into its bootloader.
TEST_F(FirmwareProbe, ApplicationFirmwareIsClassifiedWithoutLeavingIt) {
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PB-3";
  config.version = 0x0842;
  config.model_code = 0x0200;
  server_->route("/firmware/update/1/config.json", {200, R"({"data":[{"model_code":512,"version":2115}]})"});
  const u128 id = arrival([&] { device_ = std::make_unique<hidsim::BootloaderModel>(config); });
  // The second round shows that the first left the device as it was.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto info = await(FirmwareUpgradeService::canConnectAndUpgrade(QuvoDevice(id)));
    EXPECT_TRUE(info.connectable);
    EXPECT_FALSE(info.isBootloader);
    EXPECT_EQ(info.curVer, 0x0842);
    EXPECT_EQ(info.modelCode, 0x0200);
    EXPECT_EQ(info.remoteVer, 2115);
    // The device's 0x0842 is 2114, so the offered 2115 counts as newer.
    EXPECT_EQ(info.newerVer, 2115);
    EXPECT_EQ(info.model, "Unknow");
  }
  EXPECT_TRUE(device_->frames_of(frame::kEnterBootloader).empty());
  // Each classification asks REQUEST_INFO twice: as a bootloader, then as its firmware.
  EXPECT_EQ(device_->frames_of(hidsim::BootloaderModel::kRequestInfo).size(), 4u);
  EXPECT_EQ(device_->mode(), hidsim::BootloaderModel::Mode::application);
  // The same id is still listed, so the device did not leave and come back in between.
  const auto listed = LibraryDevices::instance().ids();
  EXPECT_NE(std::find(listed.begin(), listed.end(), id), listed.end()) << "the device stayed where it was";
}

// Firmware that does not list the bootloader entry cannot be upgraded: not connectable.
TEST_F(FirmwareProbe, ApplicationFirmwareWithoutTheBootloaderEntryIsNotConnectable) {
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PB-2";
  // Leaves out 0xFF, the command byte of the frame that asks for the bootloader. The service must
  // take the list at its word and not try the request.
  config.api_list = {0x00, 0x02, 0x10};
  const u128 id = arrival([&] { device_ = std::make_unique<hidsim::BootloaderModel>(config); });
  const auto info = await(FirmwareUpgradeService::canConnectAndUpgrade(QuvoDevice(id)));
  EXPECT_FALSE(info.connectable);
  EXPECT_EQ(info.modelCode, 0);
  EXPECT_TRUE(device_->frames_of(frame::kEnterBootloader).empty());
}

TEST_F(FirmwareProbe, AProtocolDeviceIsClassifiedThroughTheLibrary) {
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-PB-4";
  config.application_has_protocol_21 = true;
  config.version = 0x0842;
  const u128 id = arrival([&] { device_ = std::make_unique<hidsim::BootloaderModel>(config); });
  // The device can be listed before the library has attached its decoder. Classifying it too early
  // could miss the active mode, so the test waits for it.
  ASSERT_TRUE(eventually([&] { return await(QuvoDevice(id).isActiveMode()); }));
  const auto info = await(FirmwareUpgradeService::canConnectAndUpgrade(QuvoDevice(id)));
  EXPECT_TRUE(info.connectable);
  EXPECT_TRUE(info.deviceInfo);
  EXPECT_EQ(info.curVer, 0x0842);
  EXPECT_EQ(info.modelCode, config.model_code);
  // The model records the report-2 frames it receives. None may arrive, since version and model
  // code come from the library here.
  EXPECT_TRUE(device_->frames().empty()) << "no report-2 probe for a protocol device";
}

}  // namespace
