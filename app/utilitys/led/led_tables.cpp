/*
 * Holds the fixed lighting tables and turns them into choice items with localised texts. Mode
 * lookups go through entryOf() to a row of kModes, whose definition string tokens() cuts into
 * arguments. The simple choices number their texts by position through itemsOf(). Sub-effect names
 * are cached instead: init() fills one process-wide EffectNames for a locale and names() reads it,
 * so init() has to run first and again after a change of language.
 */
#include "utilitys/led/led_tables.h"

#include <array>

namespace quvo::app {

using l10n::TextKey;

namespace {

// mode is the value handed out in choices, not the row's index: the numbers have gaps, so the row
// at index 5 is mode 6. definition must stay plain ASCII or Latin-1, as getArg() reads it that
// way.
struct ModeEntry {
  int mode;
  const char* definition;
  TextKey name;
};

// The LED modes, iterated in this order.
constexpr std::array kModes{
    ModeEntry{0, "color_mod,event~static", TextKey::static_},
    ModeEntry{1, "color_mod,\\A~indicator", TextKey::indicator},
    ModeEntry{2, "color_mod,speed,event,light_time,dark_time~breathing", TextKey::breathing},
    ModeEntry{3, "color_mod,speed,event,light_time~breathing_once", TextKey::breathing_once},
    ModeEntry{4, "color_mod,speed,event,light_time~wave", TextKey::wave},
    ModeEntry{6, "color_mod,speed,event,light_time~switch", TextKey::switch_sth},
    ModeEntry{7, "color_mod,speed,event~switch_once", TextKey::switch_once},
    ModeEntry{8, "color_mod,speed,event,light_time,dark_time~blink", TextKey::blink},
    ModeEntry{9, "color_mod,speed,event,light_time~blink_once", TextKey::blink_once},
    ModeEntry{14, "color_mod,speed,event~fade_out", TextKey::fade_out},
    ModeEntry{15, "color_mod,speed,event~fade_in", TextKey::fade_in},
};

// The pointer refers to the constant table and stays valid; an unknown mode gives null, which each
// caller turns into its own fallback.
const ModeEntry* entryOf(int mode) {
  for (const ModeEntry& e : kModes) {
    if (e.mode == mode) return &e;
  }
  return nullptr;
}

// The values count up from 0 in the order of keys, so that order is part of the meaning: putting a
// key in the middle would renumber all those after it.
ChoiceItems itemsOf(const l10n::AppL10n& t, std::initializer_list<TextKey> keys) {
  ChoiceItems out;
  int value = 0;
  for (TextKey k : keys) out.emplace_back(value++, t.text(k));
  return out;
}

// The place of a family in the table is its number, and the place of a key in subEffects is the
// index of its name in the list that names() returns.
struct Family {
  TextKey name;
  std::vector<TextKey> subEffects;
};

const std::array<Family, 6>& familyTable() {
  static const std::array<Family, 6> table{
      Family{TextKey::effect_wave,
             {TextKey::effect_wave_band_sat, TextKey::effect_wave_band_val, TextKey::effect_wave_pinwheel_sta,
              TextKey::effect_wave_pinwheel_val, TextKey::effect_wave_spiral_sat, TextKey::effect_wave_spiral_val,
              TextKey::effect_wave_hue_pendulum, TextKey::effect_wave_hue_wave, TextKey::effect_wave_tonado}},
      Family{TextKey::effect_rainbow,
             {TextKey::effect_rainbow_circle_lr, TextKey::effect_rainbow_circle_ud,
              TextKey::effect_rainbow_moving_chevron, TextKey::effect_rainbow_circle_oi,
              TextKey::effect_rainbow_circle_oi_dual, TextKey::effect_rainbow_pinwheels,
              TextKey::effect_rainbow_circle_spiral, TextKey::effect_rainbow_dual_beacon,
              TextKey::effect_rainbow_light_house, TextKey::effect_rainbow_dual_light_house}},
      Family{TextKey::effect_touch,
             {TextKey::effect_touch_typing_heatmap, TextKey::effect_touch_solid_reactive_simple,
              TextKey::effect_touch_solid_reactive, TextKey::effect_touch_solid_reactive_wide,
              TextKey::effect_touch_solid_reactive_multi_wide, TextKey::effect_touch_solid_reactive_cross,
              TextKey::effect_touch_solid_reactive_multi_cross, TextKey::effect_touch_solid_reactive_nexus,
              TextKey::effect_touch_solid_reactive_multi_nexus, TextKey::effect_touch_splash,
              TextKey::effect_touch_multi_splash, TextKey::effect_touch_solid_splash,
              TextKey::effect_touch_solid_multi_splash}},
      Family{TextKey::effect_breath,
             {TextKey::effect_breath_breathing, TextKey::effect_breath_circle_all,
              TextKey::effect_breath_hue_breathing}},
      Family{TextKey::effect_random,
             {TextKey::effect_random_raindrops, TextKey::effect_random_jellybean_raindrops,
              TextKey::effect_random_pixel_rain, TextKey::effect_random_pixel_flow,
              TextKey::effect_random_pixel_fractal, TextKey::effect_random_digital_rain}},
      Family{TextKey::effect_basic,
             {TextKey::effect_basic_solid_color, TextKey::effect_basic_alphas_mods,
              TextKey::effect_basic_gradient_ud, TextKey::effect_basic_gradient_lr}},
  };
  return table;
}

// lists runs parallel to familyTable(), so a new family needs both array sizes raised. locale
// stays unset until the first build, which tells that state from a locale with an empty name.
struct EffectNames {
  std::optional<QString> locale;
  std::array<QStringList, 6> lists;
  int builds = 0;
};

EffectNames& effectNames() {
  static EffectNames names;
  return names;
}

}  // namespace

std::optional<QString> LedMode2Args::getArg(int mode) {
  const ModeEntry* e = entryOf(mode);
  if (e == nullptr) return std::nullopt;
  return QString::fromLatin1(e->definition);
}

QStringList LedMode2Args::tokens(int mode) {
  const std::optional<QString> definition = getArg(mode);
  if (!definition) return {};
  // The part before the ~ holds the arguments: mode 1 gives color_mod and \A. Skipping empty parts
  // makes a definition without arguments an empty list rather than one empty token.
  return definition->section(QLatin1Char('~'), 0, 0).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

ChoiceItems LedMode2Args::getArgs(const l10n::AppL10n& t) {
  ChoiceItems out;
  for (const ModeEntry& e : kModes) out.emplace_back(e.mode, t.text(e.name));
  return out;
}

// Unlike the names from the table, the fallback text is the same in every language.
QString LedMode2Args::argsName(const l10n::AppL10n& t, int mode) {
  const ModeEntry* e = entryOf(mode);
  return e ? t.text(e->name) : QStringLiteral("Unknow color mode");
}

std::vector<int> LedMode2Args::modes() {
  std::vector<int> out;
  for (const ModeEntry& e : kModes) out.push_back(e.mode);
  return out;
}

// Values 0 to 8 by position: none is 0, script_running 7 and script_stop 8.
ChoiceItems LightTriggerEvent::getTriggerEvents(const l10n::AppL10n& t) {
  return itemsOf(t, {TextKey::none, TextKey::press_light_up, TextKey::release_light_up, TextKey::press_fade_in,
                     TextKey::release_fade_in, TextKey::press_next_color, TextKey::release_next_color,
                     TextKey::script_running, TextKey::script_stop});
}

ChoiceItems ColorMod::getColorModes(const l10n::AppL10n& t) {
  return itemsOf(t, {TextKey::static_color, TextKey::loop_color_tables, TextKey::random_color_tables,
                     TextKey::random_color});
}

// The factor halves with each step, 8 >> value, so 0 is the fastest and 2 gives 2x.
ChoiceItems LedSpeed::getSpeeds() {
  return {{0, QStringLiteral("8x")}, {1, QStringLiteral("4x")}, {2, QStringLiteral("2x")}, {3, QStringLiteral("1x")}};
}

void LedEffectTypes::init(const l10n::AppL10n& t) {
  EffectNames& names = effectNames();
  const QString locale = t.localeName();
  // An unset locale equals no text, so the first call always builds.
  if (names.locale == locale) return;
  for (std::size_t f = 0; f < familyTable().size(); ++f) {
    QStringList list;
    for (TextKey k : familyTable()[f].subEffects) list << t.text(k);
    names.lists[f] = list;
  }
  // Set after all lists are filled: if a build were cut short by an exception, the next call would
  // start it again.
  names.locale = locale;
  ++names.builds;
}

// Translated afresh on each call, so these names follow t even when init() has not yet run for its
// language.
ChoiceItems LedEffectTypes::families(const l10n::AppL10n& t) {
  ChoiceItems out;
  for (std::size_t f = 0; f < familyTable().size(); ++f) out.emplace_back(int(f), t.text(familyTable()[f].name));
  return out;
}

// mode is the family number here, not an LED mode of kModes: 3 gives the three breath effects. The
// names are in the language of the last init(), whatever the caller now shows.
QStringList LedEffectTypes::names(int mode) {
  if (mode < 0 || mode >= int(familyTable().size())) return {};
  return effectNames().lists[std::size_t(mode)];
}

// Empty until the first init().
QString LedEffectTypes::builtFor() { return effectNames().locale.value_or(QString()); }

int LedEffectTypes::builds() { return effectNames().builds; }

}  // namespace quvo::app
