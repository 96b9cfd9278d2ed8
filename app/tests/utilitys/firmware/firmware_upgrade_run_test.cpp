// The upgrade run end to end: the real library, simulated application firmware and bootloader,
// and catalogue and image served from 127.0.0.1.
#include <QCryptographicHash>
#include <gtest/gtest.h>

#include "app_settings.h"
#include "bootloader_model.h"
#include "hidsim_control.h"
#include "tests/support/firmware_fixture.h"
#include "utilitys/firmware/bootloader_frame.h"
#include "utilitys/firmware/firmware_upgrade_service.h"

using namespace quvo::app;
using namespace quvo::app::firmware;
using namespace quvo::app::testing;
namespace hidsim = quvo::hidsim;
using Mode = hidsim::BootloaderModel::Mode;

namespace {

constexpr int kPid = 0x0001;
const QString kCatalogue = "/firmware/update/1/config.json";
const QString kImage = "/firmware/update/1/fw.bin";

hidsim::Bytes bytes(const QByteArray& data) { return hidsim::Bytes(data.begin(), data.end()); }

TEST(FirmwareFrames, WriteDataLayouts) {
  auto config = FirmwareConfig::parse(R"({"addr_len":3,"addr_byte_order_be":1,"encrypt_flag":1,"erase_flash":1})");
  const QByteArray chunk(32, '\x5A');
  const QByteArray frame = frame::writeData(config, 0x1020, chunk);
  EXPECT_EQ(frame.left(7), QByteArray::fromHex("02022400102001"));
  EXPECT_EQ(frame.size(), 3 + 3 + 1 + 32 + 1);

  const auto plain = FirmwareConfig::parse(R"({"addr_len":4,"erase_flash":1,"hid_checksum":0})");
  EXPECT_EQ(frame::writeData(plain, 0, chunk).size(), 39);
  EXPECT_EQ(frame::writeData(FirmwareConfig::parse(R"({"addr_len":4,"erase_flash":1})"), 0, chunk).size(), 40);
  EXPECT_EQ(frame::writeData(plain, 0x20, chunk).mid(3, 4), QByteArray::fromHex("20000000"));

  EXPECT_EQ(frame::verify(plain, 4100).mid(3, 4), frame::number(4084, 4, false));
  EXPECT_EQ(frame::eraseFlash(config, 4100), QByteArray::fromHex("020404000010041e"));
  EXPECT_EQ(frame::requestInfo(), QByteArray::fromHex("02000002"));
  EXPECT_EQ(frame::checkFw(1), QByteArray::fromHex("02010003"));
  EXPECT_EQ(frame::enterBootloader(), QByteArray::fromHex("02ff0255aa02"));
}

class FirmwareUpgradeRun : public FirmwareServerTest {
 protected:
  void TearDown() override {
    unplugAll();
    FirmwareServerTest::TearDown();
  }

  // Ends the page and removes the device, so the next run cannot find it.
  void unplugAll() {
    if (state_) state_->pageClosed();
    state_.reset();
    device_.reset();
    EXPECT_TRUE(eventually([] { return LibraryDevices::instance().ids().empty(); }));
  }

  // A device of that configuration and a catalogue describing it, serving `image`.
  // `extra`: more keys of the entry; `top`: more keys of the catalogue, each with its comma.
  void serve(const hidsim::BootloaderModel::Config& config, const QByteArray& image, const QString& extra = {},
             const QString& top = {}) {
    const QString catalogue =
        QString(R"({"addr_len":%1,"addr_byte_order_be":%2,"encrypt_flag":%3,"hid_checksum":%4,"erase_flash":1,)" + top +
                R"("data":[{"model":"Sim","model_code":%5,"version":%6,"file_path":"fw.bin"%7}]})")
            .arg(config.addr_len)
            .arg(config.big_endian ? 1 : 0)
            .arg(config.encrypt_flag ? 1 : 0)
            .arg(config.hid_checksum ? 1 : 0)
            .arg(config.model_code)
            .arg(config.new_version)
            .arg(extra);
    server_->route(kCatalogue, {200, catalogue.toUtf8()});
    server_->route(kImage, {200, image});
  }

  hidsim::BootloaderModel& plug(hidsim::BootloaderModel::Config config, const QByteArray& image) {
    config.product_id = kPid;
    config.expected_image = bytes(image);
    device_ = std::make_unique<hidsim::BootloaderModel>(config);
    return *device_;
  }

