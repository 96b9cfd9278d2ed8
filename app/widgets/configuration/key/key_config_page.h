// KeyConfig: the key page, read-only half. It shows the open device's keyboard from its own
// records, each key labelled with its binding on the chosen fn layer, lit while down, with fn-layer
// tabs, drag-box selection and rotation. The host creates it with the open device, its observable
// profile and narrow-window flag, and itself as KeyPageHost.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "utilitys/keys/key_names.h"
#include "base/state_data.h"
#include "widgets/common/kept_work.h"
#include "widgets/configuration/key/key_config_model.h"
#include "widgets/configuration/key/key_options/key_option_list.h"
#include "widgets/keyboard/dragbox_overlay.h"
#include "widgets/keyboard/fn_layers.h"
#include "widgets/keyboard/keyboard.h"
#include "widgets/keyboard/kept_selection.h"

namespace quvo::app {

class KeyConfig : public QWidget, public KeepsWork {
  Q_OBJECT

 public:
  KeyConfig(QuvoDevice device, StateData<int>& profileSelection, StateData<bool>& compactLayout, KeyPageHost& host,
            QWidget* parent = nullptr);
  ~KeyConfig() override;

  // The display text of a binding (the page's static operations).
  static QString buildKeyName(const l10n::AppL10n& t, const KeyData& binding, const KeyNameContext& context = {});
  static QStringList buildKeyNames(const l10n::AppL10n& t, const std::vector<KeyData>& bindings,
                                   const KeyNameContext& context = {});

  KeyConfigModel& model() { return *model_; }
  Keyboard* keyboard() const { return keyboard_; }
  FnLayers* fnLayers() const { return fnLayers_; }
  DragboxOverlay* dragbox() const { return overlay_; }
  const SelectedKeys& selectedKeys() const { return selected_; }
  // The argument panel of the selected keys.
  KeyOptionList* optionList() const { return panel_; }
  // Shows the layer's bindings (as a tab click does).
  void showFnLayer(int layer);
  // The keys picked and the layer shown (a KeptKeySelection).
  std::any workInProgress() override;

 private:
  void build();
  void makeKeyboard();
  QWidget* buildKeyboardArea();
  void buildKeyInfoOption();
  void redrawKeys();

  KeyConfigModel* model_;
  StateData<int>& profileSelection_;
  StateData<bool>& compactLayout_;
  StateListenerPtr<int> profileListener_;
  StateListenerPtr<bool> compactListener_;
  StateListenerPtr<int> variantListener_;
  SelectedKeys selected_ = std::make_shared<std::vector<KeyLayoutPtr>>();
  QPointer<QWidget> content_;
  QPointer<Keyboard> keyboard_;
  QPointer<FnLayers> fnLayers_;
  QPointer<DragboxOverlay> overlay_;
  QPointer<QWidget> panelHolder_;
  QPointer<KeyOptionList> panel_;
  // The old page's selection and layer, until the keys are loaded.
  std::optional<KeptKeySelection> kept_;
};

}  // namespace quvo::app
