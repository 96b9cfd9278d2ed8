// The library on one simulated device with a 0x21 interface, made once per test program (the
// support fixture's SimDevice, kept to the end of the program).
#pragma once

#include <chrono>

#include "support/sim_device.h"

namespace quvo::app::scripts {

// Script transfers are slow on a loaded machine: a longer default wait.
template <class T>
T await(const Future<T>& future, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return test::await(future, timeout);
}

struct ScriptSimDevice {
  // The first call makes the device with this serial number.
  static test::SimDevice& get(const char* serialNumber) {
    static auto* device = new test::SimDevice(serialNumber);  // kept: library threads may still post at exit
    return *device;
  }
};

}  // namespace quvo::app::scripts
