// DeviceTouchSensitivity: the touch-sensitivity page. The device's keys; for the selected one its
// live distance from the zero position, a button that takes the present reading as zero, and its
// trigger value on a slider that is written once, when it is let go.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include "widgets/common/kept_work.h"
#include "widgets/configuration/device_touch_sensitivity/touch_sensitivity_model.h"
#include "widgets/keyboard/keyboard.h"

namespace quvo::app {

class DeviceTouchSensitivity : public QWidget, public KeepsWork {
  Q_OBJECT

 public:
  DeviceTouchSensitivity(QuvoDevice device, KeyPageHost& host, QWidget* parent = nullptr);
  ~DeviceTouchSensitivity() override;

  DeviceTouchSensitivityModel& model() { return *model_; }
  Keyboard* keyboard() const { return keyboard_; }
  QSlider* slider() const { return slider_; }
  QLabel* sensorLabel() const { return sensor_; }
  QPushButton* resetButton() const { return reset_; }
  // The model's state (a TouchState), for the page made in its place.
  std::any workInProgress() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void build();
  void showValues();

  DeviceTouchSensitivityModel* model_;
  StateListenerPtr<int> sensorListener_;
  SelectedKeys selected_ = std::make_shared<std::vector<KeyLayoutPtr>>();
  QPointer<QWidget> content_;
  QPointer<Keyboard> keyboard_;
  QPointer<QSlider> slider_;
  QPointer<QLabel> sensor_;
  QPointer<QLabel> range_;
  QPointer<QLabel> value_;
  QPointer<QPushButton> reset_;
};

}  // namespace quvo::app
