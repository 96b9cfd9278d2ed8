// Cells of a keyboard view made from the device's own records, the quarter turn of a plan, and the
// labels, colours and marks that tell what each key does on the shown fn layer.
#pragma once

#include <QDebug>
#include <QStringList>

#include <optional>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/records.h"
#include "utilitys/advanced_keys/advanced_keys.h"
#include "utilitys/keys/key_layout.h"
#include "utilitys/keys/key_names.h"

namespace quvo::app {

namespace l10n {
class AppL10n;
}

// A USB connector mark: side 0 top, 1 right, 2 bottom, 3 left; offset in percent along that edge.
struct UsbMark {
  int side = 0;
  int offset = 0;
  bool operator==(const UsbMark&) const = default;
};
using UsbMarks = std::vector<UsbMark>;
// The two connector marks of a device's information (both at side 0, offset 0 without it).
inline UsbMarks usbMarksOf(const std::optional<DeviceInfo>& info) {
  if (!info) return {UsbMark{}, UsbMark{}};
  return {UsbMark{info->usb0Ori().value_or(0), info->usb0Offset().value_or(0)},
          UsbMark{info->usb1Ori().value_or(0), info->usb1Offset().value_or(0)}};
}
// Tells the holder of `cell` among `cells` of a change, so the views draw the cell anew.
inline void notifyHolderOf(const KeyCells& cells, const KeyLayoutPtr& cell) {
  if (!cell) return;
  for (const KeyCellPtr& holder : cells) {
    if (holder->value() && *holder->value() == cell) holder->notify();
  }
}

// A record lacks a field the build needs.
class KeyRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct KeyLayoutsBuilder {
  // One cell per record, `value` = index. Throws KeyRecordError for a record too short.
  static std::vector<KeyLayoutPtr> fromKeyInfos(const std::vector<KeyInfo>& keys, const QStringList& keyNames = {});
  static std::vector<KeyLayoutPtr> fromLedInfos(const std::vector<LedInfo>& leds);
};

// A quarter turn clockwise of every cell and mark, in place; the holders are not notified.
void rotateAllkeys(const KeyCells& cells, UsbMarks& marks);

struct KeyboardUtility {
  // Labels every cell with its key's binding on `fnLayer`. Throws (and changes no label) when a key
  // lacks that layer or a binding cannot be read.
  static void setKeyNames(int fnLayer, const std::vector<KeyInfo>& keys, const KeyCells& cells,
                          const l10n::AppL10n& t, const KeyNameContext& names);
  // Base style for plain keys; colour, tag and the binding's name for advanced keys on `fnLayer`;
  // the not-calibrated mark on analog keys whose maxValue is 0.
  static void setKeyStyles(const std::optional<std::vector<AnalogKeyInfo2>>& analogKeyInfos,
                           const std::vector<AdvancedKeyInfoPtr>& advanced, int fnLayer, const KeyCells& cells,
                           const l10n::AppL10n& t, const KeyNameContext& names, const KeyboardTheme& theme);
  static void setKeylayoutInfos(const std::vector<AdvancedKeyInfoPtr>& advanced, int fnLayer,
                                const std::vector<KeyInfo>& keys, const KeyCells& cells, const l10n::AppL10n& t,
                                const KeyboardTheme& theme, const KeyNameContext& names = {},
                                const std::optional<std::vector<AnalogKeyInfo2>>& analogKeyInfos = std::nullopt);
  // Labels the keys that drive the record's gamepad inputs: every cell cleared first, then each
  // mapped input's label (or, in the Xbox layout, its icon) on its key (utilitys/keys/gamepad_keys.cpp).
  static void setGamepadKey(const GamePadCfg& cfg, const KeyCells& cells, const KeyboardTheme& theme);
  // The tag of an advanced key's kind: "DKS", "MT", "SOCD", "TK", "US" or "Unknown".
  static QString tagOf(std::optional<int> mode);
};

}  // namespace quvo::app
