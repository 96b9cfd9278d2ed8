// Test support for the welcome pages: the application, a settings store of its own, the library and
// the device list, made once per test program, with limits a loaded machine meets.
#pragma once

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "app_settings.h"
#include "bridge/core_lib.h"
#include "utilitys/devices/device_list.h"

namespace quvo::app::welcome_test {

using namespace std::chrono_literals;

// Long enough for a loaded machine: several simulated devices load their cards at once.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
  return process_events_until(condition, timeout);
}

// `askForSpeed`: whether connecting a device may ask about its high-speed mode.
inline void ensureLibrary(bool askForSpeed) {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "welcome_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // kept: library threads may still post at exit
  }
  if (CoreLib::instance().isInitialized()) return;
  static QTemporaryDir settings;
  AppSettings::setStore(std::make_unique<QSettings>(settings.filePath("settings.ini"), QSettings::IniFormat));
  ASSERT_TRUE(CoreLib::instance().init().waitFor(60s));
  AppSettings::init();
  AppSettings::useSpeedNotification = askForSpeed;
  ASSERT_TRUE(DeviceList::init().waitFor(30s));
}

}  // namespace quvo::app::welcome_test
