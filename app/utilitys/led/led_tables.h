// The lighting tables: the LED modes with the argument rows they define, the trigger events, the
// colour modes, the speed factors, and the sub-effect names of the LED effect families.
//
// A mode definition is its argument tokens, comma-separated, a "~" and the mode's name:
//   LedMode2Args::getArg(2)  -> "color_mod,speed,event,light_time,dark_time~breathing"
//   LedMode2Args::tokens(2)  -> {"color_mod", "speed", "event", "light_time", "dark_time"}
//   LedMode2Args::argsName(t, 2) -> "Breathing"; a mode without entry -> "Unknow color mode"
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include "l10n/app_l10n.h"

namespace quvo::app {

// (value, text) items of a choice.
using ChoiceItems = std::vector<std::pair<int, QString>>;

struct LedMode2Args {
  // The raw definition of a mode, or none (modes 5 and 10 to 13 have none).
  static std::optional<QString> getArg(int mode);
  // The argument tokens of a mode's definition (empty without entry).
  static QStringList tokens(int mode);
  // (mode, localised name) for every entry, in table order.
  static ChoiceItems getArgs(const l10n::AppL10n& t);
  static QString argsName(const l10n::AppL10n& t, int mode);
  // The modes of the table, in order.
  static std::vector<int> modes();
};

struct LightTriggerEvent {
  static ChoiceItems getTriggerEvents(const l10n::AppL10n& t);
};

struct ColorMod {
  static ChoiceItems getColorModes(const l10n::AppL10n& t);
};

// The speed factors of an LED function (bits 6-7 of its first byte).
struct LedSpeed {
  static ChoiceItems getSpeeds();
};

// The localised sub-effect names of the six LED effect families, rebuilt by init() only when the
// locale name differs from the one they were built for.
class LedEffectTypes {
 public:
  static void init(const l10n::AppL10n& t);
  // (family, localised name) of the six families.
  static ChoiceItems families(const l10n::AppL10n& t);
  // The sub-effect names of a family as last built; empty outside 0-5 or before init().
  static QStringList names(int mode);
  static QString builtFor();
  // How many times the lists were built (a rebuild is observable in tests).
  static int builds();
};

}  // namespace quvo::app
