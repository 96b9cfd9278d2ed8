/*
 * Shows the actions of an advanced key binding as drop targets, and holds the layout and palette
 * that an editor puts around them. A drop or a click on a target is put off by one event loop
 * turn, then drop or tap changes the action, draws every target anew and tells the owner.
 * EditorRow sets its items side by side or stacked, by the width it gets, and addEditorPalette
 * adds the key palette to such a row.
 */
#include "widgets/configuration/advanced_key/action_targets.h"

#include <algorithm>

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/common/retire_later.h"
#include "widgets/configuration/advanced_key/fitted_key_name.h"
#include "widgets/configuration/advanced_key/advanced_key_editors_model.h"

namespace quvo::app {

// Nothing is shown until draw is called. `dragging` is shared with the drag targets made there,
// and `place` gives the rectangle of each target by its index.
ActionTargets::ActionTargets(QWidget* parent, StateData<bool>& dragging, AdvancedKeyBinding binding, std::size_t count,
                             std::function<QRect(std::size_t)> place, std::function<void()> changed)
    : QObject(parent),
      parent_(parent),
      dragging_(dragging),
      binding_(std::move(binding)),
      count_(count),
      place_(std::move(place)),
      changed_(std::move(changed)) {}

std::vector<KeyData> ActionTargets::actions() const { return binding_.keyDatas().value_or(std::vector<KeyData>{}); }

// Replaces all targets. The index in targets_ is the index of the action, which eventFilter relies
// on. With a count of 4 and only 2 actions, targets 2 and 3 are still made, without a tile.
void ActionTargets::draw() {
  for (KeyDragTarget* target : targets_) retireLater(target);
  targets_.clear();
  const std::vector<KeyData> all = actions();
  for (std::size_t i = 0; i < count_; ++i) {
    const KeyLayoutPtr tile = i < all.size() ? ActionSlots::tileOf(all[i]) : nullptr;
    // The drop is taken after the drag has ended: the target is rebuilt by it.
    auto* target = new KeyDragTarget(dragging_, tile, [this, i](const KeyLayoutPtr& cell) {
      if (cell) QTimer::singleShot(0, this, [this, i, cell] { drop(i, *cell); });
    }, parent_);
    target->setGeometry(place_(i));
    if (tile) showFittedKeyName(target, tile->label);
    target->installEventFilter(this);
    target->show();
    targets_.push_back(target);
  }
}

bool ActionTargets::eventFilter(QObject* watched, QEvent* event) {
  // A release on a target counts as a tap on its action. The tap runs later because it redraws,
  // and that retires the very target whose event is being filtered.
  if (event->type() == QEvent::MouseButtonRelease) {
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (targets_[i] != watched) continue;
      QTimer::singleShot(0, this, [this, i] { tap(i); });
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void ActionTargets::drop(std::size_t action, const KeyLayout& tile) {
  const std::vector<KeyData> all = actions();
  // The actions are read again when the delayed call runs, so the index is checked against the
  // present list; a target past its end takes no drop.
  if (action >= all.size()) return;
  KeyLayout::keyLayout2DevKeyData(tile, all[action]);
  draw();
  if (changed_) changed_();
}

void ActionTargets::tap(std::size_t action) {
  const std::vector<KeyData> all = actions();
  if (action >= all.size()) return;
  // Emptying an action keeps its place in the row: draw makes the target again before the owner is
  // told.
  ActionSlots::clear(all[action]);
  draw();
  if (changed_) changed_();
}

EditorRow::EditorRow(QWidget* parent) : QBoxLayout(QBoxLayout::LeftToRight, parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(16);
}

// The width needed to show all items side by side, with hidden ones left out. Items 300 and 320
// wide at spacing 16 need 636; with none shown the result is 0, not a negative spacing.
int EditorRow::besideWidth() const {
  int width = 0, shown = 0;
  for (int i = 0; i < count(); ++i) {
    QLayoutItem* item = itemAt(i);
    if (item->isEmpty()) continue;
    width += item->minimumSize().width();
    ++shown;
  }
  return width + std::max(0, shown - 1) * spacing();
}

// As narrow as the widest item, and as low as the tallest: the height the width makes it is the
// height for width's business (a least height of the items stacked would stretch the page under
// an editor whose items stand side by side).
QSize EditorRow::minimumSize() const {
  int width = 0, height = 0;
  for (int i = 0; i < count(); ++i) {
    QLayoutItem* item = itemAt(i);
    if (item->isEmpty()) continue;
    width = std::max(width, item->minimumSize().width());
    height = std::max(height, item->minimumSize().height());
  }
  return QSize(width, height);
}

int EditorRow::heightForWidth(int width) const {
  int tallest = 0, stacked = 0, shown = 0;
  for (int i = 0; i < count(); ++i) {
    QLayoutItem* item = itemAt(i);
    if (item->isEmpty()) continue;
    const int h = item->minimumSize().height();
    tallest = std::max(tallest, h);
    stacked += h;
    ++shown;
  }
  // For items 200 and 410 high that need 636 side by side, a width of 636 gives 410, and 635 gives
  // 200 + 410 + 16 = 626.
  return width >= besideWidth() ? tallest : stacked + std::max(0, shown - 1) * spacing();
}

void EditorRow::setGeometry(const QRect& rect) {
  // Uses the same limit as heightForWidth, so the height asked for fits the arrangement chosen.
  // The direction is set before the base class places the items by it.
  const Direction wanted = rect.width() >= besideWidth() ? LeftToRight : TopToBottom;
  if (direction() != wanted) setDirection(wanted);
  QBoxLayout::setGeometry(rect);
}

KeyOptionsWithButton* addEditorPalette(QWidget* editor, QBoxLayout* row, StateData<bool>& dragging,
                                       std::function<void()> onDone, std::function<void()> onDelete,
                                       std::function<void(const KeyLayout&)> onTap, std::optional<QuvoDevice> device) {
  auto* holder = new QWidget(editor);
  // The palette takes its width when it is made: what the page's panel row leaves beside the
  // 300-wide panel (the window's width only before the page is laid out).
  QWidget* window = editor->window();
  QWidget* panels = editor->parentWidget();
  const int offered = panels && panels->width() > 0 && panels->isVisible() ? panels->width() - 300 - 16
                      : (window && window != editor ? window->width() : 1000) - 300 - 16 - 32;
  // The holder is sized before the palette is made inside it. A visible panel row 1100 wide offers
  // 784; before layout, a window 1000 wide offers 652. The width never goes below 320.
  holder->resize(std::max(320, offered), 410);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  row->addWidget(holder, 1);
  auto* palette = new KeyOptionsWithButton(
      dragging, std::move(onDone), std::move(onDelete),
      [onTap = std::move(onTap)](const KeyLayoutPtr& tile) {
        // The palette may report no tile, and such a tap is dropped, so onTap can take a
        // reference.
        if (tile && onTap) onTap(*tile);
      },
      std::move(device), holder);
  holderLayout->addWidget(palette);
  return palette;
}

}  // namespace quvo::app
