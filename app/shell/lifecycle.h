// The application's lifecycle observer.
#pragma once

#include <functional>

namespace quvo::app {

// Cleans the device list up when the application is detached (about to quit).
class AppLifecycleManager {
 public:
  static void initialize(std::function<void()> disposeDeviceList = {});
  static bool isInitialized();
};

}  // namespace quvo::app