  FirmwareUpgradeState& start() {
    UpgradeTiming timing;
    timing.devicePollMs = 50;
    timing.afterBootloaderMs = 200;
    timing.closeAfterSuccessMs = 0;
    state_ = FirmwareUpgradeState::create(false, LibraryDevices::instance().source(), timing);
    state_->firstBuild();
    return *state_;
  }

  // Waits until the run ended either way; true when it completed.
  bool finished() {
    const bool ended = eventually([&] { return !state_->running(); }, 60s);
    EXPECT_TRUE(ended) << "the run did not end";
    return ended && state_->steps().back().state == UpgradeStepState::success;
  }

  UpgradeStepState stateOf(UpgradeStepType type) const {
    for (const auto& step : state_->steps()) {
      if (step.type == type) return step.state;
    }
    return UpgradeStepState::pending;
  }

  bool logged(const QString& line) const { return state_->logLines().value()->contains(line); }

  std::unique_ptr<hidsim::BootloaderModel> device_;
  std::shared_ptr<FirmwareUpgradeState> state_;
};

TEST_F(FirmwareUpgradeRun, ApplicationFirmwareIsUpgradedThroughItsBootloader) {
  const QByteArray image = testImage(4100);
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-RUN-1";
  auto& device = plug(config, image);
  serve(config, image);

  auto& state = start();
  ASSERT_TRUE(finished()) << state.logLines().value()->join("\n").toStdString();
  // The request is sent twice; a device that restarts at the first may miss the second.
  const auto entered = device.frames_of(hidsim::BootloaderModel::kEnterBootloader).size();
  EXPECT_TRUE(entered == 1u || entered == 2u) << entered;
  EXPECT_EQ(device.flash(), bytes(image));
  const auto writes = device.frames_of(config.write_data);
  EXPECT_EQ(writes.size(), 129u);
  EXPECT_EQ(writes.back()[2], 4 + 4);  // the last chunk holds 4 bytes
  const auto verify = device.frames_of(config.verify);
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(verify[0].data()) + 3, 4), frame::number(4084, 4, false));
  EXPECT_TRUE(device.wait_for_mode(Mode::application, 10s));
  EXPECT_EQ(device.version(), config.new_version);
  EXPECT_EQ(state.version(), config.version);
  EXPECT_EQ(state.modelCode(), config.model_code);
  EXPECT_TRUE(logged("Firmware verified"));
  EXPECT_FALSE(state.busy());
}

TEST_F(FirmwareUpgradeRun, BigEndianFlaggedFramesWithoutChecksumAndTheDeviceReturnsWithItsNewVersion) {
  const QByteArray image = testImage(4096 + 64);
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-RUN-2";
  config.addr_len = 3;
  config.big_endian = true;
  config.encrypt_flag = true;
  config.hid_checksum = false;
  config.application_has_protocol_21 = true;
  config.start_in_bootloader = true;
  auto& device = plug(config, image);
  serve(config, image);

  start();
  ASSERT_TRUE(finished()) << state_->logLines().value()->join("\n").toStdString();
  EXPECT_EQ(device.flash(), bytes(image));
  bool seen = false;
  for (const auto& frame : device.frames_of(config.write_data)) {
    if (frame[3] == 0x00 && frame[4] == 0x10 && frame[5] == 0x20) {
      seen = true;
      EXPECT_EQ(hidsim::Bytes(frame.begin(), frame.begin() + 7), (hidsim::Bytes{2, 2, 0x24, 0x00, 0x10, 0x20, 1}));
    }
  }
  EXPECT_TRUE(seen);

  // The application comes back with report id 0x21: classified through the library.
  ASSERT_TRUE(device.wait_for_mode(Mode::application, 10s));
  std::optional<u128> back;
  // The announcement may come before the library attached its decoder.
  ASSERT_TRUE(eventually([&] {
    for (u128 id : LibraryDevices::instance().ids()) {
      if (QuvoDevice(id).hasReportId(0x21) && await(QuvoDevice(id).isActiveMode())) back = id;
    }
    return back.has_value();
  }));
  // Right after its restart the device may not answer its first record read yet (a loaded machine):
  // the classification is asked again until the device gives its version.
  DeviceConnectionInfo info;
  EXPECT_TRUE(eventually([&] {
    info = await(FirmwareUpgradeService::canConnectAndUpgrade(QuvoDevice(*back)));
    return info.curVer.has_value();
  }));
  EXPECT_TRUE(info.connectable);
  EXPECT_EQ(info.curVer, config.new_version);
  EXPECT_EQ(info.remoteVer, config.new_version);
  EXPECT_FALSE(info.newerVer);
}

