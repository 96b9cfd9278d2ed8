// Test support: the application's library bridge initialised once, and a simulated device plugged
// in and announced to the library.
#pragma once

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/modules.h"
#include "bridge/quvo_device.h"
#include "firmware_model.h"
#include "hidsim_control.h"

namespace quvo::app::test {

namespace hidsim = quvo::hidsim;

using namespace std::chrono_literals;

template <class T>
T await(const Future<T>& future, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  if (!future.waitFor(timeout)) throw std::runtime_error("no reply in time");
  return future.result();
}

inline std::set<u128>& connectedDevices() {
  static std::set<u128> ids;
  return ids;
}

// Further listeners of the library's connection changes (arrived or left), called after
// connectedDevices() changed, for fixtures that keep lists of their own.
inline std::vector<std::function<void(u128 id, bool arrived)>>& connectionListeners() {
  static std::vector<std::function<void(u128, bool)>> listeners;
  return listeners;
}

inline void ensureApplication() {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "app_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // kept: library threads may still post at exit
  }
}

inline void ensureLibrary() {
  ensureApplication();
  if (CoreLib::instance().isInitialized()) return;
  await(CoreLib::instance().init(), std::chrono::seconds(60));
  await(device::subConnectionChanged(utility::createSafeCallbackU128Bool([](u128 id, bool arrived) {
    if (arrived) {
      connectedDevices().insert(id);
    } else {
      connectedDevices().erase(id);
    }
    for (const auto& listener : connectionListeners()) listener(id, arrived);
    return true;
  })));
}

// Waits for the device the simulator just added and for the library's decoder on it.
// Devices of `before` may leave meanwhile (an earlier test's unplugged devices): the new one is
// the one not in `before`, whatever the count.
inline u128 awaitNewDevice(const std::set<u128>& before) {
  u128 id = 0;
  const auto arrived = [&] {
    for (u128 known : connectedDevices()) {
      if (!before.count(known)) id = known;
    }
    return id != 0;
  };
  if (!process_events_until(arrived, std::chrono::seconds(30)))
    throw std::runtime_error("the simulated device was not announced");
  if (!process_events_until([&] { return await(QuvoDevice(id).isActiveMode()); }, std::chrono::seconds(30)))
    throw std::runtime_error("the simulated device never became active");
  return id;
}

// Unplugs simulated devices and waits until the library has seen every device not in `before`
// leave, so that a later test starts from the device list it had; then forgets them.
inline void unplugDevices(const std::vector<hidsim::DeviceId>& devices, const std::set<u128>& before) {
  for (hidsim::DeviceId d : devices) hidsim::unplug(d);
  process_events_until([&] {
    return std::all_of(connectedDevices().begin(), connectedDevices().end(), [&](u128 id) { return before.count(id) > 0; });
  }, std::chrono::seconds(30));
  for (hidsim::DeviceId d : devices) hidsim::remove_device(d);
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

  // `prepare` fills the firmware model before the library sees the device.
  explicit SimDevice(const std::string& serial,
                     const std::function<void(hidsim::FirmwareModel&)>& prepare = {})
      : SimDevice(serial, 0x0001, prepare) {}
  // `descriptor`: the interface's reports (protocol_22 makes a high-speed device).
  SimDevice(const std::string& serial, std::uint16_t product_id,
            const std::function<void(hidsim::FirmwareModel&)>& prepare = {})
      : SimDevice(serial, product_id, hidsim::descriptors::protocol_21(), prepare) {}
  // A device whose one interface has `descriptor` (protocol_21_22() for the high-speed channel).
  SimDevice(const std::string& serial, std::uint16_t product_id, const hidsim::Bytes& descriptor,
            const std::function<void(hidsim::FirmwareModel&)>& prepare) {
    ensureLibrary();
    const std::set<u128> before = connectedDevices();
    hidsim::DeviceSpec spec;
    spec.serial_number = serial;
    spec.product_id = product_id;
    hidsim::InterfaceSpec iface;
    iface.report_descriptor = descriptor;
    spec.interfaces.push_back(iface);
    sim = hidsim::add_device(spec);
    fw = std::make_unique<hidsim::FirmwareModel>(sim);
    if (prepare) prepare(*fw);
    id = awaitNewDevice(before);
  }
  ~SimDevice() {
    fw.reset();
    hidsim::unplug(sim);
    process_events_until([&] { return !connectedDevices().count(id); }, std::chrono::seconds(30));
    hidsim::remove_device(sim);
  }
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;
  QuvoDevice device() const { return QuvoDevice(id); }
  std::string path() const { return hidsim::interface_path(sim, 0); }
};

}  // namespace quvo::app::test
