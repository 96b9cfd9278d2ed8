// A vertical list of row widgets that the user reorders by dragging. The list reports each drop as
// (old, new), new counting positions before the row was taken out; the owner moves its data
// (ReorderList::moveTarget gives the position the row lands on) and sets the rows again.
#pragma once

#include <QListWidget>

#include <functional>
#include <vector>

namespace quvo::app {

class ReorderList : public QListWidget {
  Q_OBJECT

 public:
  explicit ReorderList(std::function<void(int from, int to)> onMoved, QWidget* parent = nullptr);

  // Replaces every row; the list owns the widgets.
  void setRows(const std::vector<QWidget*>& rows);
  QWidget* row(int index) const;
  // The landing position of a row dragged from `from` to before `to`.
  static int moveTarget(int from, int to) { return from < to ? to - 1 : to; }
  // Moves element `from` of `items` as a drop at `to` does; answers the landing position.
  template <class T>
  static int move(std::vector<T>& items, int from, int to) {
    const int target = moveTarget(from, to);
    T item = std::move(items[std::size_t(from)]);
    items.erase(items.begin() + from);
    items.insert(items.begin() + target, std::move(item));
    return target;
  }
  // A drop as the user's drag makes it (tests and keyboard moves).
  void drop(int from, int to);

 private:
  std::function<void(int, int)> onMoved_;
};

}  // namespace quvo::app
