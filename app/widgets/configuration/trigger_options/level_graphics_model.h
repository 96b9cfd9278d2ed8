// The level pairs of an analog key record that the travel graphics show and drag, and the drag
// rule of their two-thumb slider (micrometres, key travel running downwards).
#pragma once

#include <QString>

#include <utility>

#include "bridge/records.h"

namespace quvo::app {

enum class DraggableLevelsType { pressRelease, rapidTriggerBound, rapidTriggerPressRelease };

using LevelPair = std::pair<double, double>;  // (start thumb, end thumb)

struct DraggableLevelsRow {
  DraggableLevelsType type;
  int width, height;
  QString startLabel, endLabel;
};
const DraggableLevelsRow& draggableLevelsRow(DraggableLevelsType type);

// The scale of a record's graphics: its stroke x 50 µm (stroke 200 when the record has none).
double levelsMax(const AnalogKeyInfo2& record);
// The pair shown for a record.
LevelPair levelsPair(const AnalogKeyInfo2& record, DraggableLevelsType type);
// Writes a dragged pair into the record (truncated to whole micrometres; the RT press distance
// at least 100).
void writeLevels(const AnalogKeyInfo2& record, DraggableLevelsType type, LevelPair pair);

enum class Thumb { start, end };
struct DragStep {
  LevelPair shown;   // what the slider shows until its owner sets a pair again
  bool report;       // whether the owner hears of it
};
// One drag update: the thumb's value when the drag began, the pointer's vertical movement since
// then, the height of the slider box, the scale's top and the pair shown. The value moves by the
// movement's share of the track, stays within 0..max and is cut to whole 100 µm; a thumb pushed
// past the other one reports nothing.
DragStep dragStep(Thumb thumb, double startValue, double dy, double boxHeight, double max, LevelPair shown);

}  // namespace quvo::app
