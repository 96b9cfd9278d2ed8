// The logic of the per-key LED editor: the common value of each field over the selected LEDs'
// function records (none when they differ), the rows the common mode defines, and the writes of a
// changed row into every selected record.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/records.h"

namespace quvo::app {

// (LED index, that LED's function record on the shown fn layer), in selection order.
using LedSelection = std::vector<std::pair<int, LedData>>;

enum class LedRow { Mode, ColorMode, Indicator, Speed, Event, LightTime, DarkTime, Color, ColorTable, Unknown };

struct LedRowSpec {
  LedRow row;
  QString token;  // the definition's token ("" for the mode row and the colour rows)
  bool operator==(const LedRowSpec&) const = default;
};

class LightOptionsModel {
 public:
  using Changed = std::function<void(const LedSelection&)>;

  LightOptionsModel(int colorTableCount, LedSelection selection, Changed onChanged);

  // The common value of a byte field (Mode, ColorMode, Indicator/Event, Speed, LightTime,
  // DarkTime, ColorTable); none when the records differ, nothing is selected or a record lacks it.
  std::optional<int> common(LedRow row) const;
  // The common colour as opaque ARGB, none when the colours differ.
  std::optional<quint32> commonColor() const;
  // The rows in order: the mode row, then one per token of the common mode's definition, the
  // colour (colour mode 0) or colour-table row (1, 2) right after the colour mode row.
  std::vector<LedRowSpec> rows() const;

  // Writes the value into every selected record, then hands the selection to the page.
  void write(LedRow row, int value);
  void writeColor(quint32 argb);

  int colorTableCount() const { return colorTableCount_; }
  const LedSelection& selection() const { return selection_; }

 private:
  template <class Get>
  std::optional<int> fold(Get get) const;
  void changed();

  int colorTableCount_;
  LedSelection selection_;
  Changed onChanged_;
};

}  // namespace quvo::app
