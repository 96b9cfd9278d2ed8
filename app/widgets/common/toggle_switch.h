// An on/off switch: a rounded track with a knob at its right end when on, at its left when off.
// It is a check box in all but its look (checked, toggled, click and keyboard as a check box).
#pragma once

#include <QCheckBox>

namespace quvo::app {

class ToggleSwitch : public QCheckBox {
  Q_OBJECT

 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

}  // namespace quvo::app
