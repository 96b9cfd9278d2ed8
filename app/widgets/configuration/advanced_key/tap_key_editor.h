// The mod-tap and toggle-key editors: one (toggle key) or two (mod-tap) action targets filled from
// the key palette, the tap delay (0..255, 10 ms units) and the palette's Done and Delete. The
// objectName is AdvancedKeyMT or AdvancedKeyTK. Edits change the page's record copy in place.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "utilitys/advanced_keys/advanced_keys.h"
#include "base/state_data.h"
#include "widgets/common/key_options.h"
#include "widgets/common/number_options.h"
#include "widgets/configuration/advanced_key/action_targets.h"

namespace quvo::app {

class TapKeyEditor : public QWidget {
  Q_OBJECT

 public:
  // `info` is a ModTap or a ToggleKey.
  TapKeyEditor(AdvancedKeyInfoPtr info, std::function<void(const AdvancedKeyInfoPtr&)> onClose,
               std::optional<QuvoDevice> device, QWidget* parent = nullptr);

  bool modTap() const { return actions_ == 2; }
  // A palette tile tapped: mod-tap fills the first empty action, toggle key replaces its action.
  void onPaletteTap(const KeyLayout& tile);
  const std::vector<KeyDragTarget*>& targets() const { return targets_->targets(); }
  NumberOptions* delayField() const { return delay_; }
  KeyOptionsWithButton* palette() const { return palette_; }
  StateData<bool>& dragging() { return dragging_; }

 private:
  AdvancedKeyInfoPtr info_;
  std::size_t actions_;
  StateData<bool> dragging_{false};
  ActionTargets* targets_;
  NumberOptions* delay_;
  KeyOptionsWithButton* palette_;
};

}  // namespace quvo::app
