/*
 * Builds the LED data of a simulated device and stores it in a FirmwareModel, command by command,
 * where the model has nothing yet. The constructor checks the options, then calls the static
 * generators, which keep no state and can also be used alone. LED positions are copied from
 * KeyboardModel::key_infos, so the lights sit on the keys of the same plan. The last step extends
 * the API list inside the device information record, so that record has to be in the model before
 * a LightingModel is built; otherwise the step is skipped.
 */
#include "lighting_model.h"

#include "bytes_le.h"

#include <algorithm>
#include <stdexcept>

#include "keyboard_model.h"

namespace quvo::hidsim {

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// A colour wheel of six steps.
Rgb hue(int step) {
  // The step must not be negative, since the remainder would then index before the table. Step 7
  // wraps to entry 1.
  static const Rgb wheel[] = {{255, 0, 0}, {255, 160, 0}, {255, 255, 0}, {0, 255, 80}, {0, 120, 255}, {180, 0, 255}};
  return wheel[step % 6];
}

// The LED function of one layer: modes and colours vary across the plan and the layers.
Bytes led_function(int led, int layer) {
  static const std::uint8_t modes[] = {0, 2, 8, 4, 0, 3};
  // Layer 0 changes its mode every six LEDs and repeats after 36: LED 13 gives 13 / 6 = 2, so mode
  // 8. Layer 1 is mode 1 throughout, higher layers are mode 0.
  const std::uint8_t mode = layer == 0 ? modes[(led / 6) % 6] : static_cast<std::uint8_t>(layer == 1 ? 1 : 0);
  const std::uint8_t color_mode = (layer == 2 && led % 2) ? 1 : 0;
  const std::uint8_t speed = static_cast<std::uint8_t>(led % 4);
  const Rgb c = hue(led + layer);
  const std::uint8_t event = mode == 1 ? 2 : static_cast<std::uint8_t>(led % 3);  // indicator: Caps Lock
  // The first byte packs the mode from bit 0, the colour mode from bit 4 and the speed from bit 6.
  // LED 7 on layer 0 has mode 2 and speed 3, which gives 0xC2.
  return {static_cast<std::uint8_t>(mode | (color_mode << 4) | (speed << 6)), event, 20, 10, c.r, c.g, c.b,
          static_cast<std::uint8_t>(led % 3)};
}

Bytes led_record(int led, std::uint8_t led_class, int x, int y, int w, int h, int corner, int layers) {
  Bytes b(16 + 8 * std::size_t(layers), 0);
  b[0] = 1;  // valid
  b[1] = led_class;
  put16(b, 4, x);
  put16(b, 6, y);
  put16(b, 8, w);
  put16(b, 10, h);
  put16(b, 12, corner);
  for (int layer = 0; layer < layers; ++layer) {
    const Bytes f = led_function(led, layer);
    // Relies on led_function returning exactly 8 bytes; layer 3 then lands in bytes 40 to 47, the
    // end of a four-layer record.
    std::copy(f.begin(), f.end(), b.begin() + 16 + 8 * layer);
  }
  return b;
}

void put_word(Bytes& b, std::size_t at, Rgb c, std::uint8_t alpha) {
  b[at] = c.r;
  b[at + 1] = c.g;
  b[at + 2] = c.b;
  b[at + 3] = alpha;
}

}  // namespace

const Bytes& LightingModel::api_list() {
  static const Bytes list = {0x11, 0x12, 0x26, 0x2A};
  return list;
}

std::vector<Bytes> LightingModel::led_infos(const LightingOptions& options) {
  std::vector<Bytes> out;
  // At least one key is requested because key_infos does not take 0, while a device may have
  // lights and no keys; the loop then runs zero times. One layer is enough, as only the geometry
  // is read.
  const std::vector<Bytes> keys = KeyboardModel::key_infos({.keys = std::max(1, options.keys), .layers = 1});
  for (int i = 0; i < options.keys; ++i) {
    const Bytes& k = keys[std::size_t(i)];
    out.push_back(led_record(i, 0, get16(k, 4), get16(k, 6), get16(k, 8), get16(k, 10), get16(k, 12), options.layers));
  }
  // The under-glow strip: evenly along the plan's width.
  for (int i = 0; i < options.side_leds; ++i) {
    // Multiplying before dividing keeps the spacing even: 12 LEDs give 400, 733, 1066 and so on up
    // to 4066.
    const int x = 400 + i * 4000 / std::max(1, options.side_leds);
    out.push_back(led_record(options.keys + i, 1, x, 700, 200, 120, 60, options.layers));
  }
  return out;
}

