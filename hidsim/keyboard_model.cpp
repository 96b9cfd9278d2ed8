/*
 * Fills a firmware model with the contents of a simulated keyboard and makes it react to writes. A
 * fixed plan of six rows is turned into positions, and from these come the key list and the first
 * advanced slot, so plan order sets the key index. The constructor adds what the firmware does not
 * hold yet, then installs handlers that swap the key list when the profile changes and announce a
 * new layer. Later calls send their events through the same firmware.
 */
#include "keyboard_model.h"

#include "bytes_le.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace quvo::hidsim {

namespace {

// The 10 units between kUnit and kKeySize are the space left between neighbouring keys, whatever
// their width.
constexpr int kUnit = 190;     // plan units per key step
constexpr int kKeySize = 180;  // a 1-unit key

// One key of the plan: HID usage, width and height in quarter units, gap before it in quarter
// units; `tall` keys span two rows downwards.
struct PlanKey {
  std::uint8_t usage;
  int width = 4;
  int gap = 0;
  bool tall = false;
};

struct PlanRow {
  double y;  // in units
  std::vector<PlanKey> keys;
};

// Makes 1-unit keys in the given order. The gap is cleared after the first key, so one call
// describes a block set off from what stands to its left.
std::vector<PlanKey> ones(std::initializer_list<std::uint8_t> usages, int firstGap = 0) {
  std::vector<PlanKey> out;
  for (std::uint8_t u : usages) {
    out.push_back({u, 4, firstGap});
    firstGap = 0;
  }
  return out;
}

void add(std::vector<PlanKey>& row, std::vector<PlanKey> more) { row.insert(row.end(), more.begin(), more.end()); }

// Built once, on first use. The rows hold 104 keys, the largest "keys" value the constructor
// accepts. Inserting or reordering keys shifts the indexes after them and can change which key
// kModTapKey means.
const std::vector<PlanRow>& plan() {
  static const std::vector<PlanRow> rows = [] {
    std::vector<PlanRow> r(6);
    r[0].y = 0;
    add(r[0].keys, ones({0x29}));
    add(r[0].keys, ones({0x3A, 0x3B, 0x3C, 0x3D}, 4));
    add(r[0].keys, ones({0x3E, 0x3F, 0x40, 0x41}, 2));
    add(r[0].keys, ones({0x42, 0x43, 0x44, 0x45}, 2));
    add(r[0].keys, ones({0x46, 0x47, 0x48}, 1));
    r[1].y = 1.5;
    add(r[1].keys, ones({0x35, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2D, 0x2E}));
    r[1].keys.push_back({0x2A, 8});
    add(r[1].keys, ones({0x49, 0x4A, 0x4B}, 1));
    add(r[1].keys, ones({0x53, 0x54, 0x55, 0x56}, 1));
    r[2].y = 2.5;
    r[2].keys.push_back({0x2B, 6});
    add(r[2].keys, ones({0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13, 0x2F, 0x30}));
    r[2].keys.push_back({0x31, 6});
    add(r[2].keys, ones({0x4C, 0x4D, 0x4E}, 1));
    add(r[2].keys, ones({0x5F, 0x60, 0x61}, 1));
    r[2].keys.push_back({0x57, 4, 0, true});
    r[3].y = 3.5;
    r[3].keys.push_back({0x39, 7});
    add(r[3].keys, ones({0x04, 0x16, 0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x33, 0x34}));
    r[3].keys.push_back({0x28, 9});
    // The main block ends at quarter unit 60 (7 + 11 * 4 + 9). The gap of 14 skips the navigation
    // block, so the number pad starts at 74 as in the rows above.
    add(r[3].keys, ones({0x5C, 0x5D, 0x5E}, 14));
    r[4].y = 4.5;
    r[4].keys.push_back({0xE1, 9});
    add(r[4].keys, ones({0x1D, 0x1B, 0x06, 0x19, 0x05, 0x11, 0x10, 0x36, 0x37, 0x38}));
    r[4].keys.push_back({0xE5, 11});
    add(r[4].keys, ones({0x52}, 5));
    add(r[4].keys, ones({0x59, 0x5A, 0x5B}, 5));
    r[4].keys.push_back({0x58, 4, 0, true});
    r[5].y = 5.5;
    for (std::uint8_t u : {0xE0, 0xE3, 0xE2}) r[5].keys.push_back({u, 5});
    r[5].keys.push_back({0x2C, 25});
    for (std::uint8_t u : {0xE6, 0xE7, 0x65, 0xE4}) r[5].keys.push_back({u, 5});
    add(r[5].keys, ones({0x50, 0x51, 0x4F}, 1));
    r[5].keys.push_back({0x62, 8, 1});
    add(r[5].keys, ones({0x63}));
    return r;
  }();
  return rows;
}

struct Placed {
  std::uint8_t usage;
  int x, y, w, h;
};

std::vector<Placed> placed() {
  std::vector<Placed> out;
  for (const PlanRow& row : plan()) {
    int quarter = 0;  // left edge in quarter units
    for (const PlanKey& k : row.keys) {
      quarter += k.gap;
      const int w = k.width * kUnit / 4 - (kUnit - kKeySize);
      const int h = k.tall ? 2 * kUnit - (kUnit - kKeySize) : kKeySize;
      // x and y are the key's centre, moved by a margin of one kUnit. Usage 0x3A starts at quarter
      // 8 and is 180 wide, so x = 380 + 90 + 190 = 660.
      const int x = quarter * kUnit / 4 + w / 2 + kUnit;
      const int y = static_cast<int>(row.y * kUnit) + h / 2 + kUnit;
      out.push_back({k.usage, x, y, w, h});
      quarter += k.width;
    }
  }
  return out;
}

struct Bind {
  std::uint8_t mode, b0, b1, b2, b3;
};

// The layer-1 bindings that differ from layer 0: one of each family of modes.
Bind layerOne(std::uint8_t usage, int index) {
  if (usage >= 0x3A && usage <= 0x45) return {3, static_cast<std::uint8_t>(usage - 0x3A + 1), 0, 0, 0};  // media
  switch (usage) {
    case 0x29: return {63, 3, 0, 0, 0};            // toggle the lights
    case 0x1E: return {63, 240, 0, 0, 0};          // profile 1
    case 0x1F: return {63, 241, 0, 0, 0};          // profile 2
    case 0x14: return {1, 0x01, 0x06, 0, 0};       // Ctrl+C
    case 0x1A: return {2, 1, 0, 0, 0};             // mouse left
    case 0x08: return {2, 0, 10, 0, 0};            // mouse right by 10
    case 0x15: return {4, 0, 0x04, 0x02, 0x04};    // tap A, hold Shift+A
    case 0x17: return {64, 1, 2, 3, 4};            // script 0
    case 0x1C: return {65, 0, 0, 0, 0};            // script 1
    case 0x18: return {128, 2, 0, 0, 0};           // set fn layer 2
    case 0x0C: return {129, 0, 0, 0, 0};           // switch to fn layer 0
    default: break;
  }
  (void)index;
  // Other keys keep the plain binding of layer 0: mode 0 with the usage in b1.
  return {0, 0, usage, 0, 0};
}

}  // namespace

