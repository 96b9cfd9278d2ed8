// The icons the pages draw. Each is the desktop's icon of that freedesktop name when the desktop has
// an icon theme that holds it, else a drawing of the application's own in the palette's button-text
// colour, so no button is ever blank.
//
//   button->setIcon(appIcon("document-open"));
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace quvo::app {

QIcon appIcon(const QString& name);
// The application's own drawing of `name` (also for names it has no drawing of: a plain mark).
QIcon paintedIcon(const QString& name);
// The names the application has drawings of.
QStringList paintedIconNames();

}  // namespace quvo::app
