#include "widgets/configuration/trigger_options/trigger_option_model.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "utilitys/keys/key_style.h"

namespace quvo::app {

namespace {

constexpr int kDefaultStroke = 80;
constexpr int kStepUm = 50;

constexpr std::array<TriggerOptionRow, kTriggerOptionTypes> kRows{{
    {TriggerOptionType::stroke, l10n::TextKey::stroke, false, TravelSwatch::none},
    {TriggerOptionType::triggerLevel, l10n::TextKey::trigger_level, true, TravelSwatch::state1},
    {TriggerOptionType::releaseLevel, l10n::TextKey::release_level, true, TravelSwatch::state0},
    {TriggerOptionType::rapidTriggerTop, l10n::TextKey::rt_upperbouind, false, TravelSwatch::transparent},
    {TriggerOptionType::rapidTriggerArea, l10n::TextKey::rt_lowerbound, false, TravelSwatch::transparent},
    {TriggerOptionType::rapidTriggerLevel, l10n::TextKey::rt_trigger, true, TravelSwatch::state2},
    {TriggerOptionType::rapidReleaseLevel, l10n::TextKey::rt_release, true, TravelSwatch::state3},
}};

using Level = OptU16 (*)(const AnalogKeyInfo2&, OptU16);
template <auto Accessor>
OptU16 level(const AnalogKeyInfo2& r, OptU16 v) {
  return (r.*Accessor)(v);
}

// The level field of each type but the stroke.
Level levelOf(TriggerOptionType type) {
  switch (type) {
    case TriggerOptionType::triggerLevel: return &level<&AnalogKeyInfo2::triggerLevel>;
    case TriggerOptionType::releaseLevel: return &level<&AnalogKeyInfo2::releaseLevel>;
    case TriggerOptionType::rapidTriggerTop: return &level<&AnalogKeyInfo2::rapidTriggerTop>;
    case TriggerOptionType::rapidTriggerArea: return &level<&AnalogKeyInfo2::rapidTriggerArea>;
    case TriggerOptionType::rapidTriggerLevel: return &level<&AnalogKeyInfo2::rapidTriggerLevel>;
    case TriggerOptionType::rapidReleaseLevel: return &level<&AnalogKeyInfo2::rapidReleaseLevel>;
    case TriggerOptionType::stroke: break;
  }
  return nullptr;
}

// The partner a level pushes, and whether it pushes when it would pass above (true) or below it.
struct Partner {
  TriggerOptionType other;
  bool whenAbove;
};
Partner partnerOf(TriggerOptionType type) {
  switch (type) {
    case TriggerOptionType::triggerLevel: return {TriggerOptionType::releaseLevel, false};
    case TriggerOptionType::releaseLevel: return {TriggerOptionType::triggerLevel, true};
    case TriggerOptionType::rapidTriggerTop: return {TriggerOptionType::rapidTriggerArea, true};
    case TriggerOptionType::rapidTriggerArea: return {TriggerOptionType::rapidTriggerTop, false};
    case TriggerOptionType::rapidTriggerLevel: return {TriggerOptionType::rapidReleaseLevel, true};
    case TriggerOptionType::rapidReleaseLevel: return {TriggerOptionType::rapidTriggerLevel, false};
    case TriggerOptionType::stroke: break;
  }
  return {type, false};
}

// A text read as millimetres: the micrometres, truncated toward zero.
std::optional<std::int64_t> readMillimetres(const QString& text) {
  static const QRegularExpression decimal(QStringLiteral("^[0-9]*\\.?[0-9]*$"));
  if (!decimal.match(text).hasMatch() || !text.contains(QRegularExpression(QStringLiteral("[0-9]")))) return std::nullopt;
  bool ok = false;
  const double mm = text.toDouble(&ok);
  if (!ok || !std::isfinite(mm) || mm * 1000 > 1e15) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(mm * 1000));
}

}  // namespace

const TriggerOptionRow& triggerOptionRow(TriggerOptionType type) { return kRows[static_cast<std::size_t>(type)]; }

QColor travelStateColor(const KeyboardTheme& theme, int state) {
  switch (state & 3) {
    // The scheme has no on-primary-container tone; on-primary would vanish on a light plot, so a
    // deep shade of the primary colour stands in.
    case 0: return theme.dark ? theme.primary.lighter(160) : theme.primary.darker(220);
    case 1: return theme.primary;
    case 2: return theme.error;
    default: return theme.secondary;
  }
}

