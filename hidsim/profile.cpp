// Device profiles in JSON (QUVO_HIDSIM_PROFILE), for runs of the program without hardware.

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "bootloader_model.h"
#include "firmware_model.h"
#include "hidsim_control.h"
#include "keyboard_model.h"
#include "advanced_input_model.h"
#include "utf8.h"
#include "lighting_model.h"

namespace quvo::hidsim {
namespace {

// A small JSON reader: enough for profiles (objects, arrays, strings, integers, true/false/null).
struct Json;
using JsonObject = std::map<std::string, Json>;
using JsonArray = std::vector<Json>;

// One parsed value, whose type is the alternative the variant holds. Arrays and objects sit behind
// shared_ptr because Json is still incomplete at this point; as a result, copying a Json shares
// its container instead of duplicating it. Numbers are doubles, so integers are exact up to 2^53.
struct Json {
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JsonArray>,
               std::shared_ptr<JsonObject>>
      value;

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
  // Null when the value has another type, which callers use as their type check. The pointer lives
  // as long as some copy of this Json does.
  const JsonObject* object() const {
    auto p = std::get_if<std::shared_ptr<JsonObject>>(&value);
    return p ? p->get() : nullptr;
  }
  const JsonArray* array() const {
    auto p = std::get_if<std::shared_ptr<JsonArray>>(&value);
    return p ? p->get() : nullptr;
  }
};

// A recursive descent parser over one text. pos_ is the next unread character and never passes the
// end of text_; the methods move it forward as they accept input, so a Reader serves for one
// document. Every syntax error leaves through fail(), which reports pos_ as the offset.
class Reader {
 public:
  explicit Reader(std::string text) : text_(std::move(text)) {}

  Json document() {
    Json v = value(0);
    // Only white space may follow the top value, so a text such as {} {} is refused instead of
    // being read halfway.
    skip_space();
    if (pos_ != text_.size()) fail("text after the document");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("profile: " + what + " at offset " + std::to_string(pos_));
  }

  void skip_space() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Skips white space even when the character does not match, but consumes the character only on a
  // match. A caller can therefore test for one character and go on to another after a false
  // result.
  bool take(char c) {
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void expect(char c) {
    if (!take(c)) fail(std::string("expected '") + c + "'");
  }

  // Compares a prefix and does not look at what follows the word. For truex the value is true and
  // the x is left over, which then fails in the caller as a missing comma, a missing bracket or
  // text after the document. White space must be skipped beforehand.
  bool take_word(const char* word) {
    const std::string w(word);
    if (text_.compare(pos_, w.size(), w) == 0) {
      pos_ += w.size();
      return true;
    }
    return false;
  }

  // Dispatches on the first character and calls itself through object() and array(). The top value
  // has depth 0 and each container adds one for its contents; the limit keeps a deeply nested text
  // from using up the call stack.
  Json value(int depth) {
    if (depth > 64) fail("nested too deep");
    skip_space();
    if (pos_ >= text_.size()) fail("unexpected end");
    const char c = text_[pos_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') return Json{string()};
    if (take_word("true")) return Json{true};
    if (take_word("false")) return Json{false};
    if (take_word("null")) return Json{nullptr};
    // Whatever is left is tried as a number, so a stray letter is reported by number() as an
    // unexpected character.
    return Json{number()};
  }

  // Testing for the closing brace first admits an empty object, while a comma always demands
  // another member: {"a":1,} fails because string() meets the brace. When a key is repeated, the
  // last value wins.
  Json object(int depth) {
    expect('{');
    auto out = std::make_shared<JsonObject>();
    if (!take('}')) {
      do {
        skip_space();
        std::string key = string();
        expect(':');
        (*out)[key] = value(depth + 1);
      } while (take(','));
      expect('}');
    }
    return Json{out};
  }

  Json array(int depth) {
    expect('[');
    auto out = std::make_shared<JsonArray>();
    // As in object(), the empty case is settled before the loop, so [1,] fails when value() finds
    // the bracket where an element should be.
    if (!take(']')) {
      do {
        out->push_back(value(depth + 1));
      } while (take(','));
      expect(']');
    }
    return Json{out};
  }

  // Reads the four digits of one UTF-16 code unit, in either case; 00e9 gives 0xE9. The length
  // check comes first so that the loop can index without testing for the end again.
  std::uint32_t hex4() {
    if (text_.size() - pos_ < 4) fail("short \\u escape");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= h - '0';
      else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
      else fail("bad \\u escape");
    }
    return v;
  }

  std::string string() {
    if (pos_ >= text_.size() || text_[pos_] != '"') fail("expected a string");
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') break;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) fail("unterminated string");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t c1 = hex4();
          if (c1 >= 0xD800 && c1 <= 0xDBFF && text_.compare(pos_, 2, "\\u") == 0) {
            pos_ += 2;
            const std::uint32_t c2 = hex4();
            if (c2 < 0xDC00 || c2 > 0xDFFF) fail("bad surrogate pair");
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          } else if (c1 >= 0xD800 && c1 <= 0xDFFF) {
            fail("lone surrogate");
          }
          utf8::append(out, c1);
          break;
        }
        default: fail("bad escape");
      }
    }
    return out;
  }

