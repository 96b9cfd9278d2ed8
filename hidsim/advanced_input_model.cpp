#include "advanced_input_model.h"

#include "bytes_le.h"

#include <stdexcept>

namespace quvo::hidsim {

namespace {

constexpr std::size_t kLayerAt = 16;  // layer L of a key record starts at 16 + 8 L
constexpr std::size_t kActionAt = 4;  // action i of a slot starts at 4 + 8 i
constexpr std::size_t kOptionAt = 36;
constexpr std::uint8_t kLinkMode = 31;

// Links key `key` on `layer` to `slot`; answers the binding it had (8 bytes).
Bytes link(std::vector<Bytes>& keys, std::size_t key, std::size_t layer, int slot) {
  Bytes& record = keys[key];
  const std::size_t at = kLayerAt + 8 * layer;
  Bytes before(record.begin() + long(at), record.begin() + long(at + 8));
  record[at] = kLinkMode;
  record[at + 4] = static_cast<std::uint8_t>(slot);
  record[at + 5] = record[at + 6] = record[at + 7] = 0;
  return before;
}

void put_action(Bytes& slot, std::size_t i, const Bytes& binding) {
  std::copy(binding.begin(), binding.end(), slot.begin() + long(kActionAt + 8 * i));
}

}  // namespace

std::vector<Bytes> AdvancedInputModel::analog_keys(int count) {
  std::vector<Bytes> out;
  for (int i = 0; i < count; ++i) {
    Bytes b(kAnalogBytes, 0);
    put16(b, 0, 1200 + i);  // raw reading
    put16(b, 4, 1200 + i);  // zero position
    put16(b, 6, 3400);      // calibrated travel
    b[8] = 80;              // stroke 4.0 mm
    put16(b, 12, 1200);     // trigger level, µm
    put16(b, 14, 1000);     // release level
    out.push_back(std::move(b));
  }
  return out;
}

Bytes AdvancedInputModel::gamepad() {
  Bytes b(kGamepadBytes, 0xFF);
  b[0] = 2;     // Xbox
  b[1] = 0x05;  // keyboard keys on, snappy joystick
  b[2] = b[3] = 0;
  for (std::size_t i = 4; i < 20; ++i) b[i] = 0;  // eight points at the origin
  b[20 + 0] = 59;   // left stick left: A
  b[20 + 1] = 61;   // left stick right: D
  b[20 + 2] = 60;   // left stick down: S
  b[20 + 3] = 39;   // left stick up: W
  b[20 + 29] = 66;  // A: K
  b[20 + 30] = 67;  // B: L
  return b;
}

std::vector<Bytes> AdvancedInputModel::touch_keys(int count) {
  std::vector<Bytes> out;
  for (int i = 0; i < count; ++i) {
    Bytes b(kTouchBytes, 0);
    put16(b, 0, 300 + 50 * i);  // trigger value
    put16(b, 2, 1000);          // the largest trigger value
    put16(b, 4, 812);           // raw reading
    put16(b, 6, 800);           // zero position
    out.push_back(std::move(b));
  }
  return out;
}

AdvancedInputModel::AdvancedInputModel(FirmwareModel& firmware, AdvancedInputOptions options) : firmware_(firmware) {
  if (options.analog_keys < 0 || options.analog_keys > 104) throw std::invalid_argument("advanced input: \"analog_keys\" must be 0 to 104");
  if (options.touch_keys < 0 || options.touch_keys > 255) throw std::invalid_argument("advanced input: \"touch_keys\" must be 0 to 255");
  if (!firmware.has_list(0x1C) && options.analog_keys > 0) firmware.set_list(0x1C, analog_keys(options.analog_keys));
  if (options.gamepad && !firmware.record(0x28, 0)) firmware.set_record(0x28, 0, gamepad());
  if (!firmware.has_list(0x13) && options.touch_keys > 0) firmware.set_list(0x13, touch_keys(options.touch_keys));

  std::vector<Bytes> keys = firmware.list(0x10);
  std::vector<Bytes> slots = firmware.list(0x1D);
  const auto fits = [&](std::size_t key, int slot) {
    return key < keys.size() && keys[key].size() >= kLayerAt + 8 && std::size_t(slot) < slots.size();
  };
  if (options.socd_pair && fits(kSocdSecond, kSocdSlot)) {
    Bytes& s = slots[kSocdSlot];
    std::fill(s.begin(), s.end(), 0);
    s[0] = 3;
    s[1] = static_cast<std::uint8_t>(kSocdFirst ^ kSocdSecond);
    put_action(s, 0, link(keys, kSocdFirst, 0, kSocdSlot));
    put_action(s, 1, link(keys, kSocdSecond, 0, kSocdSlot));
    s[kOptionAt] = 3;  // last input priority
  }
  if (options.unknown_mode && fits(kUnknownKey, kUnknownSlot)) {
    Bytes& s = slots[kUnknownSlot];
    std::fill(s.begin(), s.end(), 0);
    s[0] = 9;
    put_action(s, 0, link(keys, kUnknownKey, 0, kUnknownSlot));
  }
  if (options.full_table && !keys.empty()) {
    const std::size_t layers = (keys[0].size() - kLayerAt) / 8;
    std::size_t key = 0;
    for (std::size_t slot = 0; slot < slots.size() && key < keys.size(); ++slot) {
      if (slots[slot][0] != 0) continue;  // taken by a fixture above
      Bytes& s = slots[slot];
      s[0] = 4;
      put_action(s, 0, link(keys, key++, layers - 1, int(slot)));
      s[kOptionAt] = 23;
    }
  }
  firmware.set_list(0x10, keys);
  if (!slots.empty()) firmware.set_list(0x1D, slots);
}

void AdvancedInputModel::touch(std::uint8_t index, std::uint16_t value) const {
  std::vector<Bytes> items = firmware_.list(0x13);
  if (index >= items.size() || items[index].size() < kTouchBytes) return;
  put16(items[index], 4, value);
  firmware_.set_list(0x13, items);
}

}  // namespace quvo::hidsim
