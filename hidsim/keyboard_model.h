// A generated keyboard for the simulated device: a 104-key ANSI plan with bindings on every layer,
// the device information that goes with it and 32 advanced-key slots, put into a FirmwareModel
// where the model holds nothing itself.
//
//   hidsim::FirmwareModel fw(dev);
//   hidsim::KeyboardModel keyboard(fw, {.keys = 104, .layers = 4});
//   keyboard.press(5);      // broadcasts 0x10 (key 5 down)
//   keyboard.release(5);    // broadcasts 0x11
//   KeyboardModel::switch_layer(fw, 2);  // the user moved the device to layer 2
//
// A DeviceInfo write (0x00) that changes byte 9, the active layer, broadcasts 0x03 with the layer.
// Key records (0x10) are kept per profile: a system information write (0x02) that selects another
// profile (byte 5, low nibble) puts that profile's key list in place, a profile not seen yet
// starting with the generated bindings. Script names (0x19), texts (0x17) and passwords (0x16)
// are filled where the model holds none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analog_trigger_model.h"
#include "firmware_model.h"

namespace quvo::hidsim {

struct KeyboardOptions {
  int keys = 104;    // 1 to 104: the first keys of the plan
  int layers = 4;    // 1 to 4
  int advanced_slots = 32;  // advanced-key slots (0x1D)
  int analog_keys = 100;    // analog key records of the first keys (analog_trigger_model.h)
  bool demo_travel = false; // two analog keys go up and down on their own
  bool faulty_analog_keys = true;  // AnalogTriggerOptions::faulty_keys
};

class KeyboardModel {
 public:
  // Throws std::invalid_argument for keys or layers out of range.
  KeyboardModel(FirmwareModel& firmware, KeyboardOptions options = {});

  void press(std::uint8_t key) const;
  void release(std::uint8_t key) const;
  // Analog travel (analog_trigger_model.h): held at `um`, or down to `depth_um` and back in `ms`.
  void press(std::uint8_t key, int um) const;
  void sweep(std::uint8_t key, int depth_um, int ms) const;
  // What the keyboard does when its user switches layer with a key: the stored device information
  // takes the layer (byte 9) and the device broadcasts 0x03 with it.
  static void switch_layer(FirmwareModel& firmware, std::uint8_t layer);

  // The generated records.
  static Bytes device_info(std::uint8_t layer = 0);
  static std::vector<Bytes> key_infos(const KeyboardOptions& options);
  static std::vector<Bytes> advanced_keys(const KeyboardOptions& options);
  // The API list of the generated device information.
  static const Bytes& api_list();
  // Script names: an empty entry, then a script taking one u16 argument.
  static std::vector<FirmwareModel::TextItem> script_names();
  static const char* const kTurboScript;  // the second script's name
  static std::vector<FirmwareModel::TextItem> texts();
  static std::vector<FirmwareModel::TextItem> passwords();
  // Text in the devices' UTF-16LE form (encoding 3).
  static FirmwareModel::TextItem text_item(const std::string& text);

  // The key linked to advanced-key slot 0 (a mod-tap) on layer 0.
  static constexpr int kModTapKey = 65;  // the J key

  static constexpr std::size_t kKeyInfoBytes = 48;  // 16 bytes of geometry, 4 layers of 8
  static constexpr std::size_t kSlotBytes = 48;

 private:
  FirmwareModel& firmware_;
};

}  // namespace quvo::hidsim
