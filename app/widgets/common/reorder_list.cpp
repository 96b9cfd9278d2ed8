/*
 * Passes the user's row drags to the owner through the callback given at construction. The model's
 * own move is followed one event loop turn later by drop, which filters it; the owner may then
 * call setRows.
 */
#include "widgets/common/reorder_list.h"

#include <QAbstractItemModel>
#include <QTimer>

namespace quvo::app {

ReorderList::ReorderList(std::function<void(int, int)> onMoved, QWidget* parent)
    : QListWidget(parent), onMoved_(std::move(onMoved)) {
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::MoveAction);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSpacing(2);
  connect(model(), &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
            // The rows are set anew by the owner, outside the model's own move.
            QTimer::singleShot(0, this, [this, start, row] { drop(start, row); });
          });
}

void ReorderList::setRows(const std::vector<QWidget*>& rows) {
  clear();
  for (QWidget* w : rows) {
    auto* item = new QListWidgetItem(this);
    item->setSizeHint(w->sizeHint());
    setItemWidget(item, w);
  }
}

QWidget* ReorderList::row(int index) const { return itemWidget(item(index)); }

void ReorderList::drop(int from, int to) {
  // `to` may equal count(), a drop after the last row. A drop of row 2 before 3 lands on 2 again,
  // so it is not reported.
  if (from < 0 || from >= count() || to < 0 || to > count() || moveTarget(from, to) == from) return;
  if (onMoved_) onMoved_(from, to);
}

}  // namespace quvo::app
