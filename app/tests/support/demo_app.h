// The start of a test that drives the real window on the demo devices: the application object, a
// settings store of its own, the library, the device list, and the demo profile's devices plugged in.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app_settings.h"
#include "bridge/core_lib.h"
#include "bridge/future.h"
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

// Waits until what `page()` (the page as it is now: a rebuild may replace it) loads has been drawn:
// no busy bar, no label reading `loading`, and the widgets of `window` shown and placed alike for
// `stillMs`.
inline void settleWindow(QWidget* window, const std::function<QWidget*()>& page, const QString& loading = "Loading...",
                         int stillMs = 250) {
  using namespace std::chrono_literals;
  auto busy = [&] {
    if (!pageSettled(page()) || !pageSettled(window)) return true;
    const auto labels = window->findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->isVisible() && l->text() == loading; });
  };
  auto shape = [&] {
    std::size_t h = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      const QRect g(w->mapTo(window, QPoint(0, 0)), w->size());
      h = h * 1000003u + std::size_t(g.x() * 31 + g.y() * 131 + g.width() * 524287 + g.height());
    }
    return h;
  };
  QElapsedTimer still;
  std::size_t last = 0;
  process_events_until([&] {
    const std::size_t now = shape();
    if (busy() || now != last || !still.isValid()) {
      last = now;
      still.start();
      return false;
    }
    return still.elapsed() >= stillMs;
  }, 15s);
}

// Both of the above.
inline void startDemoApplication(const QString& settingsFile, std::vector<hidsim::DeviceId>& devices) {
  ASSERT_NO_FATAL_FAILURE(startApplication(settingsFile));
  ASSERT_NO_FATAL_FAILURE(plugDemoDevices(devices));
}

// Both of the above, once for a test program, with settings in a folder of its own.
inline void startDemoApplicationOnce() {
  static QTemporaryDir settings;
  std::vector<hidsim::DeviceId> devices;
  ASSERT_NO_FATAL_FAILURE(startDemoApplication(settings.filePath("settings.ini"), devices));
}

}  // namespace quvo::app::testing
