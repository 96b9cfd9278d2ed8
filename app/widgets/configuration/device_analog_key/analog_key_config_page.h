// AnalogKeyConfig: the analog trigger page. The open device's keyboard with a live travel bar in
// every analog key's cell (keys without analog record drawn disabled), and for the edited key (the
// first selected) four panels: live travel and stroke, trigger and release, rapid trigger, and the
// rapid-trigger mode; under them the recorded travel and the calibration buttons. Every edit goes
// to each selected key and to the device at once. The host creates it with the open device, its
// observable profile and itself as KeyPageHost.
#pragma once

#include <QPointer>
#include <QWidget>

#include <tuple>

#include "l10n/text_key.h"
#include "base/state_data.h"
#include "widgets/common/kept_work.h"
#include "widgets/configuration/device_analog_key/analog_key_config_model.h"
#include "widgets/configuration/trigger_options/level_graphics_model.h"
#include "widgets/configuration/trigger_options/travel_displays.h"
#include "widgets/configuration/trigger_options/trigger_option.h"
#include "widgets/keyboard/dragbox_overlay.h"
#include "widgets/keyboard/keyboard.h"

class QScrollArea;

namespace quvo::app {

class AnalogKeyConfig : public QWidget, public KeepsWork {
  Q_OBJECT

 public:
  AnalogKeyConfig(QuvoDevice device, StateData<int>& profile, KeyPageHost& host, QWidget* parent = nullptr);
  ~AnalogKeyConfig() override;

  AnalogKeyConfigModel& model() { return *model_; }
  Keyboard* keyboard() const { return keyboard_; }
  DragboxOverlay* dragbox() const { return overlay_; }
  TriggerOption* strokeOption() const { return strokeOption_; }
  // The number of full builds so far.
  int builds() const { return builds_; }
  bool buildPending() const { return buildPending_; }
  // The keys selected (a KeptKeySelection).
  std::any workInProgress() override;

 private:
  // Rebuilds when what the page shows changed shape, else refreshes the values in place.
  void redraw();
  void scheduleBuild();
  void build();
  void makeKeyboard();
  QWidget* buildKeyboardArea();
  QWidget* buildPanels(const AnalogKeyInfo2& record, int key);
  QWidget* buildKeyPressIndicatorAndStroke(const AnalogKeyInfo2& record, int key);
  QWidget* buildReleaseAndPress(const AnalogKeyInfo2& record);
  QWidget* buildRT(const AnalogKeyInfo2& record, QWidget* switchRow);
  QWidget* buildRTMatch(const AnalogKeyInfo2& record);
  QWidget* buildCalibrationButtons();
  QWidget* rtSwitchRow(const AnalogKeyInfo2& record);
  TriggerOption* field(const AnalogKeyInfo2& record, TriggerOptionType type, AnalogKey2Fields fields, l10n::TextKey hint);
  QWidget* levels(const AnalogKeyInfo2& record, DraggableLevelsType type, AnalogKey2Fields fields);
  std::function<void(bool)> hintCallback(l10n::TextKey text);
  // What decides whether a redraw rebuilds.
  using Shape = std::tuple<int, int, bool, int, bool>;
  Shape shape() const;
  // The travel bar and the plot follow the edited record's stroke in place.
  void showTravelScale();

  AnalogKeyConfigModel* model_;
  StateData<int>& profile_;
  StateListenerPtr<int> profileListener_;
  QPointer<QWidget> content_;
  QPointer<Keyboard> keyboard_;
  QPointer<DragboxOverlay> overlay_;
  QPointer<TriggerOption> strokeOption_;
  int strokeKey_ = -1;
  int strokeGeneration_ = -1;
  std::optional<Shape> shown_;
  bool buildPending_ = false;
  QPointer<AnalogKeyIndicator> indicator_;
  QPointer<AnalogKeyRecord> travelRecord_;
  int builds_ = 0;
};

}  // namespace quvo::app
