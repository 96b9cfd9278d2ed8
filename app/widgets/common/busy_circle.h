// A circular progress indicator for work of unknown length: an arc going round while shown.
#pragma once

#include <QTimer>
#include <QWidget>

namespace quvo::app {

class BusyCircle : public QWidget {
  Q_OBJECT

 public:
  explicit BusyCircle(QWidget* parent = nullptr, int side = 36);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer turn_;
  int angle_ = 0;  // of the arc's start, in degrees
};

}  // namespace quvo::app
