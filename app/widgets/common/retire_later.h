// Takes a widget out of its window at once and deletes it later: for content rebuilt from a
// signal of one of its own controls, which is still running when the rebuild starts.
#pragma once

#include <QWidget>

namespace quvo::app {

inline void retireLater(QWidget* widget) {
  if (!widget) return;
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

}  // namespace quvo::app
