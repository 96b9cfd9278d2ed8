// The application's entry sequence after the toolkit is up.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "shell/root_window.h"

namespace quvo::app {

// What start-up needs of the device list; unset entries do nothing.
struct StartupOptions {
  std::function<void()> initDeviceList;
  std::function<void()> disposeDeviceList;
  // Subscribes the exit confirmation to the set of devices with unsaved changes
  // (followUnsavedChanges).
  std::function<void()> followUnsavedChanges;
  QuvoDriverApp::PageFactory homePage;
  // Longest wait for the library's start-up and for its HID answer.
  int libraryTimeoutMs = 60000;
};

enum class StartupResult { root, hidUnsupported, failed };
struct StartupOutcome {
  StartupResult result = StartupResult::failed;
  QString error;
  std::unique_ptr<QWidget> window;  // shown
};

// Steps after the toolkit is up: the native log handler, the library and its log, the HID
// question, the settings, the device list, the lifecycle, the theme seed, the key correction, the
// exit confirmation and the root window. A failure stops at its step and shows a message window.
StartupOutcome startApplication(const StartupOptions& options = {});

// Start-up with the device list and the welcome page.
StartupOptions welcomeStartupOptions();

}  // namespace quvo::app
