// Marks drawn on a key cell: the advanced-key tag and the not-calibrated mark, and what every mark
// tells the cell's drawing about the room it takes.
#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace quvo::app {

struct KeyboardTheme;
struct KeyCapColors;

// Where a mark sits in its cell. A cover mark is drawn over the whole cell (a travel bar, a drop
// border, an icon that stands in for the label) and takes no room from the label; the others take
// a rectangle of their own that the label keeps clear of: beside it, or the label moves.
enum class MarkPlace { cover, topRight, bottomLeft, centre };

class KeyOverlay {
 public:
  virtual ~KeyOverlay() = default;
  // Draws the mark inside `rect` (item coordinates): the whole cell for a cover mark, else the
  // mark's own rectangle of markSize. `cap` holds the colours the cell is drawn with. Leaves the
  // painter's state as it found it (a view draws the next mark with the same painter).
  virtual void paint(QPainter& painter, const QRectF& rect, const KeyboardTheme& theme,
                     const KeyCapColors& cap) const = 0;
  virtual MarkPlace place() const { return MarkPlace::cover; }
  // The size of the mark's rectangle in a cell of `cell` pixels whose label may use `room`
  // (marks that are not cover marks).
  virtual QSizeF markSize(QSizeF cell, QSizeF room) const {
    (void)cell;
    (void)room;
    return {};
  }
  // Whether the mark looks the same for as long as it lives: a view then draws it once and keeps
  // the picture (a live mark beside it repaints often, and would have this one drawn anew each time).
  virtual bool fixedLook() const { return false; }
  // The text the mark shows in a rectangle of `box` (as cut to it); empty for a mark without text.
  virtual QString shownText(QSizeF box) const {
    (void)box;
    return {};
  }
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

// The font of the marks: "Visby CF" when installed, else the bold default family; 12 pixels.
QFont overlayFont();

// A line of text as a mark draws it in a cell: the mark font at 12 pixels, smaller in a small
// cell (down to 7) and narrower before smaller, and elided to the room the label has only when
// even the narrowest face at 7 is too wide.
struct MarkText {
  QFont font;
  QString text;  // as drawn
  QSizeF size;
};
MarkText fitMarkText(const QString& text, QSizeF cell, QSizeF room);

// A mark of one line of text in a corner of the cell, in the ink of the label or in the error colour.
class TextMark : public KeyOverlay {
 public:
  TextMark(QString text, MarkPlace place, bool error) : text_(std::move(text)), place_(place), error_(error) {}
  const QString& text() const { return text_; }
  void paint(QPainter& painter, const QRectF& rect, const KeyboardTheme& theme, const KeyCapColors& cap) const override;
  MarkPlace place() const override { return place_; }
  QSizeF markSize(QSizeF cell, QSizeF room) const override;
  bool fixedLook() const override { return true; }
  QString shownText(QSizeF box) const override;

 private:
  MarkText shownIn(QSizeF box) const;

  QString text_;
  MarkPlace place_;
  bool error_;
};

// The tag of an advanced key in the cell's top-right corner.
class AdvKeyOverlay : public TextMark {
 public:
  explicit AdvKeyOverlay(QString tag) : TextMark(std::move(tag), MarkPlace::topRight, false) {}
  const QString& tag() const { return text(); }
};

// "Uncalibrated" in the error colour, bottom-left.
class AnalogkeyNotCalibratedOverlay : public TextMark {
 public:
  explicit AnalogkeyNotCalibratedOverlay(QString text) : TextMark(std::move(text), MarkPlace::bottomLeft, true) {}
};

}  // namespace quvo::app