std::optional<QColor> swatchColor(const KeyboardTheme& theme, TravelSwatch swatch) {
  switch (swatch) {
    case TravelSwatch::none: return std::nullopt;
    case TravelSwatch::transparent: return QColor(Qt::transparent);
    default: return travelStateColor(theme, static_cast<int>(swatch) - static_cast<int>(TravelSwatch::state0));
  }
}

int strokeSteps(const AnalogKeyInfo2& record) { return record.stroke().value_or(kDefaultStroke); }

double maxTravelMm(const AnalogKeyInfo2& record) { return strokeSteps(record) * kStepUm / 1000.0; }

int triggerValue(const AnalogKeyInfo2& record, TriggerOptionType type) {
  if (type == TriggerOptionType::stroke) return strokeSteps(record) * kStepUm;
  return levelOf(type)(record, std::nullopt).value_or(0);
}

NumberRange triggerRange(const AnalogKeyInfo2& record, TriggerOptionType type) {
  if (type == TriggerOptionType::stroke) return {2000, 4000};
  return {0, strokeSteps(record) * kStepUm};
}

QString millimetres(int um) { return QString::number(um / 1000.0, 'f', 3); }

std::pair<NumberTextValue, std::optional<std::int64_t>> textFieldValidator(const NumberTextValue& newValue,
                                                                           const NumberTextValue& oldValue,
                                                                           NumberRange range) {
  const QString& t = newValue.text;
  // No digit yet (an empty field, a lone point): the user is still typing, nothing is meant.
  if (!t.contains(QRegularExpression(QStringLiteral("[0-9]")))) {
    static const QRegularExpression start(QStringLiteral("^\\.?$"));
    if (start.match(t).hasMatch()) return {newValue, std::nullopt};
  }
  // Millimetres as written, at most three decimals (a micrometre); anything else is refused.
  static const QRegularExpression decimal(QStringLiteral("^[0-9]*(\\.[0-9]{0,3})?$"));
  const std::optional<std::int64_t> n = decimal.match(t).hasMatch() ? readMillimetres(t) : std::nullopt;
  if (!n) return {oldValue, readMillimetres(oldValue.text)};
  // The text stays as typed; a number outside the range means its bound.
  return {newValue, std::clamp(*n, range.min, range.max)};
}

void applyTriggerValue(const AnalogKeyInfo2& record, TriggerOptionType type, std::int64_t um) {
  const auto v = static_cast<std::uint16_t>(std::clamp<std::int64_t>(um, 0, 65535));
  if (type == TriggerOptionType::stroke) {
    record.stroke(static_cast<std::uint8_t>(std::min<std::int64_t>(um / kStepUm, 255)));
    for (TriggerOptionType t : {TriggerOptionType::triggerLevel, TriggerOptionType::releaseLevel,
                                TriggerOptionType::rapidTriggerArea, TriggerOptionType::rapidTriggerTop,
                                TriggerOptionType::rapidTriggerLevel, TriggerOptionType::rapidReleaseLevel}) {
      const OptU16 now = levelOf(t)(record, std::nullopt);
      if (now && *now > v) levelOf(t)(record, v);
    }
    return;
  }
  const Partner p = partnerOf(type);
  const OptU16 partner = levelOf(p.other)(record, std::nullopt);
  if (partner && (p.whenAbove ? v > *partner : v < *partner)) levelOf(p.other)(record, v);
  levelOf(type)(record, v);
}

std::array<bool, kTriggerOptionTypes>& TriggerWarns::flags() {
  static std::array<bool, kTriggerOptionTypes> warns{};
  return warns;
}

StateData<bool>& TriggerWarns::onWarn() {
  static StateData<bool> any(false);
  return any;
}

void TriggerWarns::set(TriggerOptionType type, bool warning) {
  auto& f = flags();
  const bool before = std::any_of(f.begin(), f.end(), [](bool b) { return b; });
  f[static_cast<std::size_t>(type)] = warning;
  const bool after = std::any_of(f.begin(), f.end(), [](bool b) { return b; });
  if (before != after) onWarn().set(after);
}

void TriggerWarns::clear() {
  flags().fill(false);
  onWarn().set(false);
}

}  // namespace quvo::app