  double number() {
    const std::size_t start = pos_;
    if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
    // Collects a run of characters that can occur in a number without checking their order;
    // std::stod below judges the run. This is looser than strict JSON, as +5 and .5 are accepted.
    while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) ||
                                   text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E' ||
                                   text_[pos_] == '-' || text_[pos_] == '+')) {
      ++pos_;
    }
    if (start == pos_) fail("unexpected character");
    try {
      std::size_t used = 0;
      const double v = std::stod(text_.substr(start, pos_ - start), &used);
      // std::stod stops at the first character it cannot use, so the whole run must be covered:
      // for 1-2 it reads one character of three, which is an error. The exception thrown here is a
      // runtime_error and so passes the catch below, which is for std::stod's own invalid_argument
      // and out_of_range, the latter for a value like 1e999.
      if (used != pos_ - start) fail("bad number");
      return v;
    } catch (const std::logic_error&) {
      fail("bad number");
    }
  }

  std::string text_;
  std::size_t pos_ = 0;
};

// Null means that the key is absent. A key given as null yields a pointer to a null Json, and the
// readers below treat the two cases differently.
const Json* member(const JsonObject& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

// Takes JSON numbers only; the "0x" texts are read by firmware_number. An absent key gives the
// fallback, which is not checked against max.
std::uint64_t unsigned_member(const JsonObject& object, const char* key, std::uint64_t fallback,
                              std::uint64_t max) {
  const Json* v = member(object, key);
  if (v == nullptr) return fallback;
  const double* d = std::get_if<double>(&v->value);
  // The order of the tests matters: the range is checked before the conversion to an integer,
  // which is undefined for values that do not fit. The last test refuses fractions, as 2.5 becomes
  // 2 and no longer compares equal.
  if (d == nullptr || *d < 0 || *d > static_cast<double>(max) || *d != static_cast<double>(static_cast<std::uint64_t>(*d))) {
    throw std::runtime_error(std::string("profile: \"") + key + "\" must be an integer from 0 to " + std::to_string(max));
  }
  return static_cast<std::uint64_t>(*d);
}

// Has three outcomes: an absent key gives the fallback, null gives no text at all, and a text
// gives itself. A profile can thus remove a default, such as a serial number, by writing null.
std::optional<std::string> text_member(const JsonObject& object, const char* key,
                                       std::optional<std::string> fallback) {
  const Json* v = member(object, key);
  if (v == nullptr) return fallback;
  if (v->is_null()) return std::nullopt;
  const std::string* s = std::get_if<std::string>(&v->value);
  if (s == nullptr) throw std::runtime_error(std::string("profile: \"") + key + "\" must be a text or null");
  return *s;
}

// Null is an error here, unlike in text_member. An absent key gives the value of absent, false
// unless the caller passes the option's own default.
bool flag_member(const JsonObject& object, const char* key, bool absent = false) {
  const Json* v = member(object, key);
  if (v == nullptr) return absent;
  const bool* b = std::get_if<bool>(&v->value);
  if (b == nullptr) throw std::runtime_error(std::string("profile: \"") + key + "\" must be true or false");
  return *b;
}

Bytes parse_hex(const std::string& text, const std::string& where) {
  Bytes out;
  // The first digit of a pair waits here, and -1 means none is waiting. White space and commas are
  // skipped even between the two digits, so "0 1,43" gives the bytes 01 43. A "0x" prefix is
  // refused because of the x, and an empty text gives no bytes.
  int high = -1;
  for (const char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (std::isspace(static_cast<unsigned char>(c)) || c == ',') continue;
    else throw std::runtime_error("profile: \"" + where + "\" holds a character that is not hexadecimal");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  // A digit still waiting at the end means an incomplete byte; dropping it would silently shorten
  // the data.
  if (high >= 0) throw std::runtime_error("profile: \"" + where + "\" has an odd number of digits");
  return out;
}

// Names are matched exactly, and an unknown one throws, so a typing error does not end in a
// default descriptor.
Bytes named_descriptor(const std::string& name) {
  if (name == "protocol_21") return descriptors::protocol_21();
  if (name == "protocol_22") return descriptors::protocol_22();
  if (name == "protocol_21_22") return descriptors::protocol_21_22();
  if (name == "bootloader_02") return descriptors::bootloader_02();
  if (name == "boot_keyboard") return descriptors::boot_keyboard();
  if (name == "consumer_control") return descriptors::consumer_control();
  throw std::runtime_error("profile: unknown descriptor \"" + name + "\"");
}

InterfaceSpec interface_from(const Json& json) {
  const JsonObject* object = json.object();
  if (object == nullptr) throw std::runtime_error("profile: an interface must be an object");
  InterfaceSpec spec;
  spec.interface_number = static_cast<int>(unsigned_member(*object, "interface_number", 0, 255));
  // An absent path and a null one both become an empty string, since the field always needs a
  // text.
  spec.path = text_member(*object, "path", std::string{}).value_or(std::string{});
  spec.no_serial_number = flag_member(*object, "no_serial_number");
  spec.usage_page = static_cast<std::uint16_t>(unsigned_member(*object, "usage_page", spec.usage_page, 0xFFFF));
  spec.usage = static_cast<std::uint16_t>(unsigned_member(*object, "usage", spec.usage, 0xFFFF));
  const auto hex = text_member(*object, "descriptor_hex", std::nullopt);
  const auto name = text_member(*object, "descriptor", std::nullopt);
  // Null counts as not given, so a descriptor name next to a null descriptor_hex is accepted.
  if (hex && name) throw std::runtime_error("profile: give \"descriptor\" or \"descriptor_hex\", not both");
  // An empty descriptor_hex still counts as given and yields an empty descriptor. With neither
  // member, the interface gets protocol_21_22, the same descriptor device_from uses when there is
  // no interface list.
  if (hex) spec.report_descriptor = parse_hex(*hex, "descriptor_hex");
  else spec.report_descriptor = named_descriptor(name.value_or("protocol_21_22"));
  return spec;
}

// ---- The "firmware" object: what the device's firmware model stores ----------------------------
//
//   "firmware": { "records": [ { "cmd": "0x00", "index": 0, "status": 0, "hex": "01 01 43 08" } ],
//                 "lists":   [ { "cmd": "0x10", "items": [ "00 01", "00 02" ], "end_status": 16 } ],
//                 "stores":  [ { "cmd": "0x1A", "slot": 0, "hex": "...", "capacity": 65536 } ],
//                 "keyboard": {...}, "lighting": {...}, "advanced_input": {...}, "scripts": true }
//
// Numbers are integers or "0x" texts. An unknown member or bad hex is an error naming its place.

struct FirmwareRecord {
  std::uint8_t cmd = 0, index = 0, status = 0;
  Bytes payload;
};
struct FirmwareList {
  // The default end status is repeated as the fallback in firmware_from, so the two have to change
  // together; the capacity of FirmwareStore is in the same position.
  std::uint8_t cmd = 0, end_status = 0x10;
  std::vector<Bytes> items;
};
struct FirmwareStore {
  std::uint8_t cmd = 0, slot = 0;
  Bytes data;
  std::size_t capacity = 1 << 20;
};
struct FirmwareTexts {
  std::uint8_t cmd = 0;
  std::vector<FirmwareModel::TextItem> items;
};
struct FirmwareDisplayAssets {
  std::uint8_t slot = 0;
  Bytes entries;
};
// The parsed form of one "firmware" object. It holds its own copies and no pointers into the JSON,
// so it can outlive the document. An empty optional means that the part is not generated, and a
// default-built spec stands for a device without a "firmware" member.
struct FirmwareSpec {
  bool demo_scripts = false;
  std::optional<KeyboardOptions> keyboard;
  std::optional<LightingOptions> lighting;
  std::optional<AdvancedInputOptions> advanced_input;
  std::vector<FirmwareRecord> records;
  std::vector<FirmwareList> lists;
  std::vector<FirmwareStore> stores;
  std::vector<FirmwareTexts> texts;
  std::vector<FirmwareDisplayAssets> display_assets;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> moving_screen;
  bool bootloader = false;
};

// Being marked noreturn, it lets callers test a pointer, call this and go on to use the pointer
// without an else branch.
[[noreturn]] void firmware_error(const std::string& where, const std::string& what) {
  throw std::runtime_error("profile: \"" + where + "\" " + what);
}

// Returns a reference into json, which must therefore outlive its use. Only the object's own
// member names are checked, not what their values contain. An error names the full place, for
// example firmware.records[2].idx.
const JsonObject& firmware_object(const Json& json, const std::string& where,
                                  std::initializer_list<const char*> members) {
  const JsonObject* object = json.object();
  if (object == nullptr) firmware_error(where, "must be an object");
  for (const auto& [name, value] : *object) {
    bool known = false;
    for (const char* m : members) known = known || name == m;
    if (!known) firmware_error(where + "." + name, "is not a known member");
  }
  return *object;
}

std::uint64_t firmware_number(const JsonObject& object, const char* key, const std::string& where,
                              std::uint64_t fallback, std::uint64_t max) {
  const Json* v = member(object, key);
  if (v == nullptr) return fallback;
  const std::string place = where + "." + key;
  std::uint64_t value = 0;
  if (const std::string* text = std::get_if<std::string>(&v->value)) {
    // Requires at least one digit after the prefix and allows at most 16, 18 characters in all, so
    // the loop below cannot overflow 64 bits. The prefix must be a lower-case 0x.
    if (text->size() < 3 || text->compare(0, 2, "0x") != 0 || text->size() > 18) firmware_error(place, "must be a number");
    for (std::size_t i = 2; i < text->size(); ++i) {
      const char c = (*text)[i];
      if (!std::isxdigit(static_cast<unsigned char>(c))) firmware_error(place, "must be a number");
      // Setting bit 0x20 turns an upper-case letter into its lower-case form, so both cases share
      // one formula. "0x1A" gives 1 * 16 + 10 = 26.
      value = value * 16 + static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
  } else if (const double* d = std::get_if<double>(&v->value); d != nullptr) {
    // The range first: a value beyond what a 64-bit integer holds may not be converted at all.
    if (!(*d >= 0) || *d != std::floor(*d)) firmware_error(place, "must be a number from 0 to " + std::to_string(max));
    if (*d > static_cast<double>(max)) firmware_error(place, "must be at most " + std::to_string(max));
    value = static_cast<std::uint64_t>(*d);
  } else {
    firmware_error(place, "must be a number");
  }
  // Needed for the text form, which has not been compared with max so far; callers narrow the
  // result to smaller types and rely on this limit.
  if (value > max) firmware_error(place, "must be at most " + std::to_string(max));
  return value;
}

// The member is required: absent and wrongly typed values give the same error. An empty text is
// accepted and gives an empty payload. The place is passed on to parse_hex so that its errors name
// it too.
Bytes firmware_hex(const JsonObject& object, const char* key, const std::string& where) {
  const Json* v = member(object, key);
  const std::string place = where + "." + key;
  const std::string* text = v != nullptr ? std::get_if<std::string>(&v->value) : nullptr;
  if (text == nullptr) firmware_error(place, "must be a text of hexadecimal bytes");
  return parse_hex(*text, place);
}

// Reads one list of the "firmware" object by handing each entry to read together with its place,
// such as firmware.stores[0]. An absent list is empty, but null is an error. The order of the
// profile is kept, and attach_firmware applies the entries in that order.
template <class Item>
std::vector<Item> firmware_entries(const JsonObject& firmware, const char* key,
                                   const std::function<Item(const Json&, const std::string&)>& read) {
  std::vector<Item> out;
  const Json* v = member(firmware, key);
  if (v == nullptr) return out;
  const JsonArray* list = v->array();
  const std::string where = std::string("firmware.") + key;
  if (list == nullptr) firmware_error(where, "must be a list");
  for (std::size_t i = 0; i < list->size(); ++i) out.push_back(read((*list)[i], where + "[" + std::to_string(i) + "]"));
  return out;
}

// "firmware": {"keyboard": {"keys": 104, "layers": 4, "analog_keys": 100, "demo_travel": true,
// "faulty_analog_keys": false}}: the generated keyboard of KeyboardModel, its first keys analog
// (analog_trigger_model.h), two of them moving on their own with "demo_travel"; "faulty_analog_keys"
// false makes every analog record sound (by default one has stroke 0, one is not calibrated).
std::optional<KeyboardOptions> keyboard_from(const JsonObject& firmware) {
  const Json* keyboard = member(firmware, "keyboard");
  if (keyboard == nullptr) return std::nullopt;
  const JsonObject* options = keyboard->object();
  if (options == nullptr) throw std::runtime_error("profile: \"keyboard\" must be an object");
  KeyboardOptions out;
  out.keys = static_cast<int>(unsigned_member(*options, "keys", std::uint64_t(out.keys), 104));
  out.layers = static_cast<int>(unsigned_member(*options, "layers", std::uint64_t(out.layers), 4));
  out.analog_keys = static_cast<int>(unsigned_member(*options, "analog_keys", std::uint64_t(out.analog_keys), 104));
  out.demo_travel = flag_member(*options, "demo_travel");
  out.faulty_analog_keys = flag_member(*options, "faulty_analog_keys", out.faulty_analog_keys);
  // unsigned_member limits the values from above only, so zero is caught here. KeyboardModel would
  // refuse it too, but only after the device had been added.
  if (out.keys < 1 || out.layers < 1) throw std::runtime_error("profile: a keyboard needs at least one key and one layer");
  return out;
}

// "firmware": {"lighting": {"layers": 4, "side_leds": 12, "color_tables": 3, "ambient": 2}}: the
// generated lights of LightingModel, one LED per key of the device's keyboard.
std::optional<LightingOptions> lighting_from(const JsonObject& firmware, const std::optional<KeyboardOptions>& keyboard) {
  const Json* lighting = member(firmware, "lighting");
  if (lighting == nullptr) return std::nullopt;
  const JsonObject* options = lighting->object();
  if (options == nullptr) throw std::runtime_error("profile: \"lighting\" must be an object");
  LightingOptions out;
  // One LED per key needs the keyboard's key count. Without a "keyboard" member there are no key
  // LEDs, and only the side strip is left.
  out.keys = keyboard ? keyboard->keys : 0;
  // The layer count follows the keyboard unless the profile gives its own, so lights and keys
  // agree by default.
  out.layers = static_cast<int>(unsigned_member(*options, "layers", std::uint64_t(keyboard ? keyboard->layers : out.layers), 4));
  // With 104 keys and 150 side LEDs the total is 254, within the 255 that LightingModel accepts,
  // so its constructor does not throw for a profile that got past this point.
  out.side_leds = static_cast<int>(unsigned_member(*options, "side_leds", std::uint64_t(out.side_leds), 150));
  out.color_tables = static_cast<int>(unsigned_member(*options, "color_tables", std::uint64_t(out.color_tables), 255));
  out.ambient = static_cast<int>(unsigned_member(*options, "ambient", std::uint64_t(out.ambient), 255));
  if (out.layers < 1) throw std::runtime_error("profile: lights need at least one layer");
  return out;
}

// "firmware": {"advanced_input": {"analog_keys": 104, "touch_keys": 4, "socd_pair": true, "unknown_mode": false,
// "full_table": false, "gamepad": true}}: AdvancedInputModel's analog, advanced-key, gamepad and touch records.
std::optional<AdvancedInputOptions> advanced_input_from(const JsonObject& firmware) {
  const Json* input = member(firmware, "advanced_input");
  if (input == nullptr) return std::nullopt;
  const JsonObject* options = input->object();
  if (options == nullptr) throw std::runtime_error("profile: \"advanced_input\" must be an object");
  AdvancedInputOptions out;
  out.analog_keys = static_cast<int>(unsigned_member(*options, "analog_keys", std::uint64_t(out.analog_keys), 104));
  out.touch_keys = static_cast<int>(unsigned_member(*options, "touch_keys", std::uint64_t(out.touch_keys), 255));
  // The presence test comes first because flag_member returns false for an absent key, which would
  // overwrite the default held in AdvancedInputOptions.
  if (member(*options, "socd_pair")) out.socd_pair = flag_member(*options, "socd_pair");
  if (member(*options, "unknown_mode")) out.unknown_mode = flag_member(*options, "unknown_mode");
  if (member(*options, "full_table")) out.full_table = flag_member(*options, "full_table");
  if (member(*options, "gamepad")) out.gamepad = flag_member(*options, "gamepad");
  return out;
}

// Turns the JSON into a FirmwareSpec without touching a device. Any error throws, so the caller
// receives either a complete spec or none.
FirmwareSpec firmware_from(const Json& json) {
  const JsonObject& firmware = firmware_object(json, "firmware",
                                               {"records", "lists", "stores", "keyboard", "lighting", "advanced_input",
                                                "texts", "display_assets", "screen", "scripts", "bootloader"});
  FirmwareSpec spec;
  // "bootloader": true: the bootloader entry restarts the device as its bootloader (report id 2),
  // which takes any image and restarts into the firmware.
  spec.bootloader = flag_member(firmware, "bootloader");
  // "scripts": true: the demo's script slots and names (FirmwareModel::set_demo_scripts).
  spec.demo_scripts = flag_member(firmware, "scripts");
  spec.keyboard = keyboard_from(firmware);
  // Has to follow keyboard_from, as the lights take their key count and default layer count from
  // its result.
  spec.lighting = lighting_from(firmware, spec.keyboard);
  spec.advanced_input = advanced_input_from(firmware);
  spec.records = firmware_entries<FirmwareRecord>(firmware, "records", [](const Json& entry, const std::string& where) {
    const JsonObject& o = firmware_object(entry, where, {"cmd", "index", "status", "hex"});
    // Everything but the bytes may be left out: a record without "cmd" is stored under command 0,
    // index 0 and status 0. The limits make the casts lossless.
    return FirmwareRecord{static_cast<std::uint8_t>(firmware_number(o, "cmd", where, 0, 0xFF)),
                          static_cast<std::uint8_t>(firmware_number(o, "index", where, 0, 0xFF)),
                          static_cast<std::uint8_t>(firmware_number(o, "status", where, 0, 0x3F)),
                          firmware_hex(o, "hex", where)};
  });
  spec.lists = firmware_entries<FirmwareList>(firmware, "lists", [](const Json& entry, const std::string& where) {
    const JsonObject& o = firmware_object(entry, where, {"cmd", "items", "end_status"});
    FirmwareList list;
    list.cmd = static_cast<std::uint8_t>(firmware_number(o, "cmd", where, 0, 0xFF));
    list.end_status = static_cast<std::uint8_t>(firmware_number(o, "end_status", where, 0x10, 0x3F));
    const Json* items = member(o, "items");
    const JsonArray* array = items != nullptr ? items->array() : nullptr;
    // Unlike the outer lists, "items" must be present, though it may be empty.
    if (array == nullptr) firmware_error(where + ".items", "must be a list");
    for (std::size_t i = 0; i < array->size(); ++i) {
      const std::string place = where + ".items[" + std::to_string(i) + "]";
      const std::string* text = std::get_if<std::string>(&(*array)[i].value);
      if (text == nullptr) firmware_error(place, "must be a text of hexadecimal bytes");
      list.items.push_back(parse_hex(*text, place));
    }
    return list;
  });
  spec.stores = firmware_entries<FirmwareStore>(firmware, "stores", [](const Json& entry, const std::string& where) {
    const JsonObject& o = firmware_object(entry, where, {"cmd", "slot", "hex", "capacity"});
    // Without a "capacity" a store gets 1 << 20 bytes, 1 MiB; a profile can raise this to 1 GiB.
    return FirmwareStore{static_cast<std::uint8_t>(firmware_number(o, "cmd", where, 0, 0xFF)),
                         static_cast<std::uint8_t>(firmware_number(o, "slot", where, 0, 0xFF)),
                         firmware_hex(o, "hex", where),
                         static_cast<std::size_t>(firmware_number(o, "capacity", where, 1 << 20, 1u << 30))};
  });
  // "texts": [{"cmd": "0x17", "items": [{"encoding": 3, "hex": "..."}]}]: text lists, each item
  // its encoding byte and its text area.
  spec.texts = firmware_entries<FirmwareTexts>(firmware, "texts", [](const Json& entry, const std::string& where) {
    const JsonObject& o = firmware_object(entry, where, {"cmd", "items"});
    FirmwareTexts texts;
    texts.cmd = static_cast<std::uint8_t>(firmware_number(o, "cmd", where, 0, 0xFF));
    const Json* items = member(o, "items");
    const JsonArray* array = items != nullptr ? items->array() : nullptr;
    if (array == nullptr) firmware_error(where + ".items", "must be a list");
    for (std::size_t i = 0; i < array->size(); ++i) {
      const std::string place = where + ".items[" + std::to_string(i) + "]";
      const JsonObject& item = firmware_object((*array)[i], place, {"encoding", "hex"});
      // An item without "encoding" gets 3, the UTF-16LE form that the generated texts use as well.
      texts.items.push_back({static_cast<std::uint8_t>(firmware_number(item, "encoding", place, 3, 4)),
                             firmware_hex(item, "hex", place)});
    }
    return texts;
  });
  // "display_assets": [{"slot": 1, "hex": "..."}]: the entries of a picture storage.
  spec.display_assets =
      firmware_entries<FirmwareDisplayAssets>(firmware, "display_assets", [](const Json& entry, const std::string& where) {
        const JsonObject& o = firmware_object(entry, where, {"slot", "hex"});
        return FirmwareDisplayAssets{static_cast<std::uint8_t>(firmware_number(o, "slot", where, 0, 1)),
                                     firmware_hex(o, "hex", where)};
      });
  // "screen": {"width": 160, "height": 80}: a moving screen for the live mirror.
  if (const Json* screen = member(firmware, "screen")) {
    const JsonObject& o = firmware_object(*screen, "firmware.screen", {"width", "height"});
    // An empty "screen" object is enough for a screen of 160 by 80, since both sizes have
    // fallbacks.
    spec.moving_screen.emplace(static_cast<std::uint16_t>(firmware_number(o, "width", "firmware.screen", 160, 1024)),
                               static_cast<std::uint16_t>(firmware_number(o, "height", "firmware.screen", 80, 1024)));
  }
  return spec;
}

// The firmware model of a profile device lives as long as the device (keep_with_device): removing
// the device gives back all that its model holds.
void attach_firmware(DeviceId device, const DeviceSpec& usb, const FirmwareSpec& spec) {
  auto model = std::make_shared<FirmwareModel>(device);
  // The demo scripts first, so that stores of the profile replace their slots.
  if (spec.demo_scripts) model->set_demo_scripts();
  // What the profile states goes in before the generators run, because those leave alone what the
  // model already holds. A list for 0x11 in the profile, for example, replaces the generated LEDs.
  for (const FirmwareRecord& r : spec.records) model->set_record(r.cmd, r.index, r.payload, r.status);
  for (const FirmwareList& l : spec.lists) model->set_list(l.cmd, l.items, l.end_status);
  for (const FirmwareStore& st : spec.stores) model->set_store(st.cmd, st.slot, st.data, st.capacity);
  for (const FirmwareTexts& t : spec.texts) model->set_text_list(t.cmd, t.items);
  for (const FirmwareDisplayAssets& d : spec.display_assets) model->set_display_assets(d.slot, d.entries);
  if (spec.moving_screen) model->set_moving_screen(spec.moving_screen->first, spec.moving_screen->second);
  // A generated keyboard fills only what the records above leave open.
  if (spec.keyboard) KeyboardModel(*model, *spec.keyboard);
  // Comes after the keyboard because LightingModel adds its commands to the device information,
  // and the keyboard supplies that record when the profile has none. In the other order there
  // would be nothing to extend.
  if (spec.lighting) LightingModel(*model, *spec.lighting);
  if (spec.advanced_input) AdvancedInputModel(*model, *spec.advanced_input);
  model->emulate_firmware();
  if (spec.bootloader) {
    BootloaderModel::Config boot;
    boot.vendor_id = usb.vendor_id;
    boot.product_id = usb.product_id;
    // A device without a serial number leaves the default of the bootloader configuration in
    // place.
    boot.serial_number = usb.serial_number.value_or(boot.serial_number);
    boot.application_device = device;
    // The bootloader tells the model code and version of the device information record.
    for (const FirmwareRecord& r : spec.records) {
      if (r.cmd != 0x00 || r.index != 0 || r.payload.size() < 4) continue;
      // Both values are stored low byte first: the payload 01 01 43 08 gives model code 0x0101 and
      // version 0x0843. If several records match, the last one counts. Only the profile's own
      // records are searched, not the device information a generated keyboard puts into the model.
      boot.model_code = static_cast<std::uint16_t>(r.payload[0] | (r.payload[1] << 8));
      boot.version = static_cast<std::uint16_t>(r.payload[2] | (r.payload[3] << 8));
    }
    boot.new_version = boot.version;
    auto bootloader = std::make_shared<BootloaderModel>(boot);
    // The entry callback is stored in the firmware model and holds only a weak reference, so it
    // does not keep the bootloader alive. Once the bootloader is gone, lock() returns null and the
    // call does nothing. The reference is taken before the shared pointer is moved away below.
    std::weak_ptr<BootloaderModel> weak = bootloader;
    model->set_bootloader_entry([weak](const std::string& path) {
      if (auto alive = weak.lock()) alive->enter_bootloader(path);
    });
    keep_with_device(device, std::move(bootloader));
  }
  keep_with_device(device, std::move(model));
}

DeviceSpec device_from(const Json& json) {
  const JsonObject* object = json.object();
  if (object == nullptr) throw std::runtime_error("profile: a device must be an object");
  DeviceSpec spec;
  // The defaults of DeviceSpec serve as fallbacks, so an empty JSON object already describes a
  // usable device. The numbers must be JSON integers, as "0x" texts are not read here.
  spec.vendor_id = static_cast<std::uint16_t>(unsigned_member(*object, "vendor_id", spec.vendor_id, 0xFFFF));
  spec.product_id = static_cast<std::uint16_t>(unsigned_member(*object, "product_id", spec.product_id, 0xFFFF));
  spec.release_number =
      static_cast<std::uint16_t>(unsigned_member(*object, "release_number", spec.release_number, 0xFFFF));
  spec.serial_number = text_member(*object, "serial_number", spec.serial_number);
  spec.manufacturer = text_member(*object, "manufacturer", spec.manufacturer);
  spec.product = text_member(*object, "product", spec.product);
  spec.open_refused = flag_member(*object, "open_refused");
  const Json* interfaces = member(*object, "interfaces");
  // A missing list and an empty one differ: without "interfaces" the device gets a single default
  // interface, while [] gives a device with none.
  if (interfaces == nullptr) {
    InterfaceSpec only;
    only.report_descriptor = descriptors::protocol_21_22();
    spec.interfaces.push_back(std::move(only));
  } else if (const JsonArray* list = interfaces->array()) {
    for (const Json& entry : *list) spec.interfaces.push_back(interface_from(entry));
  } else {
    throw std::runtime_error("profile: \"interfaces\" must be a list");
  }
  return spec;
}

}  // namespace

// Works in two passes. The first parses the text and turns each entry into a DeviceSpec and a
// FirmwareSpec; the second adds the devices and attaches their firmware models. The ids come back
// in the order of the profile, and an empty "devices" list gives an empty result.
std::vector<DeviceId> load_profile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("profile: cannot read " + file);
  std::ostringstream text;
  text << in.rdbuf();
  const Json document = Reader(text.str()).document();
  const JsonObject* root = document.object();
  const Json* devices = root ? member(*root, "devices") : nullptr;
  const JsonArray* list = devices ? devices->array() : nullptr;
  // A top value that is no object, a missing "devices" and one that is not a list all arrive here
  // as a null pointer and share one message.
  if (list == nullptr) throw std::runtime_error("profile: expected an object with a \"devices\" list");
  // Everything is read before the first device is added: a faulty profile adds none.
  std::vector<std::pair<DeviceSpec, FirmwareSpec>> specs;
  for (const Json& entry : *list) {
    const JsonObject* object = entry.object();
    const Json* firmware = object != nullptr ? member(*object, "firmware") : nullptr;
    // device_from itself refuses an entry that is not an object, so the null check here only
    // protects the lookup of "firmware". A device without that member gets an empty spec and still
    // receives a firmware model.
    specs.emplace_back(device_from(entry), firmware != nullptr ? firmware_from(*firmware) : FirmwareSpec{});
  }
  std::vector<DeviceId> ids;
  for (const auto& [spec, firmware] : specs) {
    // The device has to exist first, as the firmware model is built from its id and its lifetime
    // is tied to it.
    const DeviceId id = add_device(spec);
    attach_firmware(id, spec, firmware);
    ids.push_back(id);
  }
  return ids;
}

}  // namespace quvo::hidsim
