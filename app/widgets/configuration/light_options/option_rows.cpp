/*
 * Provides the scroll area and spacing used by the option panels. The area either scrolls its rows
 * or reports their full height, depending on its bounded flag, and asks its layout to measure
 * again when the flag, the rows or their height change.
 */
#include "widgets/configuration/light_options/option_rows.h"

#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quvo::app {

OptionScroll::OptionScroll(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
}

// Resets the offset when unbounding, since without a scroll bar rows scrolled out at the top would
// be hard to bring back.
void OptionScroll::setHeightBounded(bool bounded) {
  if (bounded == bounded_) return;
  bounded_ = bounded;
  setVerticalScrollBarPolicy(bounded ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  if (!bounded) verticalScrollBar()->setValue(0);
  updateGeometry();
}

// takeWidget() hands the old rows over undeleted, so the caller must dispose of them; setWidget()
// alone would delete them at once.
void OptionScroll::setRows(QWidget* rows) {
  if (QWidget* old = takeWidget()) old->removeEventFilter(this);
  setWidget(rows);
  rows->installEventFilter(this);
  updateGeometry();
}

// QScrollArea caps its own hint, which would cut off a long column, so the rows' height replaces
// it when unbounded.
QSize OptionScroll::sizeHint() const {
  QSize size = QScrollArea::sizeHint();
  if (!bounded_ && widget()) size.setHeight(widget()->sizeHint().height());
  return size;
}

QSize OptionScroll::minimumSizeHint() const {
  QSize size = QScrollArea::minimumSizeHint();
  if (!bounded_ && widget()) size.setHeight(widget()->minimumSizeHint().height());
  return size;
}

bool OptionScroll::eventFilter(QObject* watched, QEvent* event) {
  // Rows added, removed or grown: an unbounded area takes their new height.
  if (watched == widget() && event->type() == QEvent::LayoutRequest && !bounded_) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

OptionScroll* addOptionScroll(QWidget* panel) {
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new OptionScroll(panel);
  v->addWidget(scroll);
  return scroll;
}

// The row becomes a child of the returned box and is deleted with it.
QWidget* addPadding(QWidget* row) {
  auto* box = new QWidget();
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(24, 8, 24, 0);
  l->addWidget(row);
  return box;
}

}  // namespace quvo::app
