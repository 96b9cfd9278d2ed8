#include "widgets/configuration/trigger_options/trigger_option_model.h"

#include <QDebug>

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

// Micrometres too many for any travel: a longer number of millimetres counts as this many.
constexpr std::int64_t kFarTooLong = std::int64_t(1) << 40;

// A text read as millimetres: the micrometres, truncated toward zero; none unless it is an
// optional sign and digits with at most one point. Read digit by digit, so that what is written
// is what the three decimals say (0.290 is 290 µm, where 0.29 x 1000 in binary floating point
// falls just short of it).
std::optional<std::int64_t> readMillimetres(const QString& text) {
  qsizetype at = 0;
  const bool negative = !text.isEmpty() && text[0] == '-';
  if (!text.isEmpty() && (text[0] == '-' || text[0] == '+')) ++at;
  bool point = false, digit = false;
  std::int64_t whole = 0, fraction = 0;
  int decimals = 0;
  for (; at < text.size(); ++at) {
    const QChar c = text[at];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digit = true;
    const int d = c.unicode() - '0';
    if (!point) whole = std::min(whole * 10 + d, kFarTooLong);
    else if (decimals < 3) fraction = fraction * 10 + d, ++decimals;
  }
  if (!digit) return std::nullopt;
  for (; decimals < 3; ++decimals) fraction *= 10;
  const std::int64_t um = std::min(whole * 1000 + fraction, kFarTooLong);
  return negative ? -um : um;
}

int selectionStart(const NumberTextValue& value) { return std::min(value.selectionBase, value.selectionExtent); }

}  // namespace

const TriggerOptionRow& triggerOptionRow(TriggerOptionType type) { return kRows[static_cast<std::size_t>(type)]; }

QColor travelStateColor(const KeyboardTheme& theme, int state) {
  switch (state & 3) {
    case 0: return theme.onPrimaryContainer();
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

QString millimetres(std::int64_t um) {
  const std::int64_t magnitude = um < 0 ? -um : um;
  return QStringLiteral("%1%2.%3")
      .arg(um < 0 ? QStringLiteral("-") : QString())
      .arg(magnitude / 1000)
      .arg(magnitude % 1000, 3, 10, QChar('0'));
}

std::pair<NumberTextValue, std::optional<std::int64_t>> textFieldValidator(const NumberTextValue& newValue,
                                                                           const NumberTextValue& oldValue,
                                                                           NumberRange range) {
  const auto refused = [&] { return std::pair{oldValue, readMillimetres(oldValue.text)}; };
  // A second point is taken only where it was typed directly before the point there is.
  const qsizetype doubled = newValue.text.indexOf(QStringLiteral(".."));
  if (doubled != -1 && doubled != selectionStart(oldValue)) return refused();
  // Nor can the point go: the decimals would join the integer part ("1.200" less its point reads
  // 1200 mm, the full travel). Only text typed over all of the old text stands without one.
  const bool wholeReplaced = selectionStart(oldValue) == 0 &&
                             std::max(oldValue.selectionBase, oldValue.selectionExtent) >= oldValue.text.size();
  if (oldValue.text.contains('.') && !newValue.text.contains('.') && !wholeReplaced) return refused();
  // The caret stays inside one digit, the point and three decimals.
  NumberTextValue shown = newValue;
  if (selectionStart(shown) > 5) shown.selectionBase = shown.selectionExtent = 5;
  QString t = newValue.text;
  t.replace(QStringLiteral(".."), QStringLiteral("."));
  // A digit typed into the integer part: in front of the digit it replaces it, behind it it
  // becomes the first decimal.
  if (t.size() > 4 && t[2] == '.') {
    if (selectionStart(shown) == 1) {
      t.remove(1, 1);
    } else {
      t = t.left(1) + '.' + t[1] + t.mid(3);
      ++shown.selectionBase;
      ++shown.selectionExtent;
    }
  }
  const std::optional<std::int64_t> n = readMillimetres(t);
  if (!n) return refused();
  std::int64_t um = *n;
  if (um < range.min) {
    qDebug() << "less than";
    um = range.min;
  } else if (um > range.max) {
    qDebug() << "greater than";
    um = range.max;
  }
  // Three decimals of the micrometres passed on: a fourth decimal is dropped, not rounded in.
  shown.text = millimetres(um);
  return {shown, um};
}

namespace {

constexpr std::array<TriggerOptionType, 6> kStrokeBound{
    TriggerOptionType::triggerLevel,     TriggerOptionType::releaseLevel,      TriggerOptionType::rapidTriggerArea,
    TriggerOptionType::rapidTriggerTop,  TriggerOptionType::rapidTriggerLevel, TriggerOptionType::rapidReleaseLevel};

std::uint16_t levelValue(std::int64_t um) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(um, 0, 65535)); }

// The partner of a level that `v` would push along; none when it stays.
std::optional<TriggerOptionType> pushedPartner(const AnalogKeyInfo2& record, TriggerOptionType type, std::uint16_t v) {
  const Partner p = partnerOf(type);
  const OptU16 partner = levelOf(p.other)(record, std::nullopt);
  if (partner && (p.whenAbove ? v > *partner : v < *partner)) return p.other;
  return std::nullopt;
}

}  // namespace

void applyTriggerValue(const AnalogKeyInfo2& record, TriggerOptionType type, std::int64_t um) {
  const std::uint16_t v = levelValue(um);
  if (type == TriggerOptionType::stroke) {
    record.stroke(static_cast<std::uint8_t>(std::min<std::int64_t>(um / kStepUm, 255)));
    for (TriggerOptionType t : kStrokeBound) {
      const OptU16 now = levelOf(t)(record, std::nullopt);
      if (now && *now > v) levelOf(t)(record, v);
    }
    return;
  }
  if (const auto other = pushedPartner(record, type, v)) levelOf(*other)(record, v);
  levelOf(type)(record, v);
}

bool movesOtherLevels(const AnalogKeyInfo2& record, TriggerOptionType type, std::int64_t um) {
  const std::uint16_t v = levelValue(um);
  if (type != TriggerOptionType::stroke) return pushedPartner(record, type, v).has_value();
  return std::any_of(kStrokeBound.begin(), kStrokeBound.end(), [&](TriggerOptionType t) {
    const OptU16 now = levelOf(t)(record, std::nullopt);
    return now && *now > v;
  });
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
