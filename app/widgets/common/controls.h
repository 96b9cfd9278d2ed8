// Shared controls of the configuration pages: single- and multi-choice drop-downs over (value,
// label) items, a framed panel with a positioned header, and a view that grows under the pointer.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPropertyAnimation;
class QToolButton;

namespace quvo::app {

// A drop-down whose caption always shows, whatever it holds: small text over the field's top left
// edge (8 in from the left, across the outline) on the colour behind the field, like the floating
// label of an outlined field. The caption is also the box's accessible name and tooltip. A box
// made without a caption shows its outline whole.
class CaptionedComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit CaptionedComboBox(const QString& caption, QWidget* parent = nullptr);

  QLabel* captionLabel() const { return caption_; }
  // Where the field's outline is drawn: below the upper half of the caption.
  QRect frameRect() const;
  // Where the chosen item's text is drawn: the field under the caption.
  QRect textRect() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The most the list opens to, 500 unless set (0: as high as its items); a style that shows
  // every item at once would otherwise pass any limit of visible items by.
  void setMaxPopupHeight(int pixels) { maxPopupHeight_ = pixels; }
  void showPopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Only a drop-down the user went to takes the wheel: elsewhere the wheel scrolls the page.
  void wheelEvent(QWheelEvent* event) override;

 private:
  // Half the caption's height: what the caption stands above the outline.
  int band() const;
  QSize withCaption(QSize field) const;
  void placeCaption();

  QLabel* caption_;
  int maxPopupHeight_ = 500;
};

// Gives `field` (a line edit placed in its parent by a layout) the caption of an outlined field,
// drawn as the drop-downs draw theirs: small text over the field's top side, 8 in from its left,
// on the colour behind the field, so that its middle lies on the outline; the field's text stays
// below it. The field's parent leaves `floatingCaptionBand` free above the field. The caption is
// also the field's accessible name.
QLabel* captionOutlinedField(QLineEdit* field, const QString& caption);
// Half a floating caption's height: what it stands above the outline.
int floatingCaptionBand(const QLabel* caption);

// A drop-down of (value, label) items that reports the picked value. Equal labels are made
// distinct by trailing blanks; a `selected` value that matches no item shows no choice.
template <class T>
class DropDownSingleSelection : public CaptionedComboBox {
 public:
  using Items = std::vector<std::pair<T, QString>>;

  DropDownSingleSelection(QString label, std::optional<T> selected, std::function<void(const T&)> onSelected,
                          Items items, QWidget* parent = nullptr)
      : CaptionedComboBox(label, parent), label_(std::move(label)), selected_(std::move(selected)),
        items_(distinctLabels(std::move(items))) {
    setObjectName("DropDownSingleSelection");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMaxVisibleItems(500 / std::max(1, fontMetrics().height() + 8));
    setMaxPopupHeight(500);
    int current = -1;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      addItem(items_[i].second);
      if (selected_ && items_[i].first == *selected_ && current < 0) current = static_cast<int>(i);
    }
    setCurrentIndex(current);
    connect(this, &QComboBox::activated, this, [this, onSelected = std::move(onSelected)](int index) {
      if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return;
      if (onSelected) onSelected(items_[static_cast<std::size_t>(index)].first);
    });
  }

  // Each item from the second on whose label equals an earlier item's gets one blank appended.
  static Items distinctLabels(Items items) {
    for (std::size_t i = 1; i < items.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (items[j].second == items[i].second) {
          items[i].second += ' ';
          break;
        }
      }
    }
    return items;
  }

  const Items& items() const { return items_; }
  QString label() const { return label_; }
  // The labels as shown, in item order.
  QStringList labels() const {
    QStringList out;
    for (const auto& item : items_) out << item.second;
    return out;
  }
  // The value of the item shown now; none when no item is chosen.
  std::optional<T> current() const {
    const int index = currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return std::nullopt;
    return items_[static_cast<std::size_t>(index)].first;
  }
  // Chooses the first item of `value` as the user would (a value of no item does nothing).
  void choose(const T& value) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].first == value) {
        setCurrentIndex(static_cast<int>(i));
        emit activated(static_cast<int>(i));
        return;
      }
    }
  }

  // "<label>: <label of the selected item>", or "Unknown" when none matches.
  QString toString() const {
    for (const auto& [value, text] : items_) {
      if (selected_ && value == *selected_) return label_ + ": " + text;
    }
    return label_ + ": Unknown";
  }

 private:
  QString label_;
  std::optional<T> selected_;
  Items items_;
};

// A multi-choice drop-down of int values. The chosen values keep the order in which they were
// chosen: the initial ones in item order, each added one at the end.
class DropdownMultiSelection : public QWidget {
  Q_OBJECT

 public:
  using Items = std::vector<std::pair<int, QString>>;
  DropdownMultiSelection(QString label, Items items, std::vector<int> selected,
                         std::function<void(const std::vector<int>&)> onChanged, QWidget* parent = nullptr);

  const std::vector<int>& chosen() const { return chosen_; }
  // Adds or removes `value`, as a click on its entry does.
  void toggle(int value);
  // "<label>: (v, l)+(v, l)".
  QString toString() const;
  QMenu* menu() const { return menu_; }
  QLabel* captionLabel() const { return caption_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Half the caption's height: what it stands above the button.
  int captionBand() const;
  void refreshSummary();
  QString labelOf(int value) const;

  QString label_;
  Items items_;
  std::vector<int> chosen_;
  std::function<void(const std::vector<int>&)> onChanged_;
  QLabel* caption_ = nullptr;
  QToolButton* button_ = nullptr;
  QMenu* menu_ = nullptr;
  std::vector<QAction*> actions_;  // one per item
};

// A panel of the configuration pages: the surface-container background, children stacked.
class WidgetContainer : public QFrame {
  Q_OBJECT

 public:
  WidgetContainer(const std::vector<QWidget*>& children, std::optional<int> width, int height,
                  QWidget* parent = nullptr);
  // A bold title (16) at `offset` in the container, with an information mark showing `tooltip`.
  static QWidget* buildHeader(QWidget* container, QPoint offset, const QString& title,
                              const std::optional<QString>& tooltip = std::nullopt);
};

// Gives `label` (a label of a fixed size) the largest pixel size from `largest` down to `smallest`
// at which its text fits its contents: on its one line, or, when it wraps, each word on a line and
// all lines in its height.
void shrinkToFit(QLabel* label, int largest, int smallest);

// Shows its child scaled by 1.1 about its centre while the pointer is over it (100 ms).
class HoverReact : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double scale READ scale WRITE setScale)

 public:
  static constexpr double kHoverScale = 1.1;
  static constexpr int kAnimationMs = 100;
  HoverReact(QWidget* child, std::function<void()> onEnter, std::function<void()> onExit, QWidget* parent = nullptr);

  bool hovered() const { return hovered_; }
  double scale() const { return scale_; }
  void setScale(double scale);
  QPropertyAnimation* animation() const { return animation_; }
  QSize sizeHint() const override;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void animateTo(double scale);
  void place();

  QWidget* child_;
  QSize restSize_;  // the child's fixed size, if it had one
  std::function<void()> onEnter_, onExit_;
  bool hovered_ = false;
  double scale_ = 1.0;
  QPropertyAnimation* animation_;
};

}  // namespace quvo::app