TEST_F(FirmwareUpgradeRun, BrokenDownloadsNeverReachTheFlash) {
  const QByteArray image = testImage(4096);
  struct Case {
    const char* name;
    HttpTestServer::Mode mode;
    QString extra;
    QString line;
  };
  const Case cases[] = {
      {"stops half way", HttpTestServer::Mode::halfway, {}, "Failed to download firmware "},
      {"wrong checksum", HttpTestServer::Mode::whole, R"(,"sha256":"00ff")", "Firmware checksum mismatch"},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hidsim::BootloaderModel::Config config;
    config.serial_number = "QSIM-DL-" + std::to_string(serial++);
    config.start_in_bootloader = true;
    auto& device = plug(config, image);
    serve(config, image, c.extra);
    server_->route(kImage, {200, image, c.mode});
    start();
    EXPECT_FALSE(finished());
    EXPECT_EQ(stateOf(UpgradeStepType::downloadFirmware), UpgradeStepState::failure);
    EXPECT_TRUE(std::any_of(state_->logLines().value()->begin(), state_->logLines().value()->end(),
                            [&](const QString& line) { return line.startsWith(c.line); }));
    EXPECT_TRUE(device.frames_of(hidsim::BootloaderModel::kEraseFlash).empty());
    EXPECT_TRUE(state_->failed());
    EXPECT_TRUE(state_->strandedInBootloader()) << "nothing was written: the firmware it had can start";
    unplugAll();
  }
  // A correct checksum passes.
  hidsim::BootloaderModel::Config config;
  config.serial_number = "QSIM-DL-OK";
  config.start_in_bootloader = true;
  plug(config, image);
  const QString digest = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
  serve(config, image, R"(,"sha256":")" + digest.toUpper() + "\"");
  start();
  EXPECT_TRUE(finished());
}

TEST_F(FirmwareUpgradeRun, AFailedWriteLeavesABootloaderThatRetryCompletes) {
  const QByteArray image = testImage(4096);
  struct Case {
    const char* name;
    bool unplug;
    QString line;
  };
  const Case cases[] = {{"silence", false, "Failed to write flash, res == null"},
                        {"unplug", true, "Device disconnected"}};
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hidsim::BootloaderModel::Config config;
    config.serial_number = "QSIM-W-" + std::to_string(serial++);
    config.start_in_bootloader = true;
    auto& device = plug(config, image);
    serve(config, image);
    hidsim::BootloaderModel::Faults faults;
    (c.unplug ? faults.unplug_after_writes : faults.silent_after_writes) = 50;
    device.set_faults(faults);

    auto& state = start();
    EXPECT_FALSE(finished());
    EXPECT_EQ(stateOf(UpgradeStepType::writeFlash), UpgradeStepState::failure);
    EXPECT_TRUE(logged(c.line)) << state.logLines().value()->join("\n").toStdString();
    EXPECT_TRUE(state.failed());
    EXPECT_FALSE(state.strandedInBootloader()) << "a half-written flash is no firmware to start";
    EXPECT_EQ(device.write_frames(), 50u);

    device.set_faults({});
    if (c.unplug) device.plug_bootloader();
    state._triggerUpgrade();  // Retry
    EXPECT_TRUE(finished()) << state.logLines().value()->join("\n").toStdString();
    EXPECT_EQ(device.flash(), bytes(image));
    unplugAll();
  }
}

