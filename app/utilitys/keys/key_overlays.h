// Marks drawn on top of a key cell's label: the advanced-key tag and the not-calibrated mark.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;

namespace quvo::app {

struct KeyboardTheme;

class KeyOverlay {
 public:
  virtual ~KeyOverlay() = default;
  // Draws the mark inside the cell's rectangle (item coordinates).
  virtual void paint(QPainter& painter, const QRectF& cell, const KeyboardTheme& theme) const = 0;
};
using KeyOverlayPtr = std::shared_ptr<KeyOverlay>;

// The font of the marks: "Visby CF" when installed, else the bold default family.
QFont overlayFont();

// The tag of an advanced key in the cell's top-right corner.
class AdvKeyOverlay : public KeyOverlay {
 public:
  explicit AdvKeyOverlay(QString tag) : tag_(std::move(tag)) {}
  const QString& tag() const { return tag_; }
  void paint(QPainter& painter, const QRectF& cell, const KeyboardTheme& theme) const override;

 private:
  QString tag_;
};

// "Uncalibrated" in the error colour, bottom-left.
class AnalogkeyNotCalibratedOverlay : public KeyOverlay {
 public:
  explicit AnalogkeyNotCalibratedOverlay(QString text) : text_(std::move(text)) {}
  void paint(QPainter& painter, const QRectF& cell, const KeyboardTheme& theme) const override;

 private:
  QString text_;
};

}  // namespace quvo::app
