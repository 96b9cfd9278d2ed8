// AdvancedKey: the page on which the user creates, edits and removes the device's advanced keys
// (dynamic keystroke, mod-tap, SOCD, toggle key). The device's keyboard with the fn-layer tabs,
// below it the kind menu or a binding's editor, and beside it (from 700 px) or under it the list of
// bindings or the entry panel of a new one. The host creates it with its observable profile, the
// open device and itself as KeyPageHost.
#pragma once

#include <QBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "base/state_data.h"
#include "widgets/common/kept_work.h"
#include "widgets/configuration/advanced_key/advanced_key_model.h"
#include "widgets/keyboard/fn_layers.h"
#include "widgets/keyboard/keyboard.h"

namespace quvo::app::advanced_key {

// (In a namespace of its own: the model's static operations are quvo::app::AdvancedKey.)
class AdvancedKey : public QWidget, public KeepsWork {
  Q_OBJECT

 public:
  AdvancedKey(StateData<int>& profile, QuvoDevice device, KeyPageHost& host, QWidget* parent = nullptr);
  ~AdvancedKey() override;

  AdvancedKeyModel& model() { return *model_; }
  Keyboard* keyboard() const { return keyboard_; }
  FnLayers* fnLayers() const { return fnLayers_; }
  QWidget* mainPanel() const { return main_; }
  QWidget* sidePanel() const { return side_; }
  // The two panels side by side (true) or stacked.
  bool panelsSideBySide() const;
  // The panels stand beside the keyboard (a keyboard turned upright leaves them the room), else
  // below it.
  bool panelsBesideKeyboard() const { return beside_; }
  // A click on a key as the pointer gives it.
  void clickKey(int key);
  // The layer, a kind being assigned, the open editor and its unsent edits (an AdvancedKeyWork).
  std::any workInProgress() override { return model_->work(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void makeKeyboard();
  void redraw();
  void arrangePanels();

  AdvancedKeyModel* model_;
  StateData<int>& profile_;
  StateListenerPtr<int> profileListener_;
  StateListenerPtr<KeyLayoutPtr> hoverListener_;
  SelectedKeys selected_ = std::make_shared<std::vector<KeyLayoutPtr>>();
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  QWidget* topRow_;
  QBoxLayout* topLayout_;
  QPointer<QWidget> strip_;
  QPointer<FnLayers> fnLayers_;
  QPointer<Keyboard> keyboard_;
  QWidget* keyboardHolder_;
  // The keyboard and the panels, one above the other or side by side.
  QBoxLayout* stageLayout_;
  bool beside_ = false;
  int besideWidth_ = 0;  // the keyboard's, beside the panels
  QWidget* panels_;
  QBoxLayout* panelsLayout_;
  QPointer<QWidget> main_;
  QPointer<QWidget> side_;
  bool redrawing_ = false;
};

}  // namespace quvo::app::advanced_key
