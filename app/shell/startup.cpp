/*
 * Runs the start-up steps in a fixed order and returns a window that is already shown, whichever
 * way the sequence ends. startApplication blocks on the core library's futures first, because the
 * log callback and the HID question need a running library, and loads the settings before the
 * theme reads its seed from them. An exception from the library or the settings becomes a message
 * window, a negative HID answer gets its own screen, and otherwise the root window is built last.
 * The device list comes in as functions in StartupOptions, which welcomeStartupOptions fills in.
 */
#include "shell/startup.h"

#include <QLabel>
#include <QMainWindow>

#include <chrono>
#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>

#include "app_settings.h"
#include "bridge/core_lib.h"
#include "bridge/modules.h"
#include "base/console.h"
#include "shell/exit_guard.h"
#include "shell/key_injector.h"
#include "shell/lifecycle.h"
#include "themes.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/fonts/font_families.h"
#include "widgets/welcome/welcome_page.h"

namespace quvo::app {

namespace {

template <class T>
T awaitValue(const Future<T>& future, int timeoutMs, const char* what) {
  // A timeout is raised as an exception, so a library that stays silent ends in the same catch
  // block as one that reports a failure through result().
  if (!future.waitFor(std::chrono::milliseconds(timeoutMs))) {
    throw std::runtime_error(std::string(what) + " did not answer within " + std::to_string(timeoutMs) + " ms");
  }
  return future.result();
}

StartupOutcome failed(const QString& step, const QString& error) {
  StartupOutcome outcome;
  outcome.result = StartupResult::failed;
  outcome.error = step + ": " + error;
  std::fprintf(stderr, "%s\n", outcome.error.toUtf8().constData());
  std::fflush(stderr);
  auto window = std::make_unique<QMainWindow>();
  window->setWindowTitle("Quvo Device");
  // The label has the window as parent, so the window deletes it and the raw pointer needs no
  // owner here.
  auto* text = new QLabel("Quvo Device could not start.\n\n" + outcome.error, window.get());
  text->setObjectName("startupFailure");
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  window->setCentralWidget(text);
  window->resize(800, 600);
  window->show();
  outcome.window = std::move(window);
  return outcome;
}

}  // namespace

StartupOutcome startApplication(const StartupOptions& options) {
  // Every text, the Chinese one of the first screens included, finds its characters.
  useCjkFallbackForTheApplication();
  installNativeLogHandler();
  consolePrint("Toolkit bindings initialized.");

  bool supported = false;
  try {
    awaitValue(CoreLib::instance().init(), options.libraryTimeoutMs, "The core library");
    // This has to follow the finished init(), since a call through an uninitialised bridge throws.
    log::letCoreLogToHost(utility::createSafeCallbackStr([](const QString& line) {
      consolePrint(kCoreLogPrefix + line);
      return true;
    }));
    consolePrint("Core library initialized.");
    supported = awaitValue(hid_api::isSupported(), options.libraryTimeoutMs, "The HID support question");
  } catch (const std::exception& e) {
    return failed("The core library could not be started", QString::fromUtf8(e.what()));
  }
  consolePrint(QString("Is HID Supported: ") + (supported ? "true" : "false"));
  if (!supported) {
    StartupOutcome outcome;
    outcome.result = StartupResult::hidUnsupported;
    outcome.window = std::make_unique<HidUnsupportedScreen>();
    outcome.window->show();
    return outcome;
  }

  try {
    AppSettings::init();
  } catch (const std::exception& e) {
    return failed("The settings could not be loaded", QString::fromUtf8(e.what()));
  }
  consolePrint("App settings initialized.");

  if (options.initDeviceList) options.initDeviceList();
  consolePrint("Device list initialized.");

  // The dispose function is handed over as it stands, so it may be an empty std::function when the
  // options leave it unset.
  AppLifecycleManager::initialize(options.disposeDeviceList);
  consolePrint("App lifecycle manager initialized.");

  // The seed comes from the loaded settings, and the colour is set before the root window is
  // built.
  Themes::setPrimaryColor(Themes::colorFromArgb(AppSettings::colorSeed));

  if (isWindowsSystem()) WindowsInjector::instance().injectKeyData();
  consolePrint("Windows key data injector initialized if applicable.");

  if (options.followUnsavedChanges) options.followUnsavedChanges();
  consolePrint("BeforeLeave hooks set based on unsaved changes.");

  StartupOutcome outcome;
  outcome.result = StartupResult::root;
  outcome.window = std::make_unique<QuvoDriverApp>(options.homePage);
  outcome.window->show();
  return outcome;
}

StartupOptions welcomeStartupOptions() {
  StartupOptions options;
  options.initDeviceList = [] { DeviceList::init(); };
  options.disposeDeviceList = [] { DeviceList::dispose(); };
  options.followUnsavedChanges = [] {
    // Being static, the handle keeps the subscription for the rest of the process, and a second
    // call does not subscribe again.
    static StateListenerPtr<std::set<u128>> follower = followUnsavedChanges(DeviceList::hasUnsavedChanges());
  };
  options.homePage = makeRootPage;
  return options;
}

}  // namespace quvo::app
