// RangeSlider: a horizontal slider with two thumbs over an integer range, each thumb labelled with
// its value. Dragging moves the nearer thumb (never past the other) and reports every new range;
// releasing reports the final one.
#pragma once

#include <QWidget>

#include <functional>

namespace quvo::app {

class RangeSlider : public QWidget {
  Q_OBJECT

 public:
  RangeSlider(int minimum, int maximum, int lower, int upper, QWidget* parent = nullptr);

  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  int lower() const { return lower_; }
  int upper() const { return upper_; }
  // The x position of a value's thumb centre, and the value under an x position.
  double positionOf(int value) const;
  int valueAt(double x) const;
  QSize sizeHint() const override;

 signals:
  void rangeChanged(int lower, int upper);
  void rangeReleased(int lower, int upper);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void moveThumb(double x);

  int minimum_, maximum_, lower_, upper_;
  int dragging_ = -1;  // 0 lower, 1 upper
};

}  // namespace quvo::app
