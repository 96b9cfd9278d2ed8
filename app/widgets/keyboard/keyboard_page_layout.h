// The arrangement shared by the keyboard pages (keys, lighting): the keyboard area and the options
// panel side by side while the keyboard beside the panel still gets the width its keys need, else
// stacked in one scrolling column; and the drag box over a keyboard view that selects the keys
// inside it.
#pragma once

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>

#include "widgets/keyboard/dragbox_overlay.h"
#include "widgets/keyboard/keyboard.h"

namespace quvo::app {

// A scrolling page of the keyboard area and the panel. Side by side (the area taking the free
// width, the panel `panelWidth` wide) when the window is not narrow and the free width holds the
// keyboard's legible width; else the area above the panel, both the full width. Either way the
// keyboard is as wide as the area and no taller than the page shows.
class KeyboardPageFrame : public QScrollArea {
  Q_OBJECT

 public:
  KeyboardPageFrame(QWidget* area, QWidget* panel, Keyboard* keyboard, bool narrow, int panelWidth,
                    QWidget* parent = nullptr);
  bool sideBySide() const { return sideBySide_; }

 signals:
  // The panel went beside the keyboard (its height then bounded by the page) or below it.
  void arranged(bool sideBySide);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void arrange();

  QWidget* area_;
  QWidget* panel_;
  QPointer<Keyboard> keyboard_;
  // The same object, for comparing what the filter sees without taking it for a Keyboard.
  QPointer<QObject> watched_;
  QBoxLayout* box_;
  bool narrow_;
  int panelWidth_;
  bool sideBySide_ = false;
};

QWidget* keyboardPageLayout(QWidget* area, QWidget* panel, Keyboard* keyboard, bool narrow, int panelWidth = 300);

// The centred "Loading..." of a keyboard page whose cells are not read yet.
QLabel* loadingText(const QObject* context);

// An overlay around `child` whose finished drags go, in global coordinates, to the keyboard's drag
// box; it watches the keyboard's viewport.
DragboxOverlay* keyboardDragbox(QWidget* child, const QPointer<Keyboard>& keyboard, std::function<void()> onRotate,
                                std::function<void()> onFlip = {});

}  // namespace quvo::app
