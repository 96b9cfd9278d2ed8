// Test support: a simulated keyboard, the generated plan of hidsim/keyboard_model.h, plugged in and
// announced to the library.
#pragma once

#include <memory>
#include <string>

#include "keyboard_model.h"
#include "support/sim_device.h"

namespace quvo::app::test {

struct SimKeyboard : SimDevice {
  std::unique_ptr<hidsim::KeyboardModel> keyboard;

  // Without `generate` the device holds only what the test puts into its firmware model.
  explicit SimKeyboard(const std::string& serial, hidsim::KeyboardOptions options = {}, bool generate = true)
      : SimDevice(serial, [&](hidsim::FirmwareModel& fw) {
          if (generate) hidsim::KeyboardModel(fw, options);  // installs the plan
        }) {
    // The handle for presses; installing again finds the plan in place.
    if (generate) keyboard = std::make_unique<hidsim::KeyboardModel>(*fw, options);
  }
};

}  // namespace quvo::app::test
