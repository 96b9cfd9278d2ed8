// LightConfig: the key lighting page. The device's LEDs drawn as a keyboard (one side at a time),
// selected by click, Ctrl-click and drag box, labelled with each LED's mode on the chosen fn layer;
// beside them the editor of the selected LEDs (LightOptions) or, while the global effect is on, of
// the LED effect (LedEffectOptions). Every change goes to the device at once.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "base/state_data.h"
#include "widgets/common/kept_work.h"
#include "widgets/configuration/light/light_config_model.h"
#include "widgets/configuration/light_options/led_effect_options.h"
#include "widgets/configuration/light_options/light_options.h"
#include "widgets/keyboard/dragbox_overlay.h"
#include "widgets/keyboard/fn_layers.h"
#include "widgets/keyboard/keyboard.h"
#include "widgets/keyboard/keyboard_page_layout.h"

namespace quvo::app {

// What a lighting page carries over to the page made in its place (new texts): its state, where
// the page and the options were scrolled, and the option field being typed in with its caret.
struct LightWork {
  LightState state;
  int pageScroll = 0;
  int panelScroll = 0;
  std::optional<int> focused;  // among the option rows' widgets, in their order
  int caret = 0;
};

class LightConfig : public QWidget, public KeepsWork {
  Q_OBJECT

 public:
  LightConfig(QuvoDevice device, StateData<int>& currentProfile, StateData<bool>& narrowLayout, KeyPageHost& host,
              QWidget* parent = nullptr);
  ~LightConfig() override;

  LightConfigModel& model() { return *model_; }
  Keyboard* keyboard() const { return keyboard_; }
  FnLayers* fnLayers() const { return fnLayers_; }
  DragboxOverlay* dragbox() const { return overlay_; }
  LightOptions* lightOptions() const { return lightOptions_; }
  LedEffectOptions* effectOptions() const { return effectOptions_; }
  QCheckBox* globalEffectSwitch() const { return switch_; }
  // The "Loading..." text while nothing is drawn yet.
  QLabel* loadingLabel() const { return loading_; }
  // The scrolling page around the keyboard and the panel; none while loading.
  QScrollArea* pageScroll() const;
  // The rows of the options shown, in the area they scroll in; none without options.
  QScrollArea* optionsScroll() const;
  std::any workInProgress() override;

 private:
  void buildPage();
  void makeKeyboard();
  QWidget* buildKeyboard();
  QWidget* buildLedOptions();
  void rebuildPanelLater();
  void rebuildPanel();
  void boundPanelHeight();
  void restore(const LightWork& work);

  LightConfigModel* model_;
  StateData<int>& currentProfile_;
  StateData<bool>& narrowLayout_;
  StateListenerPtr<int> profileListener_;
  StateListenerPtr<bool> narrowListener_;
  QPointer<QWidget> content_;
  QPointer<QWidget> panelHolder_;
  QPointer<QWidget> panel_;
  QPointer<Keyboard> keyboard_;
  QPointer<FnLayers> fnLayers_;
  QPointer<DragboxOverlay> overlay_;
  QPointer<KeyboardPageFrame> frame_;
  QPointer<LightOptions> lightOptions_;
  QPointer<LedEffectOptions> effectOptions_;
  QPointer<QCheckBox> switch_;
  QPointer<QLabel> loading_;
  bool panelPending_ = false;
  bool panelFresh_ = false;  // buildPage() made the panel in this turn of the event loop
};

}  // namespace quvo::app
