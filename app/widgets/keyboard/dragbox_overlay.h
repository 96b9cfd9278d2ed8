// DragboxOverlay: lies over a keyboard view, draws the selection rectangle the user drags across
// the keys without taking the clicks from them, and carries the rotate (and flip) buttons. It
// watches the pointer through an event filter on the surfaces it is given and never consumes.
#pragma once

#include <QPointF>
#include <QToolButton>
#include <QWidget>

#include <functional>

#include "widgets/keyboard/keyboard.h"

namespace quvo::app {

class DragboxOverlay : public QWidget {
  Q_OBJECT

 public:
  // `onDragEnd` gets the start and end of a finished drag in the overlay's coordinates.
  DragboxOverlay(QWidget* child, std::function<void(QPointF, QPointF)> onDragEnd, std::function<void()> onRotate,
                 std::function<void()> onFlip = {}, QWidget* parent = nullptr);

  // Watches the pointer on `surface` (the child is watched from the start).
  void watch(QWidget* surface);
  QWidget* child() const { return child_; }
  QToolButton* rotateButton() const { return rotate_; }
  QToolButton* flipButton() const { return flip_; }
  // How far down from the top the buttons reach: a child keeps what it must not hide below that.
  int buttonsHeight() const;

  // The rectangle being dragged (both points zero while idle).
  StateData<DragBox> rectangle{DragBox{}};
  // The drawn rectangle, normalised (empty while nothing is drawn).
  QRect drawnRect() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* child_;
  QWidget* rectView_;
  QWidget* buttons_ = nullptr;
  QToolButton* rotate_;
  QToolButton* flip_ = nullptr;
  std::function<void(QPointF, QPointF)> onDragEnd_;
  bool dragging_ = false;
  bool moved_ = false;  // the press went a drag's start distance
  StateListenerPtr<DragBox> listener_;
};

}  // namespace quvo::app
