// Loads arbitrary bytes as a device profile of the simulated device: a profile is refused with a
// "profile: " error that names what is wrong, or its devices are added; a refused profile adds no
// device.
// fuzz-sources: hidsim/profile.cpp hidsim/hidsim.cpp hidsim/descriptors.cpp hidsim/firmware_model.cpp hidsim/keyboard_model.cpp hidsim/lighting_model.cpp hidsim/advanced_input_model.cpp hidsim/analog_trigger_model.cpp hidsim/bootloader_model.cpp
// fuzz-flags: -Ihidsim
//
// Input: the profile's bytes.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "hidsim_control.h"

namespace sim = quvo::hidsim;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("QUVO_HIDSIM_PROFILE");
  file = "/tmp/quvo-hidsim-profile-fuzz-" + std::to_string(getpid()) + ".json";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  try {
    const auto ids = sim::load_profile(file);
    for (sim::DeviceId id : ids) check(sim::is_plugged(id));
  } catch (const std::runtime_error& e) {
    check(std::strncmp(e.what(), "profile: ", 9) == 0);
  }
  sim::reset();
  std::remove(file.c_str());
  return 0;
}
