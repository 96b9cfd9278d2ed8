// HsvColorControl: the colour control of the colour dialog. A square saturation-value area for the
// hue chosen on the slider below it, and the chosen colour's values in RGB, HSV and HSL. The hue,
// saturation and value are kept as chosen, so a hue chosen on black or grey is not lost.
//
//   auto* control = new HsvColorControl(QColor(0x33, 0x66, 0x99), 300);
//   connect(control, &HsvColorControl::colorChanged, [](const QColor& c) { use(c); });
#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

namespace quvo::app {

// Hue 0..360 (360 is 0 again), saturation and value 0..1.
struct Hsv {
  double hue = 0, saturation = 0, value = 0;
  QColor color() const;
  static Hsv of(const QColor& color);
};

// A surface on which a press of the left button, and a drag with it held, picks the point under
// the pointer.
class PickSurface : public QWidget {
  Q_OBJECT

 protected:
  PickSurface(QSize size, Qt::CursorShape cursor, QWidget* parent);
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  virtual void pickAt(QPointF at) = 0;
};

// Saturation grows to the right, value upwards.
class SaturationValueArea : public PickSurface {
  Q_OBJECT

 public:
  explicit SaturationValueArea(int side, QWidget* parent = nullptr);
  void setHsv(const Hsv& hsv);
  // The point of a saturation and value.
  QPoint pointOf(double saturation, double value) const;

 signals:
  void picked(double saturation, double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void pickAt(QPointF at) override;

 private:
  Hsv hsv_;
};

// The hues from left to right.
class HueSlider : public PickSurface {
  Q_OBJECT

 public:
  explicit HueSlider(int width, QWidget* parent = nullptr);
  void setHue(double hue);
  int xOf(double hue) const;

 signals:
  void picked(double hue);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void pickAt(QPointF at) override;

 private:
  double hue_ = 0;
};

class HsvColorControl : public QWidget {
  Q_OBJECT

 public:
  explicit HsvColorControl(const QColor& start, int width, QWidget* parent = nullptr);

  QColor color() const { return hsv_.color(); }
  const Hsv& hsv() const { return hsv_; }
  // Shows `color` as if chosen (colorChanged is sent).
  void setColor(const QColor& color);
  SaturationValueArea* area() const { return area_; }
  HueSlider* hueSlider() const { return hue_; }
  // The value lines: RGB, HSV and HSL.
  QLabel* rgbLine() const { return rgb_; }
  QLabel* hsvLine() const { return hsvLine_; }
  QLabel* hslLine() const { return hsl_; }

 signals:
  void colorChanged(const QColor& color);

 private:
  void take(const Hsv& hsv);
  void showValues();

  Hsv hsv_;
  SaturationValueArea* area_;
  HueSlider* hue_;
  QLabel* rgb_;
  QLabel* hsvLine_;
  QLabel* hsl_;
};

}  // namespace quvo::app
