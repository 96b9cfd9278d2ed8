// The analog (Hall-effect) keys of a simulated keyboard: the analog key records (0x1C), live
// travel reads (0x15), recorded travel samples (broadcast items 0xE1), the device's own
// calibration and key presses that follow the travel.
//
//   hidsim::FirmwareModel fw(dev);
//   hidsim::AnalogTriggerModel analog(fw, {.analog_keys = 100});
//   analog.press(5, 1500);        // key 5 held 1.5 mm down
//   analog.sweep(5, 3500, 400);   // down to 3.5 mm and back up in 400 ms
//
// Records: 104 bytes each, stroke 80 (4 mm), calibrated with the zero position at the key's rest
// raw value; with `faulty_keys` (the default) key kStrokeZeroKey has stroke 0 and key
// kUncalibratedKey was never calibrated (max_value 0), as the page's repair and marks need. The
// live raw value of a key is its rest value plus its travel in micrometres.
//
// Travel reads (0x15): the payload byte names the key whose travel the device records (255 none);
// it is never stored. Index 0 answers one byte per analog key in 50 µm steps, index 1 two bytes
// per key, little-endian, in micrometres. At each read the samples of the recorded key since the
// previous read (one per millisecond) go out as broadcast items 0xE1 of 16 samples, each only
// while the key moved: bits 0-11 µm, bit 13 marks a change of state, bits 14-15 the state
// (1 pressed at or past the trigger level, 0 released). Crossing the trigger level also
// broadcasts the key press (0x10) or release (0x11).
//
// Calibration: a write whose max_value is 65535 (index 255: every key) makes the key read 65535
// for `calibration_polls` reads, then a calibrated value with zero_pos at the rest raw value.
//
// The state lives with the firmware model's handlers: a second AnalogTriggerModel on the same
// firmware model is a handle on the one installed first.
#pragma once

#include <cstdint>
#include <memory>

#include "firmware_model.h"

namespace quvo::hidsim {

struct AnalogTriggerOptions {
  int analog_keys = 100;       // records 0..n-1 (at most 255)
  bool demo_travel = false;    // keys 0 and 59 go up and down on their own
  int calibration_polls = 3;   // reads that answer 65535 after a calibration request
  bool faulty_keys = true;     // key kStrokeZeroKey with stroke 0, key kUncalibratedKey uncalibrated
};

class AnalogTriggerModel {
 public:
  // Throws std::invalid_argument for options out of range.
  AnalogTriggerModel(FirmwareModel& firmware, AnalogTriggerOptions options = {});

  static constexpr int kStrokeZeroKey = 3;
  static constexpr int kUncalibratedKey = 9;
  static constexpr std::size_t kRecordBytes = 104;
  static constexpr std::uint16_t kCalibrating = 65535;

  // The rest raw value of a key, and the calibrated maximum it gets.
  static std::uint16_t rest_raw(int key);
  static std::uint16_t calibrated_max(int key);
  static Bytes record(int key, const AnalogTriggerOptions& options = {});

  // Holds the key at `um` micrometres from now on.
  void press(std::uint8_t key, int um) const;
  // Takes the key down to `depth_um` and back up to rest within `ms`, starting now.
  void sweep(std::uint8_t key, int depth_um, int ms) const;
  int travel(std::uint8_t key) const;

  // How the next calibrations end.
  enum class Calibration { finishes, never_finishes, unreadable };
  void set_calibration(Calibration outcome, int polls = 3) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quvo::hidsim
