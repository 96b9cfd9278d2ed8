// The arrangement shared by the keyboard pages (keys, lighting): the keyboard area and the options
// panel side by side, or stacked in one scrolling column while the window is narrow; and the drag
// box over a keyboard view that selects the keys inside it.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "widgets/keyboard/dragbox_overlay.h"
#include "widgets/keyboard/keyboard.h"

namespace quvo::app {

// Narrow: a scrolling column of `area` (at least 320 px high) above `panel`; wide: `area` taking
// the free width beside `panel`, `panelWidth` wide.
QWidget* keyboardPageLayout(QWidget* area, QWidget* panel, bool narrow, int panelWidth = 300);

// The centred "Loading..." of a keyboard page whose cells are not read yet.
QLabel* loadingText(const QObject* context);

// An overlay around `child` whose finished drags go, in global coordinates, to the keyboard's drag
// box; it watches the keyboard's viewport.
DragboxOverlay* keyboardDragbox(QWidget* child, const QPointer<Keyboard>& keyboard, std::function<void()> onRotate,
                                std::function<void()> onFlip = {});

}  // namespace quvo::app
