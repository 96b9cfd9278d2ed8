#include "widgets/keyboard/keyboard_page_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

QWidget* keyboardPageLayout(QWidget* area, QWidget* panel, bool narrow, int panelWidth) {
  auto* root = new QWidget();
  if (narrow) {
    auto* scroll = new QScrollArea(root);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    area->setMinimumHeight(320);
    column->addWidget(area);
    column->addWidget(panel);
    scroll->setWidget(inner);
    auto* l = new QVBoxLayout(root);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(scroll);
  } else {
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(area, 1);
    panel->setFixedWidth(panelWidth);
    row->addWidget(panel);
  }
  return root;
}

QLabel* loadingText(const QObject* context) {
  auto* loading = new QLabel(textsOf(context).loading());
  loading->setAlignment(Qt::AlignCenter);
  return loading;
}

DragboxOverlay* keyboardDragbox(QWidget* child, const QPointer<Keyboard>& keyboard, std::function<void()> onRotate,
                                std::function<void()> onFlip) {
  auto overlay = std::make_shared<QPointer<DragboxOverlay>>();
  auto* made = new DragboxOverlay(
      child,
      [keyboard, overlay](QPointF start, QPointF end) {
        if (!keyboard || !*overlay) return;
        keyboard->dragBox.set(DragBox{(*overlay)->mapToGlobal(start), (*overlay)->mapToGlobal(end)});
      },
      std::move(onRotate), std::move(onFlip));
  *overlay = made;
  if (keyboard) made->watch(keyboard->viewport());
  return made;
}

}  // namespace quvo::app