const Bytes& KeyboardModel::api_list() {
  static const Bytes list = {0x10, 0x13, 0x16, 0x17, 0x19, 0x1A, 0x1C, 0x1D, 0x28};
  return list;
}

// Twelve fixed bytes are followed by api_list. The active layer must stay at byte 9, where
// switch_layer writes it and the handler of command 0x00 compares it.
Bytes KeyboardModel::device_info(std::uint8_t layer) {
  Bytes b(12, 0);
  put16(b, 0, 0x0101);  // model code
  put16(b, 2, 0x0843);  // firmware version
  b[4] = 0;             // USB connector 0: top, 20 % from the left
  b[5] = 20;
  b[6] = 1;             // USB connector 1: right, half way down
  b[7] = 50;
  b[8] = 100;           // battery
  b[9] = layer;
  b.insert(b.end(), api_list().begin(), api_list().end());
  return b;
}

// Each entry is a 16-byte head plus 8 bytes per layer, so 4 layers give 48 bytes. The list ends at
// options.keys or at the end of the plan, whichever comes first.
std::vector<Bytes> KeyboardModel::key_infos(const KeyboardOptions& options) {
  const std::vector<Placed> keys = placed();
  std::vector<Bytes> out;
  for (int i = 0; i < options.keys && std::size_t(i) < keys.size(); ++i) {
    const Placed& k = keys[std::size_t(i)];
    Bytes b(16 + 8 * std::size_t(options.layers), 0);
    b[0] = 1;  // valid
    b[1] = 0;  // key class
    put16(b, 4, k.x);
    put16(b, 6, k.y);
    put16(b, 8, k.w);
    put16(b, 10, k.h);
    put16(b, 12, 24);  // corner radius
    for (int layer = 0; layer < options.layers; ++layer) {
      Bind bind = layer == 1 ? layerOne(k.usage, i) : Bind{0, 0, k.usage, 0, 0};
      // Overrides the plain binding on layer 0 only; the tap and hold actions are in slot 0,
      // filled by advanced_keys.
      if (layer == 0 && i == kModTapKey) bind = {31, 0, 0, 0, 0};  // linked to slot 0
      const std::size_t at = 16 + 8 * std::size_t(layer);
      b[at] = bind.mode;
      b[at + 4] = bind.b0;
      b[at + 5] = bind.b1;
      b[at + 6] = bind.b2;
      b[at + 7] = bind.b3;
    }
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<Bytes> KeyboardModel::advanced_keys(const KeyboardOptions& options) {
  std::vector<Bytes> out(std::size_t(options.advanced_slots), Bytes(kSlotBytes, 0));
  // Slot 0 is filled only when the key list is long enough to contain kModTapKey, whose usage it
  // needs.
  if (!out.empty() && options.keys > kModTapKey) {
    Bytes& mt = out[0];
    mt[0] = 2;  // mod-tap
    const std::uint8_t usage = placed()[std::size_t(kModTapKey)].usage;
    // Both bindings use the layout of key_infos: the mode first, b0 to b3 from four bytes on. Tap
    // starts at 4, so its usage (b1) is at 9; hold starts at 12, so its b0 is at 16.
    mt[4] = 0, mt[8] = 0, mt[9] = usage;           // tap: the key's own binding
    mt[12] = 0, mt[16] = 0x01, mt[17] = 0;         // hold: left Ctrl
    mt[36] = 23;                                   // 230 ms
  }
  return out;
}

const char* const KeyboardModel::kTurboScript = "\\\\uspeed~Turbo";

// Each byte becomes a 16-bit little-endian unit with a zero high byte: "Hi" gives 48 00 69 00.
// This equals UTF-16 for ASCII, so pass ASCII text.
FirmwareModel::TextItem KeyboardModel::text_item(const std::string& text) {
  FirmwareModel::TextItem item;
  item.encoding = 3;
  for (unsigned char c : text) {
    item.text.push_back(c);
    item.text.push_back(0);
  }
  return item;
}

std::vector<FirmwareModel::TextItem> KeyboardModel::script_names() {
  return {FirmwareModel::TextItem{3, {}}, text_item(kTurboScript)};
}

std::vector<FirmwareModel::TextItem> KeyboardModel::texts() {
  return {text_item("Hello"), text_item("Best regards")};
}

std::vector<FirmwareModel::TextItem> KeyboardModel::passwords() {
  return {text_item("hunter2"), text_item("correct horse"), text_item("s3cret")};
}

namespace {

constexpr std::size_t kProfileByte = 5;

// The key lists of the profiles not shown, and the profile whose list is in place.
struct Profiles {
  std::mutex mutex;
  int current = 0;
  // A list is put here when its profile is left. The active profile's list is in the firmware, and
  // a copy of it here may be stale until the next switch overwrites it.
  std::map<int, std::vector<Bytes>> lists;
};

}  // namespace

KeyboardModel::KeyboardModel(FirmwareModel& firmware, KeyboardOptions options) : firmware_(firmware) {
  // The options are checked before the firmware is changed, so a throw leaves it as it was.
  if (options.keys < 1 || options.keys > 104) throw std::invalid_argument("keyboard: \"keys\" must be 1 to 104");
  if (options.layers < 1 || options.layers > 4) throw std::invalid_argument("keyboard: \"layers\" must be 1 to 4");
  if (options.advanced_slots < 0 || options.advanced_slots > 255) throw std::invalid_argument("keyboard: \"advanced_slots\" must be 0 to 255");
  if (!firmware.record(0x00, 0)) firmware.set_record(0x00, 0, device_info());
  // The keys are kept per profile only where this model made them (installing again finds them).
  const bool ownKeys = !firmware.has_list(0x10);
  if (ownKeys) firmware.set_list(0x10, key_infos(options));
  if (!firmware.has_list(0x1D)) firmware.set_list(0x1D, advanced_keys(options));
  if (firmware.text_list(FirmwareModel::kScriptNamesCmd).empty())
    firmware.set_text_list(FirmwareModel::kScriptNamesCmd, script_names());
  if (firmware.text_list(0x17).empty()) firmware.set_text_list(0x17, texts());
  if (firmware.text_list(0x16).empty()) firmware.set_text_list(0x16, passwords());
  if (options.analog_keys > 0)
    AnalogTriggerModel(firmware, {.analog_keys = std::min(options.analog_keys, options.keys),
                                  .demo_travel = options.demo_travel,
                                  .faulty_keys = options.faulty_analog_keys});
  // The handlers capture this pointer and not the KeyboardModel, so they depend on the firmware's
  // lifetime alone.
  FirmwareModel* fw = &firmware;
  if (ownKeys) {
    auto profiles = std::make_shared<Profiles>();
    // Starts at the profile named by an existing system record, or at 0 when there is none or it
    // is too short.
    if (const auto system = firmware.record(0x02, 0); system && system->size() > kProfileByte)
      profiles->current = (*system)[kProfileByte] & 0x0F;
    firmware.set_handler(0x02, [fw, profiles, options, previous = firmware.handler(0x02)](
                                   const FirmwareModel::Request& rq) -> std::optional<FirmwareModel::Reply> {
      if (rq.payload.size() > kProfileByte) {
        const int selected = rq.payload[kProfileByte] & 0x0F;
        std::lock_guard held(profiles->mutex);
        if (selected != profiles->current) {
          // The old list must be saved before it is replaced. Going from 0 to 1 for the first time
          // stores list 0 and installs a fresh one; going back to 0 restores its edits.
          profiles->lists[profiles->current] = fw->list(0x10);
          auto found = profiles->lists.find(selected);
          fw->set_list(0x10, found != profiles->lists.end() ? found->second : key_infos(options));
          profiles->current = selected;
        }
      }
      // The lock has been released here, so the earlier handler runs without it.
      return previous ? previous(rq) : std::nullopt;
    });
  }
  // A write of the device information that changes the active layer announces the new layer.
  firmware.set_handler(0x00, [fw](const FirmwareModel::Request& rq) -> std::optional<FirmwareModel::Reply> {
    if (rq.payload.size() > 9) {
      // This needs the record to hold the old layer still. A missing or short record counts as a
      // change.
      const std::optional<Bytes> before = fw->record(0x00, rq.index);
      if (!before || before->size() <= 9 || (*before)[9] != rq.payload[9]) fw->broadcast({0x03, rq.payload[9]});
    }
    return std::nullopt;
  });
}

// Changes the layer from the device side. The record is updated before the broadcast, so a
// listener that reads it back finds the new layer. A missing record starts from device_info, a
// short one is padded to 10 bytes, and the event is sent even when the layer stays the same.
void KeyboardModel::switch_layer(FirmwareModel& firmware, std::uint8_t layer) {
  Bytes info = firmware.record(0x00, 0).value_or(device_info());
  if (info.size() <= 9) info.resize(10, 0);
  info[9] = layer;
  firmware.set_record(0x00, 0, info);
  firmware.broadcast({0x03, layer});
}

void KeyboardModel::press(std::uint8_t key) const { firmware_.broadcast({0x10, key}); }
void KeyboardModel::release(std::uint8_t key) const { firmware_.broadcast({0x11, key}); }
// Analog travel goes through a temporary AnalogTriggerModel on the same firmware, not through the
// two-byte events above.
void KeyboardModel::press(std::uint8_t key, int um) const { AnalogTriggerModel(firmware_).press(key, um); }
void KeyboardModel::sweep(std::uint8_t key, int depth_um, int ms) const {
  AnalogTriggerModel(firmware_).sweep(key, depth_um, ms);
}

}  // namespace quvo::hidsim
