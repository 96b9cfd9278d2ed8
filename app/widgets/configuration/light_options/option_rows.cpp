#include "widgets/configuration/light_options/option_rows.h"

#include <QVBoxLayout>

namespace quvo::app {

QScrollArea* addOptionScroll(QWidget* panel) {
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(panel);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  v->addWidget(scroll);
  return scroll;
}

QWidget* addPadding(QWidget* row) {
  auto* box = new QWidget();
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(24, 8, 24, 0);
  l->addWidget(row);
  return box;
}

}  // namespace quvo::app
