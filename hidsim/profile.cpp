// Device profiles in JSON (QUVO_HIDSIM_PROFILE), for runs of the program without hardware.

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "firmware_model.h"
#include "hidsim_control.h"
#include "keyboard_model.h"
#include "lighting_model.h"

namespace quvo::hidsim {
namespace {

// A small JSON reader: enough for profiles (objects, arrays, strings, integers, true/false/null).
struct Json;
using JsonObject = std::map<std::string, Json>;
using JsonArray = std::vector<Json>;

struct Json {
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JsonArray>,
               std::shared_ptr<JsonObject>>
      value;

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
  const JsonObject* object() const {
    auto p = std::get_if<std::shared_ptr<JsonObject>>(&value);
    return p ? p->get() : nullptr;
  }
  const JsonArray* array() const {
    auto p = std::get_if<std::shared_ptr<JsonArray>>(&value);
    return p ? p->get() : nullptr;
  }
};

class Reader {
 public:
  explicit Reader(std::string text) : text_(std::move(text)) {}

  Json document() {
    Json v = value(0);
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

  bool take_word(const char* word) {
    const std::string w(word);
    if (text_.compare(pos_, w.size(), w) == 0) {
      pos_ += w.size();
      return true;
    }
    return false;
  }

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
    return Json{number()};
  }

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
    if (!take(']')) {
      do {
        out->push_back(value(depth + 1));
      } while (take(','));
      expect(']');
    }
    return Json{out};
  }

  static void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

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
          append_utf8(out, c1);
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
    while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) ||
                                   text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E' ||
                                   text_[pos_] == '-' || text_[pos_] == '+')) {
      ++pos_;
    }
    if (start == pos_) fail("unexpected character");
    try {
      std::size_t used = 0;
      const double v = std::stod(text_.substr(start, pos_ - start), &used);
      if (used != pos_ - start) fail("bad number");
      return v;
    } catch (const std::logic_error&) {
      fail("bad number");
    }
  }

  std::string text_;
  std::size_t pos_ = 0;
};

const Json* member(const JsonObject& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

std::uint64_t unsigned_member(const JsonObject& object, const char* key, std::uint64_t fallback,
                              std::uint64_t max) {
  const Json* v = member(object, key);
  if (v == nullptr) return fallback;
  const double* d = std::get_if<double>(&v->value);
  if (d == nullptr || *d < 0 || *d > static_cast<double>(max) || *d != static_cast<double>(static_cast<std::uint64_t>(*d))) {
    throw std::runtime_error(std::string("profile: \"") + key + "\" must be an integer from 0 to " + std::to_string(max));
  }
  return static_cast<std::uint64_t>(*d);
}

std::optional<std::string> text_member(const JsonObject& object, const char* key,
                                       std::optional<std::string> fallback) {
  const Json* v = member(object, key);
  if (v == nullptr) return fallback;
  if (v->is_null()) return std::nullopt;
  const std::string* s = std::get_if<std::string>(&v->value);
  if (s == nullptr) throw std::runtime_error(std::string("profile: \"") + key + "\" must be a text or null");
  return *s;
}

bool flag_member(const JsonObject& object, const char* key) {
  const Json* v = member(object, key);
  if (v == nullptr) return false;
  const bool* b = std::get_if<bool>(&v->value);
  if (b == nullptr) throw std::runtime_error(std::string("profile: \"") + key + "\" must be true or false");
  return *b;
}

Bytes parse_hex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (const char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (std::isspace(static_cast<unsigned char>(c)) || c == ',') continue;
    else throw std::runtime_error("profile: \"descriptor_hex\" holds a character that is not hexadecimal");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw std::runtime_error("profile: \"descriptor_hex\" has an odd number of digits");
  return out;
}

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
  spec.path = text_member(*object, "path", std::string{}).value_or(std::string{});
  spec.no_serial_number = flag_member(*object, "no_serial_number");
  spec.usage_page = static_cast<std::uint16_t>(unsigned_member(*object, "usage_page", spec.usage_page, 0xFFFF));
  spec.usage = static_cast<std::uint16_t>(unsigned_member(*object, "usage", spec.usage, 0xFFFF));
  const auto hex = text_member(*object, "descriptor_hex", std::nullopt);
  const auto name = text_member(*object, "descriptor", std::nullopt);
  if (hex && name) throw std::runtime_error("profile: give \"descriptor\" or \"descriptor_hex\", not both");
  if (hex) spec.report_descriptor = parse_hex(*hex);
  else spec.report_descriptor = named_descriptor(name.value_or("protocol_21_22"));
  return spec;
}

