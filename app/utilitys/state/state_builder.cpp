/*
 * Replaces a widget's child from the event loop: markNeedsBuild() posts one event, event()
 * receives it and rebuild() swaps the child. The dirty flag joins the marks made in between.
 */
#include "utilitys/state/state_builder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace quvo::app {

namespace {
const QEvent::Type kRebuildEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

StateBuilderBase::StateBuilderBase(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
}

void StateBuilderBase::markNeedsBuild() {
  if (dirty_) return;
  dirty_ = true;
  // Posted events die with their receiver: a builder destroyed meanwhile never rebuilds.
  QCoreApplication::postEvent(this, new QEvent(kRebuildEvent));
}

bool StateBuilderBase::event(QEvent* event) {
  if (event->type() == kRebuildEvent) {
    // A direct rebuild() may have cleared the flag after the event was posted; the event then does
    // nothing.
    if (dirty_) rebuild();
    return true;
  }
  return QWidget::event(event);
}

void StateBuilderBase::rebuild() {
  // Cleared before build(), so a mark made while building schedules another rebuild.
  dirty_ = false;
  QWidget* next = build();
  if (child_ != nullptr) {
    layout_->removeWidget(child_);
    delete child_;
  }
  child_ = next;
  if (child_ != nullptr) {
    child_->setParent(this);
    layout_->addWidget(child_);
    child_->show();
  }
  ++builds_;
}

}  // namespace quvo::app
