/*
 * Builds the small widgets that device pages share and swaps the content of a page's scroll area.
 * Each builder gives its widget a Qt parent, which owns it from then on. Replacing content moves
 * the keyboard focus out first and only then destroys the old widget.
 */
#include "widgets/device/device_page_parts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace quvo::app {

QWidget* optionRow(QWidget* parent, const QString& title, QWidget* control, const char* name) {
  auto* box = new QWidget(parent);
  box->setObjectName(QString(name) + "Row");
  box->setMinimumHeight(50);
  auto* line = new QHBoxLayout(box);
  auto* label = new QLabel(title, box);
  QFont big = label->font();
  big.setPointSize(16);
  label->setFont(big);
  label->setWordWrap(true);  // a long title wraps instead of widening the page
  line->addWidget(label, 1);
  // The row takes the control over, whatever parent it came with, so the control is destroyed
  // together with the row.
  control->setParent(box);
  control->setObjectName(name);
  control->setFixedWidth(200);
  line->addWidget(control);
  return box;
}

QWidget* progressIndicator(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName("progress");
  bar->setRange(0, 0);
  bar->setFixedWidth(120);
  return bar;
}

QLabel* readFailedNotice(const QString& text, QWidget* parent) {
  auto* notice = new QLabel(text, parent);
  notice->setObjectName("readFailed");
  notice->setAlignment(Qt::AlignCenter);
  notice->setWordWrap(true);
  return notice;
}

QScrollArea* pageScroll(QWidget* page) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  column->addWidget(scroll);
  return scroll;
}

void showContent(QScrollArea* scroll, QWidget* content) {
  // Must come before the delete, since Qt passes the focus of a dying widget on by itself. On the
  // first call there is no old content, and deleting the null pointer does nothing.
  if (QWidget* old = scroll->widget()) keepFocusOff(old, scroll->parentWidget());
  // takeWidget gives up the scroll area's ownership, so the old content has to be deleted here.
  delete scroll->takeWidget();
  scroll->setWidget(content);
}

void keepFocusOff(QWidget* control, QWidget* keeper) {
  QWidget* focus = QApplication::focusWidget();
  if (control == nullptr || keeper == nullptr || focus == nullptr) return;
  // isAncestorOf is false for the widget itself, hence the separate comparison.
  if (focus == control || control->isAncestorOf(focus)) keeper->setFocus(Qt::OtherFocusReason);
}

QLabel* boldTitle(const QString& text, QWidget* parent) {
  auto* title = new QLabel(text, parent);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  return title;
}

}  // namespace quvo::app
