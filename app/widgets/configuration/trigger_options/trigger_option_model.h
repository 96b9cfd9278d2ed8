// The travel values of an analog key record as the trigger page edits them: which record field
// each field type shows (micrometres), its accepted range, the millimetre edit rule of the input,
// the write that keeps each level pair in order, and the page-wide warning flags.
#pragma once

#include <QColor>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "bridge/records.h"
#include "l10n/text_key.h"
#include "base/state_data.h"
#include "widgets/common/number_options.h"

namespace quvo::app {

struct KeyboardTheme;

enum class TriggerOptionType {
  stroke,
  triggerLevel,
  releaseLevel,
  rapidTriggerTop,
  rapidTriggerArea,
  rapidTriggerLevel,
  rapidReleaseLevel,
};
inline constexpr std::size_t kTriggerOptionTypes = 7;

// The swatch beside a field: the colour of the travel record's sample state it stands for.
enum class TravelSwatch { none, state0, state1, state2, state3, transparent };

struct TriggerOptionRow {
  TriggerOptionType type;
  l10n::TextKey caption;
  bool warns;  // a travel below 100 µm is held back until Enter
  TravelSwatch swatch;
};
const TriggerOptionRow& triggerOptionRow(TriggerOptionType type);

// The colour of a sample state (0..3) in the travel record, and of a field swatch.
QColor travelStateColor(const KeyboardTheme& theme, int state);
std::optional<QColor> swatchColor(const KeyboardTheme& theme, TravelSwatch swatch);

// The record's stroke in 50 µm steps, 80 when it yields none.
int strokeSteps(const AnalogKeyInfo2& record);
// The record's full travel in millimetres: its stroke steps x 0.05 mm (4 mm when it yields none).
double maxTravelMm(const AnalogKeyInfo2& record);
// The value a field shows, in micrometres (the stroke field: steps x 50).
int triggerValue(const AnalogKeyInfo2& record, TriggerOptionType type);
// The accepted range in micrometres: 2000..4000 for the stroke, else 0..stroke x 50.
NumberRange triggerRange(const AnalogKeyInfo2& record, TriggerOptionType type);

// Micrometres as millimetres with three decimals.
QString millimetres(std::int64_t um);
// The edit rule of a travel input, for the new and the previous text value of the input and the
// range (min, max) in micrometres. The answer is always one digit, a point and three decimals:
// a digit typed in front of the integer digit replaces it, one typed behind it becomes the first
// decimal, a fourth decimal is dropped, a number outside the range becomes its bound; a second
// point typed directly before the point is absorbed. Anything else that does not read as a
// decimal number is refused: the previous text value is answered, with what it means. The caret
// never goes beyond position 5.
std::pair<NumberTextValue, std::optional<std::int64_t>> textFieldValidator(const NumberTextValue& newValue,
                                                                           const NumberTextValue& oldValue,
                                                                           NumberRange range);
// Writes an accepted value, pushing the partner level along so that each pair stays ordered; the
// stroke write lowers every level above the new stroke to it.
void applyTriggerValue(const AnalogKeyInfo2& record, TriggerOptionType type, std::int64_t um);
// Whether writing `um` would move another level of the record (a partner pushed along, a level
// lowered to a new stroke).
bool movesOtherLevels(const AnalogKeyInfo2& record, TriggerOptionType type, std::int64_t um);

// Whether any travel field warns (a value below 0.1 mm waits for Enter). Application-wide.
struct TriggerWarns {
  static std::array<bool, kTriggerOptionTypes>& flags();
  static StateData<bool>& onWarn();
  // Sets one flag; onWarn changes only when the answer "any flag set" flips.
  static void set(TriggerOptionType type, bool warning);
  static void clear();
};

}  // namespace quvo::app
