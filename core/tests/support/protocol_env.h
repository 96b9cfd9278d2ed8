// Test helpers for the device protocol: the registry and the device module running against the
// simulated device, with a firmware model per plugged device.
#pragma once

#include <memory>

#include "api/quvo_device/attachment/attach.h"
#include "api/quvo_device/report_codec/device_codecs.h"
#include "api/runtime/runtime.h"
#include "firmware_model.h"
#include "hid_registry_env.h"

namespace quvo::test {

class ProtocolTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    static bool started = [] {
      device::init_quvo_device();
      return true;
    }();
    (void)started;
    rt::timing().reply = std::chrono::milliseconds(300);
    rt::timing().report_write = std::chrono::milliseconds(1000);
    rt::timing().packet_pause = std::chrono::milliseconds(0);
  }

  void TearDown() override {
    models_.clear();
    RegistryTest::TearDown();
    rt::reset_timing();
    rt::timing().poll = std::chrono::milliseconds(10);
    rt::timing().reader_empty = std::chrono::milliseconds(1);
    rt::timing().reader_failed = std::chrono::milliseconds(5);
  }

  // Plugs a protocol device in, waits until the device module attached it, and answers its uuid;
  // its firmware model is in `fw`.
  DeviceId plug_protocol(hidsim::Bytes descriptor, hidsim::FirmwareModel** fw = nullptr,
                         hidsim::DeviceId* sim_out = nullptr) {
    static int serial = 0;
    hidsim::DeviceId sim = 0;
    DeviceId id = plug(device("PROTO-" + std::to_string(++serial), {iface(std::move(descriptor))}), &sim);
    models_.push_back(std::make_unique<hidsim::FirmwareModel>(sim));
    if (fw) *fw = models_.back().get();
    if (sim_out) *sim_out = sim;
    EXPECT_TRUE(hidsim::wait_until([&] { return device::has_decoder(id); }, kWait)) << "not attached";
    // The attach has finished once its last line is logged.
    EXPECT_TRUE(LogLines::instance().wait_for(log_mark_, "Device connection changed done"));
    return id;
  }

  template <class T>
  static T run(rt::Task<T> task) {
    return rt::block_on(std::move(task));
  }

  std::vector<std::unique_ptr<hidsim::FirmwareModel>> models_;
};

}  // namespace quvo::test
