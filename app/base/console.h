// The console: lines on standard output, the native log channel and the toolkit's own messages.
#pragma once

#include <QString>
#include <QVariantMap>

namespace quvo::app {

// One line on standard output, flushed at once.
void consolePrint(const QString& line);

// The prefix of library log lines on the console.
inline constexpr const char* kCoreLogPrefix = "[quvo_core] ";

// The native log channel: a call of the method "log" prints "[K/<level>][<tag>] <message>", the
// entries defaulting to "d", "Native" and the empty text; other methods are ignored.
inline constexpr const char* kNativeLogChannel = "com.example.quvo_driver/log";
void handleNativeLogCall(const QString& method, const QVariantMap& arguments);
// Routes the toolkit's own messages (qDebug, qWarning, ...) through that handler.
void installNativeLogHandler();

}  // namespace quvo::app
