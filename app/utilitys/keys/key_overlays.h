// Marks drawn on top of a key cell's label: the advanced-key tag and the not-calibrated mark.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace quvo::app {

struct KeyboardTheme;

class KeyOverlay {
 public:
  virtual ~KeyOverlay() = default;
  // Draws the mark inside the cell's rectangle (item coordinates).
  virtual void paint(QPainter& painter, const QRectF& cell, const KeyboardTheme& theme) const = 0;
  // Whether the mark looks the same for as long as it lives: a view then draws it once and keeps
  // the picture (a live mark beside it repaints often, and would have this one drawn anew each time).
  virtual bool fixedLook() const { return false; }
  // Added by each view that draws the mark (the cells' overlays are shared between views):
  // repaints the part of the mark given in fractions of the cell ({0, 0, 1, 1}: all of it), over
  // the cell as drawn before, while `alive` lives; a view that is gone drops out.
  using RepaintPart = std::function<void(const QRectF& part)>;
  void addRepaint(std::weak_ptr<const void> alive, RepaintPart repaint) {
    dropGone();
    repaints_.push_back(Repaint{std::move(alive), std::move(repaint)});
  }

 protected:
  // Repaints the mark in every live view: all of it, or the part that changed.
  void repaint() const { repaint(QRectF(0, 0, 1, 1)); }
  void repaint(const QRectF& part) const {
    dropGone();
    // A repaint may add or drop views: it runs over a copy.
    const std::vector<Repaint> current = repaints_;
    for (const Repaint& r : current) {
      if (r.alive.lock() && r.repaint) r.repaint(part);
    }
  }

 private:
  struct Repaint {
    std::weak_ptr<const void> alive;
    RepaintPart repaint;
  };
  void dropGone() const {
    std::erase_if(repaints_, [](const Repaint& r) { return r.alive.expired(); });
  }
  mutable std::vector<Repaint> repaints_;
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
  bool fixedLook() const override { return true; }

 private:
  QString tag_;
};

// "Uncalibrated" in the error colour, bottom-left.
class AnalogkeyNotCalibratedOverlay : public KeyOverlay {
 public:
  explicit AnalogkeyNotCalibratedOverlay(QString text) : text_(std::move(text)) {}
  void paint(QPainter& painter, const QRectF& cell, const KeyboardTheme& theme) const override;
  bool fixedLook() const override { return true; }

 private:
  QString text_;
};

}  // namespace quvo::app
