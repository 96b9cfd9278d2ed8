// Short messages for the user raised below the pages (a setting that could not be stored, a
// translation file that could not be reloaded). The shell shows them; until it sets its sink they
// go nowhere (the console line is the caller's own).
#pragma once

#include <QString>

#include <functional>

namespace quvo::app {

using UserNoticeSink = std::function<void(const QString& text, int milliseconds)>;
void setUserNoticeSink(UserNoticeSink sink);
void showUserNotice(const QString& text, int milliseconds);

}  // namespace quvo::app