Bytes LightingModel::led_effect() {
  Bytes b(kLedEffectBytes, 0);
  b[0] = 0, b[1] = 200, b[2] = 255;  // effect colour
  b[3] = 0;                          // per-key lighting in use
  b[4] = 2;                          // Touch
  b[5] = 1;                          // Simple
  b[6] = 60;                         // speed
  b[7] = 80;                         // brightness
  for (int p = 0; p < 4; ++p) put_word(b, 8 + 4 * std::size_t(p), hue(p), 0xFF);
  put_word(b, 24, {255, 255, 255}, 0xFF);  // Num Lock
  put_word(b, 28, {255, 0, 0}, 0xFF);      // Caps Lock
  put_word(b, 32, {0, 255, 0}, 0x00);      // Scroll Lock, off
  put_word(b, 36, {0, 0, 255}, 0xFF);      // SOCD
  put_word(b, 40, {255, 0, 255}, 0x00);    // fn layers, off
  put_word(b, 44, {255, 255, 0}, 0xFF);    // tap
  return b;
}

std::vector<Bytes> LightingModel::color_tables(int count) {
  std::vector<Bytes> out;
  for (int t = 0; t < count; ++t) {
    // Braces make this two bytes, a count of 8 and a 0, not eight zeros. With 8 colours of 3 bytes
    // a table is 26 bytes long.
    Bytes b{8, 0};
    for (int c = 0; c < 8; ++c) {
      const Rgb rgb = hue(t + c);
      b.insert(b.end(), {rgb.r, rgb.g, rgb.b});
    }
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<Bytes> LightingModel::ambient_leds(int count) {
  std::vector<Bytes> out;
  for (int i = 0; i < count; ++i) {
    Bytes b(kAmbientBytes, 0);
    b[0] = 80;                                   // brightness
    b[1] = 50;                                   // speed
    b[2] = 24;                                   // LEDs
    b[4] = static_cast<std::uint8_t>(i == 0 ? 3 : 4);  // Solid, Indicator
    const Rgb c = hue(i), c1 = hue(i + 2), c2 = hue(i + 4);
    b[5] = c.r, b[6] = c.g, b[7] = c.b;
    b[8] = static_cast<std::uint8_t>(i == 0 ? 0 : 1);  // Scroll Lock on the indicator
    b[9] = c1.r, b[10] = c1.g, b[11] = c1.b;
    b[13] = c2.r, b[14] = c2.g, b[15] = c2.b;
    for (int led = 4 * i; led < 4 * i + 12; ++led) b[20 + std::size_t(led / 8)] |= std::uint8_t(1u << (led % 8));
    out.push_back(std::move(b));
  }
  return out;
}

LightingModel::LightingModel(FirmwareModel& firmware, LightingOptions options) {
  if (options.keys < 0 || options.keys > 104) throw std::invalid_argument("lighting: \"keys\" must be 0 to 104");
  if (options.layers < 1 || options.layers > 4) throw std::invalid_argument("lighting: \"layers\" must be 1 to 4");
  if (options.side_leds < 0 || options.keys + options.side_leds > 255)
    throw std::invalid_argument("lighting: at most 255 LEDs");
  if (options.color_tables < 0 || options.color_tables > 255)
    throw std::invalid_argument("lighting: \"color_tables\" must be 0 to 255");
  if (options.ambient < 0 || options.ambient > 255) throw std::invalid_argument("lighting: \"ambient\" must be 0 to 255");
  if (!firmware.has_list(0x11)) firmware.set_list(0x11, led_infos(options));
  if (!firmware.record(0x26, 0)) firmware.set_record(0x26, 0, led_effect());
  if (!firmware.has_list(0x12)) firmware.set_list(0x12, color_tables(options.color_tables));
  if (!firmware.has_list(0x2A)) firmware.set_list(0x2A, ambient_leds(options.ambient));
  // The API list starts at byte 12, so a shorter record has none to extend. Commands already
  // listed are not appended again, and the record is written back only if something was added.
  if (std::optional<Bytes> info = firmware.record(0x00, 0); info && info->size() >= 12) {
    bool added = false;
    for (std::uint8_t api : api_list()) {
      if (std::find(info->begin() + 12, info->end(), api) == info->end()) {
        info->push_back(api);
        added = true;
      }
    }
    if (added) firmware.set_record(0x00, 0, *info);
  }
}

}  // namespace quvo::hidsim
