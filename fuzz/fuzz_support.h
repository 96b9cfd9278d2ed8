// What the fuzz targets share: a failed check ends the run, and Qt's log lines are dropped.
#pragma once

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <cstdlib>

namespace quvo::fuzz {

inline void check(bool ok) {
  if (!ok) std::abort();
}

inline void quietQt() {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

}  // namespace quvo::fuzz
