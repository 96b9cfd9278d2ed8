// The device list's word on devices found but refused: one framed entry per device with what
// happened and the command that gives access, selectable so that it can be copied.
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace quvo::app {

class RefusedDevicesModel;

class RefusedDevicesNotice : public QWidget {
  Q_OBJECT

 public:
  explicit RefusedDevicesNotice(QWidget* parent = nullptr);
  bool isEmpty() const;

 signals:
  void changed();

 private:
  void rebuild();

  RefusedDevicesModel* model_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace quvo::app