// A run has its bootloader to itself and judges only its own replies: the device list probing the
// bootloader while the run waits for a reply talks to it only after the run; a report that came
// while no request waited is dropped, not taken for the next reply; a reply that carries another
// command stops the run. The frames go out in address order.
TEST_F(FirmwareUpgradeRun, TheRunJudgesOnlyItsOwnReplies) {
  const QByteArray image = testImage(4096 + 96);
  enum class Meddler { probe, stray, otherCommand };
  struct Case {
    const char* name;
    Meddler meddler;
    QString when;  // the log line at whose writing the meddling starts
    bool commandInReplies;
    bool deviceVerifies;
    UpgradeStepType failingStep;  // complete: the run completes
  };
  const Case cases[] = {
      {"the device list probes the bootloader", Meddler::probe, "erase flash: ", false, true, UpgradeStepType::complete},
      {"a report while no request waits", Meddler::stray, "Requesting firmware info...", false, false,
       UpgradeStepType::verify},
      {"a reply to another command", Meddler::otherCommand, "erase flash: ", true, true, UpgradeStepType::eraseFlash},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hidsim::BootloaderModel::Config config;
    config.serial_number = "QSIM-OWN-" + std::to_string(serial++);
    config.start_in_bootloader = true;
    config.hid_err_for_size = c.commandInReplies;
    auto& device = plug(config, c.deviceVerifies ? image : testImage(4096 + 96, 3));
    serve(config, image, {}, QString(R"("hid_err_for_size":%1,)").arg(c.commandInReplies ? 1 : 0));
    ASSERT_TRUE(eventually([&] { return LibraryDevices::instance().ids().size() == 1; }));
    const u128 bootloader = LibraryDevices::instance().ids().front();
    const std::string path = hidsim::interface_path(device.bootloader_device(), 0);

    auto& state = start();
    std::vector<Future<DeviceConnectionInfo>> probes;
    bool meddled = false;
    auto listener = state.logLines().listen([&](const std::optional<QStringList>& lines) {
      if (meddled || !lines || lines->isEmpty() || !lines->back().startsWith(c.when)) return;
      meddled = true;
      switch (c.meddler) {
        case Meddler::probe:
          // What the device list does when a device comes: while the run waits for its reply.
          probes.push_back(FirmwareUpgradeService::canConnectAndUpgrade(QuvoDevice(bootloader)));
          break;
        case Meddler::stray:
          hidsim::push_input(path, {0x02, 0x00, 0x00, 0x02});
          break;
        case Meddler::otherCommand:
          // A CHECK_FW reply (command 01, status 0, version, model code).
          hidsim::push_input(path, {0x02, 0x01, 0x00, 0x08, 0x41, 0x01, 0x01, 0x4E});
          break;
      }
    });
    const bool completed = finished();
    listener->cancel();
    ASSERT_TRUE(meddled);
    const QString log = state.logLines().value()->join("\n");
    if (c.failingStep == UpgradeStepType::complete) {
      EXPECT_TRUE(completed) << log.toStdString();
      EXPECT_EQ(device.flash(), bytes(image));
    } else {
      EXPECT_FALSE(completed) << log.toStdString();
      EXPECT_EQ(stateOf(c.failingStep), UpgradeStepState::failure) << log.toStdString();
      EXPECT_EQ(stateOf(UpgradeStepType::complete), UpgradeStepState::pending);
    }
    if (c.meddler == Meddler::otherCommand) EXPECT_TRUE(log.contains("Reply to another request: 02 01 00 08 41 01 01 4e"));

    // The frames the device received: the run's own from its first to its last, the writes in
    // address order.
    const auto frames = device.frames();
    std::vector<std::size_t> runFrames;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (frames[i][1] == hidsim::BootloaderModel::kEraseFlash || frames[i][1] == config.write_data ||
          frames[i][1] == config.verify)
        runFrames.push_back(i);
    }
    std::size_t expected = 0;
    for (std::size_t k = 0; !runFrames.empty() && k + 1 < runFrames.size(); ++k) {
      for (std::size_t i = runFrames[k] + 1; i < runFrames[k + 1]; ++i)
        ADD_FAILURE() << "frame " << int(frames[i][1]) << " between the run's frames";
    }
    for (const auto& frame : device.frames_of(config.write_data)) {
      const std::size_t address = frame[3] | frame[4] << 8 | frame[5] << 16 | std::size_t(frame[6]) << 24;
      EXPECT_EQ(address, expected) << "out of address order";
      expected = address + 32;
    }
    // The probe had its turn after the run.
    for (const auto& probe : probes) EXPECT_TRUE(eventually([&] { return probe.isFinished(); }));
    // The hold ends once the run's last frame went out.
    EXPECT_TRUE(eventually([&] { return !HidPassiveRW::held(bootloader); }));
    unplugAll();
  }
}

TEST_F(FirmwareUpgradeRun, AStartWhileWaitingForTheDeviceIsIgnored) {
  auto& state = start();
  EXPECT_TRUE(state.running());
  state._triggerUpgrade();
  state._triggerUpgrade();
  process_events_until([] { return false; }, 200ms);
  EXPECT_EQ(state.logLines().value()->count(state.texts().upgrade_firmware_tip()), 1);
  EXPECT_FALSE(state.busy());
  state.pageClosed();
  EXPECT_TRUE(eventually([&] { return !state.running(); }));
}

}  // namespace
