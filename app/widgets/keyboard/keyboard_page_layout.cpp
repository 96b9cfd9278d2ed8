#include "widgets/keyboard/keyboard_page_layout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/keyboard/texts_of.h"

#include <algorithm>

namespace quvo::app {

KeyboardPageFrame::KeyboardPageFrame(QWidget* area, QWidget* panel, Keyboard* keyboard, bool narrow, int panelWidth,
                                     QWidget* parent)
    : QScrollArea(parent),
      area_(area),
      panel_(panel),
      keyboard_(keyboard),
      watched_(keyboard),
      narrow_(narrow),
      panelWidth_(panelWidth) {
  setObjectName(QStringLiteral("KeyboardPageFrame"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget();
  box_ = new QBoxLayout(QBoxLayout::TopToBottom, inner);
  box_->setContentsMargins(0, 0, 0, 0);
  box_->addWidget(area_);
  box_->addWidget(panel_);
  // What the column does not fill stays below it.
  box_->addStretch(1);
  setWidget(inner);
  if (keyboard_) keyboard_->installEventFilter(this);
  arrange();
}

void KeyboardPageFrame::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  arrange();
}

bool KeyboardPageFrame::eventFilter(QObject* watched, QEvent* event) {
  // The keyboard may be in the middle of its destruction (a page replaces it): it is compared as
  // the object it was, and looked at only for a move, which a widget going away never makes.
  if (event->type() == QEvent::Move && watched == watched_) arrange();
  return QScrollArea::eventFilter(watched, event);
}

void KeyboardPageFrame::arrange() {
  const int room = viewport()->width();
  const bool wide = !narrow_ && keyboard_ && room - panelWidth_ - box_->spacing() >= keyboard_->legibleWidth();
  if (wide != sideBySide_ || box_->direction() != (wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom)) {
    sideBySide_ = wide;
    box_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    box_->setStretchFactor(area_, wide ? 1 : 0);
    if (wide) {
      panel_->setFixedWidth(panelWidth_);
    } else {
      panel_->setMinimumWidth(0);
      panel_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // The stretch after the column: below the panel when stacked, nothing beside it when wide.
    box_->setStretch(2, wide ? 0 : 1);
    emit arranged(wide);
  }
  // As wide as the area, and no taller than the page shows below the keyboard's top: a plan
  // turned upright scales to the height instead, though never below the height at which its
  // labels read whole (the page scrolls the rest).
  if (keyboard_ && widget()) {
    const int top = std::max(0, keyboard_->mapTo(widget(), QPoint(0, 0)).y());
    const int limit = std::max({keyboard_->minimumSizeHint().height(), viewport()->height() - top,
                                keyboard_->legibleHeight()});
    if (keyboard_->maximumHeight() != limit) keyboard_->setMaximumHeight(limit);
  }
}

QWidget* keyboardPageLayout(QWidget* area, QWidget* panel, Keyboard* keyboard, bool narrow, int panelWidth) {
  return new KeyboardPageFrame(area, panel, keyboard, narrow, panelWidth);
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
