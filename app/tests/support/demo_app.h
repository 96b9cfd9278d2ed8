// The start of a test that drives the real window on the demo devices: the application object, a
// settings store of its own, the library, the device list, and the demo profile's devices plugged in.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QString>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "app_settings.h"
#include "bridge/core_lib.h"
#include "hidsim_control.h"
#include "utilitys/devices/device_list.h"

namespace quvo::app::testing {

// Settings live in `settingsFile`; no speed notice, and firmware servers that nothing answers.
// Call through ASSERT_NO_FATAL_FAILURE.
inline void startApplication(const QString& settingsFile) {
  using namespace std::chrono_literals;
  static int argc = 1;
  static char name[] = "quvo_app_test";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
  AppSettings::setStore(std::make_unique<QSettings>(settingsFile, QSettings::IniFormat));
  ASSERT_TRUE(CoreLib::instance().init().waitFor(20s));
  AppSettings::init();
  AppSettings::useSpeedNotification = false;
  AppSettings::firmwareServer = "http://127.0.0.1:1/";
  AppSettings::firmwareDevServer = "http://127.0.0.1:1/";
  ASSERT_TRUE(DeviceList::init().waitFor(10s));
}

// Plugs the demo profile's devices in; `devices` gets their ids. Call through ASSERT_NO_FATAL_FAILURE.
inline void plugDemoDevices(std::vector<hidsim::DeviceId>& devices) {
  const char* profile = std::getenv("QUVO_DEMO_PROFILE");
  ASSERT_NE(profile, nullptr) << "QUVO_DEMO_PROFILE names the demo profile";
  devices = hidsim::load_profile(profile);
}

// The listed device whose product name is `name`.
inline std::optional<QuvoDevice> demoDevice(const QString& name) {
  for (const QuvoDevice& d : DeviceList::devices().value().value_or(std::vector<QuvoDevice>{})) {
    if (d.getProductName() == name) return d;
  }
  return std::nullopt;
}

// Nothing on the page is still loading: no busy bar, no "Loading...".
inline bool pageSettled(QWidget* page) {
  if (page == nullptr) return false;
  for (auto* bar : page->findChildren<QProgressBar*>()) {
    if (bar->maximum() == 0 && bar->isVisible()) return false;
  }
  for (auto* label : page->findChildren<QLabel*>()) {
    if (label->isVisible() && label->text() == "Loading...") return false;
  }
  return true;
}

// Both of the above.
inline void startDemoApplication(const QString& settingsFile, std::vector<hidsim::DeviceId>& devices) {
  ASSERT_NO_FATAL_FAILURE(startApplication(settingsFile));
  ASSERT_NO_FATAL_FAILURE(plugDemoDevices(devices));
}

}  // namespace quvo::app::testing
