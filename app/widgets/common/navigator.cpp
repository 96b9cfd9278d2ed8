/*
 * Keeps pages in a QStackedWidget whose last index is the visible top, with closed-callbacks
 * stored by page pointer.
 */
#include "widgets/common/navigator.h"

namespace quvo::app {

namespace {
QPointer<Navigator>& newest() {
  static QPointer<Navigator> navigator;
  return navigator;
}
}  // namespace

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
  setObjectName("Navigator");
  newest() = this;
}

// Inserted below pages already pushed, which stay visible.
void Navigator::setStartPage(QWidget* page) {
  insertWidget(0, page);
  setCurrentIndex(count() - 1);
}

Navigator::~Navigator() = default;

void Navigator::push(QWidget* page, std::function<void()> onClosed) {
  if (onClosed) onClosed_[page] = std::move(onClosed);
  addWidget(page);
  setCurrentWidget(page);
}

void Navigator::pop() {
  if (!canPop()) return;
  QWidget* page = widget(count() - 1);
  removeWidget(page);
  setCurrentIndex(count() - 1);
  page->hide();
  page->deleteLater();
  auto found = onClosed_.find(page);
  if (found == onClosed_.end()) return;
  // Moved out and erased before the call, so the callback may itself push or pop.
  auto closed = std::move(found->second);
  onClosed_.erase(found);
  closed();
}

Navigator* Navigator::of(const QWidget* context) {
  for (const QWidget* w = context; w != nullptr; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) return navigator;
  }
  // Null once the navigator made last is destroyed.
  return newest().data();
}

}  // namespace quvo::app
