/*
 * Places child items by their size hints, either in wrapping rows or as a pair pushed apart. Both
 * layouts own the items handed to them and keep no computed positions, so each pass works from the
 * current hints. Measuring and placing share one decision, `arrange` in the first layout and
 * `oneRow` in the second, so that the height reported for a width follows the same wrapping as the
 * placement.
 */
#include "widgets/common/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace quvo::app {

FlowLayout::FlowLayout(QWidget* parent, int spacingX, int spacingY)
    : QLayout(parent), spacingX_(spacingX), spacingY_(spacingY) {
  setContentsMargins(0, 0, 0, 0);
}

// `takeAt` shortens the list before the item is deleted, so the loop ends at null. Deleting a
// widget's layout item leaves the widget itself to its parent.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  // The widest single item sets the minimum width, since each can have a row to itself.
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// With `place` false it only measures. Three 40x20 items in width 100 with spacings 4 and 5 start
// at x 0, 44 and, as 88 + 40 exceeds 100, at 0 again with y 25; the height returned is 45.
int FlowLayout::arrange(const QRect& rect, bool place) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x(), y = area.y(), rowHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->widget() && item->widget()->isHidden()) continue;
    const QSize hint = item->sizeHint();
    // `right()` is the last pixel inside, hence the + 1. An item wider than the area stays on a
    // row that is still empty, which avoids a blank row above it.
    if (x + hint.width() > area.right() + 1 && rowHeight > 0) {
      x = area.x();
      y += rowHeight + spacingY_;
      rowHeight = 0;
    }
    if (place) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + spacingX_;
    rowHeight = std::max(rowHeight, hint.height());
  }
  return y + rowHeight - rect.y() + contentsMargins().bottom();
}

// ---- ApartRowLayout -------------------------------------------------------------------------------

ApartRowLayout::ApartRowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

ApartRowLayout::~ApartRowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void ApartRowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* ApartRowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// `width` includes the margins. Hints of 60 and 30 with gap 8 need 98, so 98 fits and 97 stacks.
bool ApartRowLayout::oneRow(int width) const {
  const QMargins m = contentsMargins();
  int needed = m.left() + m.right();
  for (int i = 0; i < std::min<qsizetype>(2, items_.size()); ++i) needed += items_[i]->sizeHint().width();
  if (items_.size() > 1) needed += gap_;
  return needed <= width;
}

int ApartRowLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const int first = items_.isEmpty() ? 0 : items_[0]->sizeHint().height();
  const int second = items_.size() < 2 ? 0 : items_[1]->sizeHint().height();
  const int rows = oneRow(width) ? std::max(first, second) : first + gap_ + second;
  return rows + m.top() + m.bottom();
}

QSize ApartRowLayout::minimumSize() const {
  QSize size;
  for (int i = 0; i < std::min<qsizetype>(2, items_.size()); ++i) size = size.expandedTo(items_[i]->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize ApartRowLayout::sizeHint() const {
  QSize size;
  for (int i = 0; i < std::min<qsizetype>(2, items_.size()); ++i) {
    const QSize hint = items_[i]->sizeHint();
    size = QSize(size.width() + hint.width() + (i > 0 ? gap_ : 0), std::max(size.height(), hint.height()));
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void ApartRowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect area = rect.marginsRemoved(contentsMargins());
  if (items_.isEmpty()) return;
  // The minimum is applied last and wins: hint 120 and minimum 80 give 100 in an area of 100, but
  // 80 in one of 60.
  const QSize first = items_[0]->sizeHint().boundedTo(area.size()).expandedTo(items_[0]->minimumSize());
  if (items_.size() < 2) {
    items_[0]->setGeometry(QRect(area.topLeft(), first));
    return;
  }
  const QSize second = items_[1]->sizeHint().boundedTo(area.size()).expandedTo(items_[1]->minimumSize());
  // Takes the full width, margins included, as `heightForWidth` does.
  if (oneRow(rect.width())) {
    const int high = std::max(first.height(), second.height());
    items_[0]->setGeometry(QRect(QPoint(area.x(), area.y() + (high - first.height()) / 2), first));
    items_[1]->setGeometry(
        QRect(QPoint(area.right() + 1 - second.width(), area.y() + (high - second.height()) / 2), second));
  } else {
    items_[0]->setGeometry(QRect(area.topLeft(), first));
    items_[1]->setGeometry(QRect(QPoint(area.right() + 1 - second.width(), area.y() + first.height() + gap_), second));
  }
}

}  // namespace quvo::app
