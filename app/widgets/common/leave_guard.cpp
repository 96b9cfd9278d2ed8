/*
 * Searches a widget tree for leave guards by dynamic_cast, asking the root first and stopping at
 * the first refusal.
 */
#include "widgets/common/leave_guard.h"

#include <QWidget>

namespace quvo::app {

bool mayLeave(QWidget* root) {
  if (root == nullptr) return true;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    if (auto* guard = dynamic_cast<LeaveGuard*>(widget); guard != nullptr && !guard->mayLeave()) return false;
  }
  return true;
}

}  // namespace quvo::app
