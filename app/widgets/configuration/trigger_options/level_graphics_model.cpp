/*
 * Maps an analog key record to a two-thumb slider and back. levelsPair() and levelsMax() supply
 * the pair and its scale, dragStep() turns pointer movement into a new pair without touching the
 * record, and writeLevels() stores a pair. Levels absent from the record count as 0.
 */
#include "widgets/configuration/trigger_options/level_graphics_model.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quvo::app {

namespace {
constexpr int kRapidTriggerMinimum = 100;
}

const DraggableLevelsRow& draggableLevelsRow(DraggableLevelsType type) {
  // Indexed by the enum's value, so the rows must stay in its declared order.
  static const std::array<DraggableLevelsRow, 3> rows{{
      {DraggableLevelsType::pressRelease, 50, 200, QStringLiteral("Rel"), QStringLiteral("Trg")},
      {DraggableLevelsType::rapidTriggerBound, 50, 200, QStringLiteral("RT"), QStringLiteral("RT")},
      {DraggableLevelsType::rapidTriggerPressRelease, 70, 200, QStringLiteral("RT Trg"), QStringLiteral("RT Rel")},
  }};
  return rows[static_cast<std::size_t>(type)];
}

double levelsMax(const AnalogKeyInfo2& record) { return record.stroke().value_or(200) * 50.0; }

LevelPair levelsPair(const AnalogKeyInfo2& r, DraggableLevelsType type) {
  switch (type) {
    case DraggableLevelsType::pressRelease: {
      const double trigger = r.triggerLevel().value_or(0);
      return {std::min<double>(r.releaseLevel().value_or(0), trigger), trigger};
    }
    case DraggableLevelsType::rapidTriggerBound: {
      const double area = r.rapidTriggerArea().value_or(0);
      return {std::min<double>(r.rapidTriggerTop().value_or(0), area), area};
    }
    case DraggableLevelsType::rapidTriggerPressRelease:
      // Passed on as stored: neither level caps the other here, so the first may be the larger.
      return {static_cast<double>(r.rapidTriggerLevel().value_or(0)), static_cast<double>(r.rapidReleaseLevel().value_or(0))};
  }
  return {0, 0};
}

void writeLevels(const AnalogKeyInfo2& r, DraggableLevelsType type, LevelPair pair) {
  // Clamped before the cast, since converting an out-of-range double is undefined: 1234.7 gives
  // 1234, 70000 gives 65535.
  const auto um = [](double v) { return static_cast<std::uint16_t>(std::clamp(std::trunc(v), 0.0, 65535.0)); };
  switch (type) {
    case DraggableLevelsType::pressRelease:
      r.releaseLevel(um(pair.first));
      r.triggerLevel(um(pair.second));
      break;
    case DraggableLevelsType::rapidTriggerBound:
      r.rapidTriggerTop(um(pair.first));
      r.rapidTriggerArea(um(pair.second));
      break;
    case DraggableLevelsType::rapidTriggerPressRelease:
      r.rapidTriggerLevel(std::max<std::uint16_t>(um(pair.first), kRapidTriggerMinimum));
      r.rapidReleaseLevel(um(pair.second));
      break;
  }
}

DragStep dragStep(Thumb thumb, double startValue, double dy, double boxHeight, double max, LevelPair shown) {
  // With a box of 200 and max 10000, a dy of 50 from 1000 gives 1000 + 10000 * 50 / 184 = 3717,
  // cut to 3700 below.
  const double d = std::clamp(dy / std::max(1.0, boxHeight - 16), -1.0, 1.0);
  double v = std::clamp(startValue + max * d, 0.0, std::max(0.0, max));
  v = std::floor(v / 100) * 100;
  if (thumb == Thumb::start) {
    // Meeting the other thumb exactly is still reported; only going past it is not, and both are
    // then shown at its value.
    if (v > shown.second) return {{shown.second, shown.second}, false};
    return {{v, shown.second}, true};
  }
  if (v < shown.first) return {{shown.first, shown.first}, false};
  return {{shown.first, v}, true};
}

}  // namespace quvo::app
