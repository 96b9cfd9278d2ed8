// Pieces shared by the device pages and their dialogs: an option row (16-point title on the left,
// the control, 200 wide, on the right), the progress indicator shown until the page's record is
// read, the page's scroll area and a dialog title.
#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QWidget>

namespace quvo::app {

// The row is named "<name>Row", the control `name`.
QWidget* optionRow(QWidget* parent, const QString& title, QWidget* control, const char* name);
// An endless progress bar named "progress".
QWidget* progressIndicator(QWidget* parent);
// In its place once the device gave nothing to show: `text` (the read_device_failed text),
// named "readFailed".
QLabel* readFailedNotice(const QString& text, QWidget* parent);
// The page's frameless scroll area, filling it; a rebuild puts new content in with showContent
// (a focus inside the old content goes to the page).
QScrollArea* pageScroll(QWidget* page);
void showContent(QScrollArea* scroll, QWidget* content);
// Before `control` is disabled, hidden or taken away: when it (or a widget inside it) holds the
// keyboard focus, the focus goes to `keeper`, not on along the focus chain, where the next control
// (a drop-down, say) would take keys and wheel turns the user never meant for it.
void keepFocusOff(QWidget* control, QWidget* keeper);
// A dialog's bold title line.
QLabel* boldTitle(const QString& text, QWidget* parent);

}  // namespace quvo::app
