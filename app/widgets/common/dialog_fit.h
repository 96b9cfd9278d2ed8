// Dialogs sized to their content and kept inside the main window.
#pragma once

#include <QSize>

class QWidget;

namespace quvo::app {

// The room a dialog may take: the main window's size less a margin on each side (the screen's
// available area when there is no main window).
QSize dialogRoom(QWidget* context = nullptr);
// Sizes `dialog` to `content` (its own size hint when empty), at most `dialogRoom`, and centres it
// on the main window.
void fitDialogToWindow(QWidget* dialog, QSize content = {});
// Keeps `dialog` inside `dialogRoom` whenever it is shown.
void keepDialogInWindow(QWidget* dialog);

}  // namespace quvo::app
