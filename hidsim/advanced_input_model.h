// What the advanced-key, gamepad and touch pages of a generated keyboard read and write on the
// simulated device, put into a FirmwareModel where the model holds nothing itself: analog key
// records (0x1C) for the keys, advanced-key fixtures on the keyboard's slots (0x1D) and key links
// (0x10), a gamepad record (0x28) and touch-key records (0x13).
//
//   hidsim::FirmwareModel fw(dev);
//   hidsim::KeyboardModel keyboard(fw);
//   hidsim::AdvancedInputModel input(fw, {.socd_pair = true});
//   input.touch(2, 900);   // touch key 2 now reads 900
//
// Writes to the lists (0x1C, 0x1D, 0x13) replace the written item; a write to 0x28 replaces the
// gamepad record (FirmwareModel's stored records and lists). Run it after KeyboardModel.
#pragma once

#include <cstdint>
#include <vector>

#include "firmware_model.h"

namespace quvo::hidsim {

struct AdvancedInputOptions {
  int analog_keys = 104;       // keys with an analog record (0 to 104), stroke 4.0 mm
  bool socd_pair = true;       // keys A and D linked to slot 1 (SOCD) on layer 0
  bool unknown_mode = false;   // key F linked to slot 2, whose mode (9) is no kind
  bool full_table = false;     // every other slot a toggle key linked on the last layer
  bool gamepad = true;         // the gamepad record: Xbox, WASD on the left stick, K and L on A and B
  int touch_keys = 4;          // touch records (0 to 255)
};

class AdvancedInputModel {
 public:
  // Throws std::invalid_argument for options out of range.
  AdvancedInputModel(FirmwareModel& firmware, AdvancedInputOptions options = {});

  // The live reading of touch key `index` (its record's raw_data).
  void touch(std::uint8_t index, std::uint16_t value) const;

  static std::vector<Bytes> analog_keys(int count);
  static Bytes gamepad();
  static std::vector<Bytes> touch_keys(int count);

  static constexpr int kSocdFirst = 59;   // A
  static constexpr int kSocdSecond = 61;  // D
  static constexpr int kSocdSlot = 1;
  static constexpr int kUnknownKey = 62;  // F
  static constexpr int kUnknownSlot = 2;
  static constexpr std::size_t kAnalogBytes = 104;
  static constexpr std::size_t kGamepadBytes = 56;
  static constexpr std::size_t kTouchBytes = 8;

 private:
  FirmwareModel& firmware_;
};

}  // namespace quvo::hidsim
