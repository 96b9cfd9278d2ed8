// Test support: the real core library opened in process (QUVO_CORE_LIB_DIR) and simulated
// devices plugged in with a firmware model, as the library sees them.
//
//   ensure_initialised("my_test");
//   SimDevice dev("SERIAL-1");              // plugged, announced and active when constructed
//   dev.fw->set_record(0x03, 0, bytes);
//   await(QuvoDevice(dev.id).getOptionalBytes());
#pragma once

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "bridge/core_lib.h"
#include "bridge/modules.h"
#include "bridge/quvo_device.h"
#include "firmware_model.h"
#include "hidsim_control.h"

namespace quvo::app::test_support {

namespace hidsim = quvo::hidsim;
using namespace std::chrono_literals;

template <class T>
T await(const Future<T>& future, std::chrono::milliseconds timeout = 10s) {
  if (!future.waitFor(timeout)) throw std::runtime_error("no reply in time");
  return future.result();
}

// Devices the library announced as connected (the subscription lives as long as the process).
inline std::set<u128>& connected() {
  static std::set<u128> ids;
  return ids;
}

// The application object and the initialised library, made once per process.
inline void ensure_initialised() {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "quvo_app_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // kept: library threads may still post at exit
  }
  if (CoreLib::instance().isInitialized()) return;
  await(CoreLib::instance().init(), 20s);
  await(device::subConnectionChanged(utility::createSafeCallbackU128Bool([](u128 id, bool arrived) {
    if (arrived) {
      connected().insert(id);
    } else {
      connected().erase(id);
    }
    return true;
  })));
}

// The payload of a device information reply (command 0x00) whose API list is `apis`.
inline hidsim::Bytes device_info_bytes(const hidsim::Bytes& apis) {
  hidsim::Bytes info(12 + apis.size(), 0);
  std::copy(apis.begin(), apis.end(), info.begin() + 12);
  return info;
}

// A plugged simulated device with its firmware model and the id the library gave it.
struct SimDevice {
  hidsim::DeviceId sim = 0;
  std::unique_ptr<hidsim::FirmwareModel> fw;
  u128 id = 0;

  explicit SimDevice(const std::string& serial, std::uint16_t product_id = 0x0001) {
    const std::set<u128> before = connected();
    hidsim::DeviceSpec spec;
    spec.serial_number = serial;
    spec.product_id = product_id;
    hidsim::InterfaceSpec iface;
    iface.report_descriptor = hidsim::descriptors::protocol_21();
    spec.interfaces.push_back(iface);
    sim = hidsim::add_device(spec);
    fw = std::make_unique<hidsim::FirmwareModel>(sim);
    const bool arrived = process_events_until([&] { return connected().size() > before.size(); }, 10s);
    if (!arrived) throw std::runtime_error("the simulated device was not announced");
    for (u128 known : connected()) {
      if (!before.count(known)) id = known;
    }
    // The announcement may come before the library attached its report decoder to the device.
    const bool active = process_events_until([&] { return await(QuvoDevice(id).isActiveMode()); }, 10s);
    if (!active) throw std::runtime_error("the simulated device never became active");
  }
  ~SimDevice() {
    fw.reset();
    hidsim::unplug(sim);
    process_events_until([&] { return !connected().count(id); }, 10s);
    hidsim::remove_device(sim);
  }
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  std::string path() const { return hidsim::interface_path(sim, 0); }
  QuvoDevice device() const { return QuvoDevice(id); }
};

}  // namespace quvo::app::test_support
