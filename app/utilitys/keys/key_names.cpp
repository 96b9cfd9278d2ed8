/*
 * Turns a binding's mode and four value bytes into display text. buildKeyName switches on the
 * mode, which decides what the bytes mean, and hands them on to the OS key layout for key names or
 * to the media, mouse, axis and LED tables for their codes. Translated words come from the AppL10n
 * passed in, while script names and the profile count come from the context, with fallbacks when
 * they are unknown.
 */
#include "utilitys/keys/key_names.h"

#include "bridge/core_lib.h"
#include "bridge/records.h"
#include "l10n/app_l10n.h"
#include "utilitys/keys/os_key_layout.h"

namespace quvo::app {

namespace {

using T = l10n::AppL10n;

QString keys(int mod, std::vector<int> usages) { return SelectedOsKeyLayout::getKeyNames(mod, usages); }
// Takes out line breaks so that several key names can share one line of the result.
QString flat(QString text) { return text.remove('\n'); }
QString num(int v) { return QString::number(v); }

QString deviceOptionLine(const T& t, int code, int profileCount) {
  // The list is built once for the whole run, so it holds getters instead of texts; the words are
  // fetched from the t of each call.
  static const std::vector<std::pair<int, QString (T::*)() const>> lines = {
      {0, &T::reboot_device}, {1, &T::leds_on}, {2, &T::leds_off}, {3, &T::toggle_leds},
      {4, &T::bt_on},         {5, &T::bt_off},  {6, &T::bt_switch}, {20, &T::next_led_mode},
      {252, &T::toggle_socd}, {254, &T::led_test}, {255, &T::key_lock}};
  for (const auto& [c, get] : lines) {
    if (c == code) return (t.*get)() + "\n";
  }
  switch (code) {
    case 16: return t.led_brightness() + " -\n";
    case 17: return t.led_brightness() + " +\n";
    case 18: return t.led_speed() + " -\n";
    case 19: return t.led_speed() + " +\n";
    default: break;
  }
  // The profile range grows with the count: with 3 profiles, codes 240 to 242 give 1 to 3 and 243
  // gives an empty string. Codes in the table above, such as 252, are matched first.
  if (code >= 240 && code < 240 + profileCount) return t.profile() + " " + num(code - 239) + "\n";
  return {};
}

QString scriptName(const T& t, int i, const std::optional<QStringList>& names) {
  if (names && i < names->size() && !(*names)[i].isEmpty()) {
    const QString& entry = (*names)[i];
    // Keeps what follows the last "~". Without one, lastIndexOf gives -1 and mid(0) returns the
    // whole entry.
    return entry.mid(entry.lastIndexOf('~') + 1);
  }
  // Reached when there is no name list, the list is too short or the entry is empty; the number
  // shown counts from 0.
  return t.scripts() + " " + num(i);
}

}  // namespace

const std::vector<std::pair<int, QString>>& MediaKey::keys() {
  static const std::vector<std::pair<int, QString>> list = {
      {1, "Brightness+"}, {2, "Brightness-"}, {3, "ToggleCmera"}, {4, "BeginScreenCapture"}, {5, "OpenGameBar"},
      {6, "ScreenShot"}, {7, "BeginStreaming"}, {8, "Mute"}, {9, "Bass"}, {10, "Volume+"}, {11, "Volume-"},
      {12, "Play/Pause"}, {13, "Stop"}, {14, "PreviousTrack"}, {15, "NextTrack"}, {16, "Bass+"}, {17, "Bass-"},
      {18, "Treble+"}, {19, "Treble-"}, {20, "MediaSelect"}, {21, "Mail"}, {22, "Calculator"}, {23, "Explorer"},
      {24, "WWWSearch"}, {25, "WWWHome"}, {26, "WWWBack"}, {27, "WWWForward"}, {28, "WWWStop"},
      {29, "WWWRefresh"}, {30, "WWWFavorites"}};
  return list;
}

QString MediaKey::keyName(const T& t, int code) {
  // Found by position, code - 1, so the order must follow the codes without gaps: code 17 reads
  // index 16, bass with "-". A getter may serve several codes, told apart by the suffix.
  static const std::vector<std::pair<QString (T::*)() const, const char*>> names = {
      {&T::brightness, "+"}, {&T::brightness, "-"}, {&T::toggle_camera, ""}, {&T::screen_record, ""},
      {&T::game_bar, ""}, {&T::screenshot, ""}, {&T::begin_streaming, ""}, {&T::mute, ""}, {&T::bass, ""},
      {&T::volume, "+"}, {&T::volume, "-"}, {&T::play_pause, ""}, {&T::stop, ""}, {&T::previous_track, ""},
      {&T::next_track, ""}, {&T::bass, "+"}, {&T::bass, "-"}, {&T::treble, "+"}, {&T::treble, "-"},
      {&T::media_select, ""}, {&T::mail, ""}, {&T::calculator, ""}, {&T::explorer, ""}, {&T::www_search, ""},
      {&T::www_home, ""}, {&T::www_back, ""}, {&T::www_forward, ""}, {&T::www_stop, ""}, {&T::www_refresh, ""},
      {&T::www_favorites, ""}};
  // Keeps the index below within the 30 entries; code 0, for example, becomes "Media 0".
  if (code < 1 || code > 30) return "Media " + num(code);
  const auto& [get, suffix] = names[code - 1];
  return (t.*get)() + QString::fromLatin1(suffix);
}

std::vector<std::pair<int, QString>> MediaKey::getAllKeys(const T& t) {
  std::vector<std::pair<int, QString>> out;
  // Only the codes are taken from the stored list; its English names are replaced by the
  // translated ones.
  for (const auto& [code, stored] : keys()) out.emplace_back(code, keyName(t, code));
  return out;
}

const std::vector<std::pair<int, QString>>& MouseKey::keys() {
  static const std::vector<std::pair<int, QString>> list = {{1, "Left"},  {2, "Right"}, {4, "Middle"}, {8, "Key4"},
                                                            {16, "Key5"}, {32, "Key6"}, {64, "Key7"}};
  return list;
}

// Expects a single button bit, not a mask: 3 would not name left and right but fall to the default
// as button 3. buildKeyName therefore splits the mask first.
QString MouseKey::keyName(const T& t, int bit) {
  switch (bit) {
    case 1: return t.left_btn();
    case 2: return t.right_btn();
    case 4: return t.middle_btn();
    case 8: return t.button() + " 4";
    case 16: return t.button() + " 5";
    case 32: return t.button() + " 6";
    case 64: return t.button() + " 7";
    default: return t.button() + " " + num(bit);
  }
}

const std::vector<std::pair<int, QString>>& JoystickAxis::keys() {
  static const std::vector<std::pair<int, QString>> list = {{0, "X"},      {1, "Y"},      {2, "Rx"},
                                                            {3, "Ry"},     {4, "Z"},      {5, "Rz"},
                                                            {6, "MouseX"}, {7, "MouseY"}, {8, "MouseScroll"}};
  return list;
}

QString JoystickAxis::axisName(const T& t, int axis) {
  switch (axis) {
    case 6: return t.mouse_dx();
    case 7: return t.mouse_dy();
    case 8: return t.mouse_scroll();
    default: break;
  }
  // Codes 0 to 5 equal their positions in the list, so the code serves as the index.
  if (axis >= 0 && axis <= 5) return keys()[axis].second;
  return "axis " + num(axis);
}

const std::vector<std::pair<int, QString>>& IndicatorLeds::keys() {
  static const std::vector<std::pair<int, QString>> list = {
      {1, "NumLock"}, {2, "CapsLock"}, {4, "ScrollLock"}, {8, "ComposeLock"}, {16, "KanaLock"}};
  return list;
}

QString IndicatorLeds::ledName(int bit) {
  for (const auto& [b, name] : keys()) {
    // The comparison is exact, so a value with two bits set, such as 3, gives "Unknown".
    if (b == bit) return name;
  }
  return QStringLiteral("Unknown");
}

QString KeyNames::buildKeyName(const T& t, const Binding& binding, const KeyNameContext& context) {
  const int m = binding.mode;
  const int b0 = binding.val[0], b1 = binding.val[1], b2 = binding.val[2], b3 = binding.val[3];
  switch (m) {
    // In the key modes that carry modifiers, a modifier byte comes right before its usage bytes:
    // b0 belongs to b1 here, and b2 to b3 where a mode holds two keys.
    case 0: return keys(b0, {b1});
    case 1: return flat(keys(b0, {b1, b2, b3}));
    case 2: {
      QString out;
      for (const auto& [bit, stored] : MouseKey::keys()) {
        // b0 is a mask, so several buttons can show, one per line: 5 gives left and middle. A bit
        // without an entry in the list adds nothing.
        if (b0 & bit) out += MouseKey::keyName(t, bit) + "\n";
      }
      const std::pair<int, QString> moves[] = {{b1, t.mouse_dx()}, {b2, t.mouse_dy()}, {b3, t.mouse_scroll()}};
      for (const auto& [v, label] : moves) {
        // The movement bytes are signed: 0xFF shows as -1, where the plain byte would read 255.
        // Zero means no movement and gets no line.
        if (v != 0) out += label + ": " + num(static_cast<std::int8_t>(v)) + "\n";
      }
      return out;
    }
    case 3: return MediaKey::keyName(t, b0);
    case 4: return t.short_press() + ": " + keys(b0, {b1}) + "\n" + t.long_press() + ": " + keys(b2, {b3});
    case 5:
      // Media codes need no modifier byte, so the long press sits in b1 here, not in b2 and b3 as
      // in mode 4.
      return t.short_press() + ": " + MediaKey::keyName(t, b0) + "\n" + t.long_press() + ": " +
             MediaKey::keyName(t, b1);
    case 6: return keys(b0, {b1}) + "\n" + keys(b2, {b3});
    case 7: {
      QString out = keys(b0, {b1}) + "\n";
      if (b2 != 0) out += t.turn_on() + ": " + IndicatorLeds::ledName(b2) + "\n";
      if (b3 != 0) out += t.turn_off() + ": " + IndicatorLeds::ledName(b3);
      return out;
    }
    case 8:
      // The stored password index counts from 0 and is shown from 1, as in modes 14 and 48.
      return t.passwords() + ": " + num(b0 + 1) + "\n" + t.key() + ": " + keys(0, {b1}) + "\n" +
             t.input_interval() + ": " + num(b2) + "\n" + t.capslock() + ": " + (b3 != 0 ? "On" : "Off");
    // All four bytes are usages here, which leaves no room for modifiers, so 0 is passed for them.
    case 9: return flat(keys(0, {b0, b1, b2, b3}));
    case 10:
      // Three separate keys fill b0 to b2, and b3 is the interval, not a fourth key.
      return flat(keys(0, {b0})) + " " + flat(keys(0, {b1})) + " " + flat(keys(0, {b2})) + "\n" +
             t.input_interval() + ": " + num(b3);
    case 11: return "Num On: " + keys(b0, {b1}) + "\n" + "Num Off: " + keys(b2, {b3});
    case 12: return t.lock_key() + "\n" + flat(keys(b0, {b1}));
    case 13: return t.shortcut_3() + "\n" + flat(keys(b0, {b1, b2, b3}));
    case 14: return t.one_key_website() + "\n" + t.passwords() + ": " + num(b0 + 1);
    case 15: return t.game_pad() + "\n" + t.key() + ": " + num(b0);
    case kAdvancedKeyMode: return t.advanced_key();
    case 48: return t.one_key_text() + "\n" + t.texts() + ": " + num(b0 + 1);
    case 59: return t.key_to_axis() + "\n" + t.axis() + ": " + JoystickAxis::axisName(t, b0);
    // With an unknown profile count only code 240, the first profile, gets a profile line.
    case 63: return t.device_control() + "\n" + deviceOptionLine(t, b0, context.profileCount.value_or(1));
    case 128: return t.set_fn_layer() + ": " + num(b0);
    case 129: return t.switch_fn_layer() + ": " + num(b0);
    case 130: return QStringLiteral("Bluetooth switch?");
    case 131: return QStringLiteral("Extends script?");
    default: break;
  }
  // Scripts take up a whole range of modes, with the script index as mode - 64, so they are tested
  // after the switch. Any other unmatched mode is shown in hexadecimal: 200 ends in "c8".
  if (m >= 64 && m <= 127) return t.scripts() + "\n" + scriptName(t, m - 64, context.scriptNames);
  return "Unknown key binding " + QString::number(m, 16);
}

QString KeyNames::buildKeyName(const T& t, const KeyData& binding, const KeyNameContext& context) {
  return buildKeyName(t, readBinding(binding), context);
}

QStringList KeyNames::buildKeyNames(const T& t, const std::vector<KeyData>& bindings, const KeyNameContext& context) {
  QStringList out;
  out.reserve(qsizetype(bindings.size()));
  // The names keep the order of the bindings. One record without mode or value bytes throws out of
  // the loop, and the names gathered so far are lost.
  for (const KeyData& b : bindings) out << buildKeyName(t, b, context);
  return out;
}

}  // namespace quvo::app
