// The lights of a generated keyboard for the simulated device: one LED per key of the keyboard
// plan (class 0) and a strip of under-glow LEDs (class 1), the device-wide LED effect, colour
// tables and ambient light records, put into a FirmwareModel where the model holds nothing itself.
// The device information, when present, gets the lighting commands added to its API list.
//
//   hidsim::FirmwareModel fw(dev);
//   hidsim::KeyboardModel keyboard(fw);
//   hidsim::LightingModel lights(fw, {.layers = 4, .side_leds = 12});
//
// Writes to the lists (0x11, 0x12, 0x2A) replace the written item; a write to 0x26 replaces the
// effect record (FirmwareModel's stored records and lists).
#pragma once

#include <cstdint>
#include <vector>

#include "firmware_model.h"

namespace quvo::hidsim {

struct LightingOptions {
  int keys = 104;        // LEDs of class 0, one per key of the plan (0 to 104)
  int layers = 4;        // function layers of every LED (1 to 4)
  int side_leds = 12;    // LEDs of class 1 (0: a one-sided device)
  int color_tables = 3;  // colour tables of 8 colours
  int ambient = 2;       // ambient light records
};

class LightingModel {
 public:
  // Throws std::invalid_argument for options out of range.
  LightingModel(FirmwareModel& firmware, LightingOptions options = {});

  static std::vector<Bytes> led_infos(const LightingOptions& options);
  static Bytes led_effect();
  static std::vector<Bytes> color_tables(int count);
  static std::vector<Bytes> ambient_leds(int count);
  // The commands added to the device information's API list.
  static const Bytes& api_list();

  static constexpr std::size_t kLedEffectBytes = 48;
  static constexpr std::size_t kAmbientBytes = 36;
};

}  // namespace quvo::hidsim
