/*
 * Runs a cleanup callback when Qt is about to quit; only the first initialize() call counts, so it
 * must come after the application object is created.
 */
#include "shell/lifecycle.h"

#include <QCoreApplication>
#include <QObject>

#include "base/console.h"

namespace quvo::app {

namespace {
bool g_lifecycle = false;
}  // namespace

void AppLifecycleManager::initialize(std::function<void()> disposeDeviceList) {
  if (g_lifecycle) return;
  g_lifecycle = true;
  auto* app = QCoreApplication::instance();
  if (app == nullptr) {
    consolePrint("Failed to add lifecycle observer: there is no application object");
    return;
  }
  // With app as the context object, the connection ends with the application.
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, [dispose = std::move(disposeDeviceList)] {
    consolePrint("App is being detached, cleaning up DeviceList...");
    if (dispose) dispose();
  });
}

bool AppLifecycleManager::isInitialized() { return g_lifecycle; }

}  // namespace quvo::app
