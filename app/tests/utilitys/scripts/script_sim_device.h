// The library on one simulated device with a 0x21 interface, made once per test program: the
// application object, the library's start, the connection subscription and the device's
// activation.
#pragma once

#include <QApplication>

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "bridge/core_lib.h"
#include "bridge/modules.h"
#include "bridge/quvo_device.h"
#include "firmware_model.h"
#include "hidsim_control.h"

namespace quvo::app::scripts {

template <class T>
T await(const Future<T>& future, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  if (!future.waitFor(timeout)) throw std::runtime_error("no reply in time");
  return future.result();
}

struct ScriptSimDevice {
  hidsim::DeviceId sim = 0;
  std::unique_ptr<hidsim::FirmwareModel> fw;
  u128 id = 0;

  // The first call makes the device with this serial number.
  static ScriptSimDevice& get(const char* serialNumber) {
    static ScriptSimDevice device(serialNumber);
    return device;
  }

 private:
  static std::set<u128>& connected() {
    static std::set<u128> ids;
    return ids;
  }

  explicit ScriptSimDevice(const char* serialNumber) {
    using namespace std::chrono_literals;
    static int argc = 1;
    static char name[] = "script_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // kept: library threads may still post at exit
    await(CoreLib::instance().init());
    await(device::subConnectionChanged(utility::createSafeCallbackU128Bool([](u128 id, bool arrived) {
      if (arrived) connected().insert(id);
      else connected().erase(id);
      return true;
    })));
    hidsim::DeviceSpec spec;
    spec.serial_number = serialNumber;
    hidsim::InterfaceSpec iface;
    iface.report_descriptor = hidsim::descriptors::protocol_21();
    spec.interfaces.push_back(iface);
    sim = hidsim::add_device(spec);
    fw = std::make_unique<hidsim::FirmwareModel>(sim);
    if (!process_events_until([] { return !connected().empty(); }, 10s)) throw std::runtime_error("no device");
    id = *connected().begin();
    if (!process_events_until([this] { return await(QuvoDevice(id).isActiveMode()); }, 10s))
      throw std::runtime_error("the device never became active");
  }
};

}  // namespace quvo::app::scripts