// "firmware": {"keyboard": {"keys": 104, "layers": 4}}: the generated keyboard of KeyboardModel.
std::optional<KeyboardOptions> keyboard_from(const JsonObject& device) {
  const Json* firmware = member(device, "firmware");
  const JsonObject* object = firmware ? firmware->object() : nullptr;
  const Json* keyboard = object ? member(*object, "keyboard") : nullptr;
  if (keyboard == nullptr) return std::nullopt;
  const JsonObject* options = keyboard->object();
  if (options == nullptr) throw std::runtime_error("profile: \"keyboard\" must be an object");
  KeyboardOptions out;
  out.keys = static_cast<int>(unsigned_member(*options, "keys", std::uint64_t(out.keys), 104));
  out.layers = static_cast<int>(unsigned_member(*options, "layers", std::uint64_t(out.layers), 4));
  if (out.keys < 1 || out.layers < 1) throw std::runtime_error("profile: a keyboard needs at least one key and one layer");
  return out;
}

// "firmware": {"lighting": {"layers": 4, "side_leds": 12, "color_tables": 3, "ambient": 2}}: the
// generated lights of LightingModel, one LED per key of the device's keyboard.
std::optional<LightingOptions> lighting_from(const JsonObject& device, const std::optional<KeyboardOptions>& keyboard) {
  const Json* firmware = member(device, "firmware");
  const JsonObject* object = firmware ? firmware->object() : nullptr;
  const Json* lighting = object ? member(*object, "lighting") : nullptr;
  if (lighting == nullptr) return std::nullopt;
  const JsonObject* options = lighting->object();
  if (options == nullptr) throw std::runtime_error("profile: \"lighting\" must be an object");
  LightingOptions out;
  out.keys = keyboard ? keyboard->keys : 0;
  out.layers = static_cast<int>(unsigned_member(*options, "layers", std::uint64_t(keyboard ? keyboard->layers : out.layers), 4));
  out.side_leds = static_cast<int>(unsigned_member(*options, "side_leds", std::uint64_t(out.side_leds), 150));
  out.color_tables = static_cast<int>(unsigned_member(*options, "color_tables", std::uint64_t(out.color_tables), 255));
  out.ambient = static_cast<int>(unsigned_member(*options, "ambient", std::uint64_t(out.ambient), 255));
  if (out.layers < 1) throw std::runtime_error("profile: lights need at least one layer");
  return out;
}

// The firmware models of profile devices live as long as the process.
std::vector<std::unique_ptr<FirmwareModel>>& profile_models() {
  static std::vector<std::unique_ptr<FirmwareModel>> models;
  return models;
}

DeviceSpec device_from(const Json& json) {
  const JsonObject* object = json.object();
  if (object == nullptr) throw std::runtime_error("profile: a device must be an object");
  DeviceSpec spec;
  spec.vendor_id = static_cast<std::uint16_t>(unsigned_member(*object, "vendor_id", spec.vendor_id, 0xFFFF));
  spec.product_id = static_cast<std::uint16_t>(unsigned_member(*object, "product_id", spec.product_id, 0xFFFF));
  spec.release_number =
      static_cast<std::uint16_t>(unsigned_member(*object, "release_number", spec.release_number, 0xFFFF));
  spec.serial_number = text_member(*object, "serial_number", spec.serial_number);
  spec.manufacturer = text_member(*object, "manufacturer", spec.manufacturer);
  spec.product = text_member(*object, "product", spec.product);
  const Json* interfaces = member(*object, "interfaces");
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

std::vector<DeviceId> load_profile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("profile: cannot read " + file);
  std::ostringstream text;
  text << in.rdbuf();
  const Json document = Reader(text.str()).document();
  const JsonObject* root = document.object();
  const Json* devices = root ? member(*root, "devices") : nullptr;
  const JsonArray* list = devices ? devices->array() : nullptr;
  if (list == nullptr) throw std::runtime_error("profile: expected an object with a \"devices\" list");
  std::vector<DeviceSpec> specs;
  std::vector<std::optional<KeyboardOptions>> keyboards;
  std::vector<std::optional<LightingOptions>> lights;
  for (const Json& entry : *list) {
    specs.push_back(device_from(entry));
    keyboards.push_back(keyboard_from(*entry.object()));
    lights.push_back(lighting_from(*entry.object(), keyboards.back()));
  }
  std::vector<DeviceId> ids;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    ids.push_back(add_device(specs[i]));
    if (keyboards[i] || lights[i]) {
      auto model = std::make_unique<FirmwareModel>(ids.back());
      if (keyboards[i]) KeyboardModel(*model, *keyboards[i]);
      if (lights[i]) LightingModel(*model, *lights[i]);
      profile_models().push_back(std::move(model));
    }
  }
  return ids;
}

}  // namespace quvo::hidsim
