// DeviceTesting: the open device's keyboard with its live presses, each key labelled by its
// binding on the device's current function layer (followed every 100 ms); tapping a key marks it
// and presses it on the device.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

#include "utilitys/keys/key_layout.h"
#include "utilitys/keys/key_names.h"
#include "widgets/keyboard/device_context.h"

class QLabel;

namespace quvo::app {

class Keyboard;

class DeviceTesting : public QWidget {
  Q_OBJECT

 public:
  explicit DeviceTesting(QuvoDevice device, QWidget* parent = nullptr);
  ~DeviceTesting() override;

  Keyboard* keyboard() const { return keyboard_; }
  const KeyCells& cells() const { return cells_; }
  int fnLayer() const { return layer_; }
  bool following() const { return timer_.isActive(); }
  // One step of the layer follow (the timer's tick).
  void followLayer();
  void tapKey(const KeyLayoutPtr& cell);

 private:
  void open();
  int currentLayer() const;
  KeyNameContext nameContext() const;

  QuvoDevice device_;
  DeviceContextOf context_;
  std::vector<KeyInfo> keys_;
  KeyCells cells_;
  int layer_ = 0;
  QTimer timer_;
  QPointer<QLabel> loading_;
  QPointer<Keyboard> keyboard_;
};

}  // namespace quvo::app
