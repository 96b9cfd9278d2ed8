/*
 * Log calls and Qt's own messages share one path to standard output. The installed message handler
 * packs a Qt message into the same argument map a log call carries, so handleNativeLogCall formats
 * both and consolePrint writes them.
 */
#include "base/console.h"

#include <QByteArray>
#include <QVariant>
#include <QtGlobal>

#include <cstdio>
#include <mutex>

namespace quvo::app {

void consolePrint(const QString& line) {
  static std::mutex mutex;
  // The newline joins the text before the single locked write, so lines from different threads
  // cannot mix.
  const QByteArray bytes = line.toUtf8() + '\n';
  std::lock_guard<std::mutex> lock(mutex);
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

void handleNativeLogCall(const QString& method, const QVariantMap& arguments) {
  if (method != "log") return;
  auto entry = [&](const char* key, const QString& fallback) {
    const QVariant value = arguments.value(key);
    return value.isValid() && !value.isNull() ? value.toString() : fallback;
  };
  consolePrint("[K/" + entry("level", "d") + "][" + entry("tag", "Native") + "] " + entry("message", QString()));
}

namespace {

void nativeMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const char* level = "d";
  switch (type) {
    case QtDebugMsg: level = "d"; break;
    case QtInfoMsg: level = "i"; break;
    case QtWarningMsg: level = "w"; break;
    case QtCriticalMsg: level = "e"; break;
    case QtFatalMsg: level = "f"; break;
  }
  QVariantMap arguments{{"level", QString(level)}, {"message", message}};
  // Qt's unnamed category is called "default"; leaving out the tag then makes qWarning("x") print
  // "[K/w][Native] x".
  if (context.category != nullptr && qstrcmp(context.category, "default") != 0) {
    arguments.insert("tag", QString::fromUtf8(context.category));
  }
  handleNativeLogCall("log", arguments);
}

}  // namespace

void installNativeLogHandler() { qInstallMessageHandler(nativeMessageHandler); }

}  // namespace quvo::app
