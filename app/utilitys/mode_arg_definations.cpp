/*
 * Keeps one definition string per key mode, together with the steps that turn its tokens into text
 * of the current language. find() picks an entry by mode number, and localise() applies that
 * entry's steps in order to a fresh copy of the definition. getArgs() does this for one mode,
 * getAllArgs() for the whole table or its part below 48. The table holds functions that fetch
 * texts rather than the texts themselves, so a change of language needs no rebuild.
 */
#include "utilitys/mode_arg_definations.h"

#include <algorithm>
#include <functional>

#include "l10n/app_l10n.h"

namespace quvo::app {

namespace {

using T = l10n::AppL10n;
using Text = std::function<QString(const T&)>;

// One step replaces each occurrence of its token, matching case. In mode 64 the single token arg
// thereby covers arg0 to arg3 and leaves their digits in place.
struct Replacement {
  const char* token;
  Text text;
};

struct Entry {
  int mode;
  const char* definition;
  std::vector<Replacement> steps;
};

// The member pointer is called only when an entry is localised, on the texts passed in at that
// moment.
Text key(QString (T::*get)() const) {
  return [get](const T& t) { return (t.*get)(); };
}
// The lambda keeps the suffix pointer, not its characters, so pass a string literal or something
// else that lives as long as the table.
Text keyPlus(QString (T::*get)() const, const char* suffix) {
  return [get, suffix](const T& t) { return (t.*get)() + QString::fromUtf8(suffix); };
}
// Joins two texts around mid, which is kept as a pointer just as in keyPlus().
Text two(QString (T::*a)() const, const char* mid, QString (T::*b)() const) {
  return [a, mid, b](const T& t) { return (t.*a)() + QString::fromUtf8(mid) + (t.*b)(); };
}

// The order of an entry's steps matters, because each step searches the result of those before it.
// A token that contains another has to come first: in mode 59, if left ran before center_left, the
// latter would already be broken up and its own step would find nothing. A token must be spelled
// exactly as in the definition, since a step without a match changes nothing. The order of the
// entries is the order modes() and getAllArgs() return.
const std::vector<Entry>& table() {
  static const std::vector<Entry> entries = {
      {0, R"({\m\g}AB~default)", {{"default", key(&T::default_key)}}},
      {1, R"({\m\g\g\g}ABBB~keyboard)", {{"keyboard", key(&T::keyboard)}}},
      {2,
       R"(\Mmouse_button\smouse_dx\smosue_dy\sscroll~mouse)",
       {{"mouse_button", key(&T::mouse_button)},
        {"mouse_dx", key(&T::mouse_dx)},
        {"mosue_dy", key(&T::mouse_dy)},
        {"mouse", key(&T::mouse)},
        {"scroll", key(&T::mouse_scroll)}}},
      {3,
       R"(\cmedia_button\urepeat_time~media_controll)",
       {{"media_controll", key(&T::media_ctrl)},
        {"media_button", key(&T::media_btn)},
        {"repeat_time", key(&T::repeat_time)}}},
      {4,
       R"({\m\g}shorp_press{\m\g}long_press~short_long_press_key)",
       {{"short_long_press_key", key(&T::tap_long_press_key)},
        {"shorp_press", key(&T::short_press)},
        {"long_press", key(&T::long_press)}}},
      {5,
       R"(\cshort_press\clong_press~short_long_press_media)",
       {{"short_long_press_media", key(&T::tap_long_press_media)},
        {"short_press", key(&T::short_press)},
        {"long_press", key(&T::long_press)}}},
      {6,
       R"({\m\g}step1{\m\g}step2~two_step_key)",
       {{"two_step_key", key(&T::two_step_key)}, {"step1", keyPlus(&T::key, "1")}, {"step2", keyPlus(&T::key, "2")}}},
      {7,
       R"({\m\g}key\Aturn_on\Aturn_off~key_indicator)",
       {{"key_indicator", key(&T::key_indicator)},
        {"turn_on", two(&T::turn_on, "", &T::indicator)},
        {"turn_off", two(&T::turn_off, "", &T::indicator)},
        {"key", key(&T::key)}}},
      {8,
       R"(\Ppassword\gkey\uinterval\Ulock_case-0off-1on~one_click_password)",
       {{"one_click_password", key(&T::one_key_password)},
        {"password", key(&T::passwords)},
        {"key", key(&T::key)},
        {"interval", key(&T::input_interval)},
        {"lock_case", key(&T::case_lock)}}},
      {9, R"({\g\g\g\g}keys~ABCD)", {{"keys", key(&T::key)}}},
      {10,
       R"({\g\g\g}keys\uinterval~loop_key)",
       {{"loop_key", key(&T::loop_key)}, {"keys", key(&T::key)}, {"interval", key(&T::input_interval)}}},
      {11,
       R"({\m\g}numlock_on{\m\g}numlock_off~numlock_multi_layer)",
       {{"numlock_multi_layer", key(&T::numlock_multi_layer)},
        {"numlock_on", key(&T::numlock_on)},
        {"numlock_off", key(&T::numlock_off)}}},
      {12, R"({\m\g}key~lock_key)", {{"lock_key", key(&T::lock_key)}, {"key", key(&T::key)}}},
      {13,
       R"(\mmodifier\gkey_1\gkey_2\gkey_3~shortcut_3)",
       {{"modifier", key(&T::modifier)}, {"key_", keyPlus(&T::key, " ")}, {"shortcut_3", key(&T::shortcut_3)}}},
      {14,
       R"(\Ppassword~one_click_web)",
       {{"one_click_web", key(&T::one_key_website)}, {"password", key(&T::passwords)}}},
      {15,
       R"(\jkey_index~gamepad)",
       {{"gamepad", key(&T::game_pad)}, {"key_index", two(&T::key, "", &T::index)}}},
      {48,
       R"(\Sstring\Uauto_enter-0on-1off~one_click_string)",
       {{"one_click_string", key(&T::one_key_text)},
        {"string", key(&T::texts)},
        {"auto_enter", key(&T::auto_enter)}}},
      {59,
       R"(\aaxis\Ualign-0left-1right-2center_left-3center_right~axis)",
       {{"axis", key(&T::axis)},
        {"align", key(&T::align)},
        {"center_left", two(&T::middle, ">>", &T::start)},
        {"center_right", two(&T::middle, ">>", &T::end)},
        {"left", two(&T::start, ">>", &T::end)},
        {"right", two(&T::end, ">>", &T::start)}}},
      {63,
       R"(\Udevice_option-0reboot-1leds_on-2leds_off-3leds_toggle-4bt_on-5bt_off-6bt_toggle-16brightness \--17brightness +-18speed \--19speed +-20next_led_mode-21led_effect_toggle-22saturation_toggle-23next_led_type-252socd_toggle-254led_test-255key_lockprofile_option_placeholder~device_option)",
       {{"device_option", key(&T::device_options)},
        {"reboot", key(&T::reboot_device)},
        {"leds_on", key(&T::leds_on)},
        {"leds_off", key(&T::leds_off)},
        {"leds_toggle", key(&T::toggle_leds)},
        {"led_effect_toggle", key(&T::led_effect_toggle)},
        {"bt_on", key(&T::bt_on)},
        {"bt_off", key(&T::bt_off)},
        {"bt_toggle", key(&T::toggle_bt)},
        {"brightness", key(&T::led_brightness)},
        {"speed", key(&T::led_speed)},
        {"next_led_mode", key(&T::next_led_mode)},
        {"socd_toggle", key(&T::toggle_socd)},
        {"led_test", key(&T::led_test)},
        {"key_lock", key(&T::key_lock)}}},
      {64, R"(\uarg0\uarg1\uarg2\uarg3~script)", {{"script", key(&T::scripts)}, {"arg", key(&T::arg)}}},
      {128, R"(\Lfn_layer~FN)", {{"FN", key(&T::set_fn_layer)}, {"fn_layer", key(&T::fn_layer)}}},
      {129, R"(\Lfn_layer~SW)", {{"SW", key(&T::switch_fn_layer)}, {"fn_layer", key(&T::fn_layer)}}},
      {130,
       R"(\Udevice_id-0device_0-1device_1-2device_2-3device_3-4device_4~toggle_bt)",
       {{"toggle_bt", key(&T::bt_switch)},
        {"device_id", keyPlus(&T::device, " ID")},
        {"device", key(&T::device)}}},
  };
  return entries;
}

// The pointer leads into the static table, so it stays valid after the call. Null means the mode
// has no entry.
const Entry* find(int mode) {
  for (const Entry& e : table()) {
    if (e.mode == mode) return &e;
  }
  return nullptr;
}

QString localise(const T& t, const Entry& e, std::optional<int> profileCount) {
  QString text = QString::fromUtf8(e.definition);
  for (const Replacement& r : e.steps) text.replace(QString::fromLatin1(r.token), r.text(t));
  if (e.mode == 63) {
    QString items;
    const int n = profileCount.value_or(1);
    // Each item brings its own leading dash and so continues the option list before it. Two
    // profiles give items 240 and 241, labelled 1 and 2. Up to 12 profiles stay below 252, the
    // next number the definition uses.
    for (int i = 0; i < n; ++i) items += "-" + QString::number(240 + i) + t.profile() + " " + QString::number(i + 1);
    // This runs after the steps, so no step can alter the profile text. With a count of 0 the
    // items are empty and the placeholder just disappears.
    text.replace(QStringLiteral("profile_option_placeholder"), items);
  }
  return text;
}

}  // namespace

// Returns the raw tokens, and for mode 63 the profile placeholder as well; nothing is localised
// here.
std::optional<QString> KeyMode2Args::definition(int mode) {
  const Entry* e = find(mode);
  if (e == nullptr) return std::nullopt;
  return QString::fromUtf8(e->definition);
}

const std::vector<int>& KeyMode2Args::modes() {
  // Filled once from the table, so a new entry appears here without a second list to maintain.
  static const std::vector<int> list = [] {
    std::vector<int> out;
    for (const Entry& e : table()) out.push_back(e.mode);
    return out;
  }();
  return list;
}

QString KeyMode2Args::getArgs(const T& t, int mode, std::optional<int> profileCount) {
  // Must come before the lookup, as the table holds only 64 of this range: mode 70 would otherwise
  // give an empty string.
  if (mode >= 64 && mode <= 127) mode = 64;
  const Entry* e = find(mode);
  return e == nullptr ? QString() : localise(t, *e, profileCount);
}

std::vector<std::pair<int, QString>> KeyMode2Args::getAllArgs(const T& t,
                                                              const std::optional<std::vector<std::uint8_t>>& apiList,
                                                              std::optional<int> profileCount) {
  // The optional is tested first, so a missing list is never read and counts as one without 26.
  const bool all = apiList && std::find(apiList->begin(), apiList->end(), 26) != apiList->end();
  std::vector<std::pair<int, QString>> out;
  for (const Entry& e : table()) {
    // Without 26 in the list, the 16 entries 0 to 15 remain. Mode 63 is then left out, so
    // profileCount has no effect.
    if (all || e.mode < 48) out.emplace_back(e.mode, localise(t, e, profileCount));
  }
  return out;
}

std::vector<std::uint8_t> KeyMode2Args::initialValue(int mode) {
  // The result has four bytes for any mode: {0, 0, 2, 0} for 8, {0, 0, 0, 10} for 10, and four
  // zeros otherwise.
  return {0, 0, static_cast<std::uint8_t>(mode == 8 ? 2 : 0), static_cast<std::uint8_t>(mode == 10 ? 10 : 0)};
}

}  // namespace quvo::app
