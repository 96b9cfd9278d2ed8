// Idle cost of the application's pages: starts the program as `make run` does (the demo devices of
// the simulated HID library), connects the demo keyboard from its welcome card, opens one page
// after the other from the side menu and counts the process's CPU time (all threads) while the
// page sits untouched. Prints one line per page: the share of one core over the measured span.
//
//   page_idle_cpu [--seconds N] [--settle N] [--size WxH] [--pages welcome,key,light,...] [--paints 1]
//                 [--rss 1] [--device 1] [--threads 1]
//
// --device 1 also gives the share spent inside the simulated device (its firmware model answering
// reports). The device counts it only then: the counting reads a thread's CPU clock around every
// report, which a run of the program does not pay for, so the totals with it are a little higher.
// --paints 1 also lists, for each page, the widgets that painted most often while it sat idle, and
// how often a window ran a paint pass. --threads 1 also lists, for each page, the threads that woke
// most often while it sat idle (their voluntary context switches a second) and the CPU time each
// used. --rss 1 also gives the process's resident memory at the
// start and at the end of each page's measured span, and its growth.
// Pages: welcome key advanced light ambient screen analog gamepad touch options testing.
// The environment of `make run` is filled in where it is unset; QT_QPA_PLATFORM too (offscreen).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "thread_counts.h"
#include "shell/startup.h"
#include "widgets/device/config_pages.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using quvo::bench::printThreads;
using quvo::bench::ThreadCount;
using quvo::bench::threadCounts;

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// A function of the simulated device, when it is the loaded HID library.
void* simulatorFunction(const char* symbol) {
  const char* library = std::getenv("QUVO_HIDAPI_LIBRARY");
  void* handle = library != nullptr ? dlopen(library, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  return handle != nullptr ? dlsym(handle, symbol) : nullptr;
}

// Has the simulated device count the CPU time spent inside it from now on.
void countDeviceTime() {
  using Switch = void (*)(bool);
  if (auto on = reinterpret_cast<Switch>(simulatorFunction("_ZN4quvo6hidsim17count_device_timeEb"))) on(true);
}

// CPU time spent so far inside the simulated device (zero when it is not the loaded HID library).
double deviceSeconds() {
  using Probe = std::chrono::nanoseconds (*)();
  static const Probe probe = reinterpret_cast<Probe>(simulatorFunction("_ZN4quvo6hidsim15device_cpu_timeEv"));
  return probe != nullptr ? double(probe().count()) / 1e9 : 0.0;
}

// The process's resident memory in KiB (VmRSS of /proc/self/status); 0 when it cannot be read.
long residentKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// Runs the event loop for `ms` milliseconds (sleeping in it, as the program does).
void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool runUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    runFor(50);
  }
  return true;
}

// The share of one core used while the event loop runs for `seconds`: all of it, and the part
// spent inside the simulated device.
struct Share {
  double total = 0;
  double device = 0;
};
Share measure(double seconds) {
  QElapsedTimer wall;
  const double before = cpuSeconds();
  const double deviceBefore = deviceSeconds();
  wall.start();
  runFor(int(seconds * 1000));
  const double span = double(wall.nsecsElapsed()) / 1e9;
  return {100.0 * (cpuSeconds() - before) / span, 100.0 * (deviceSeconds() - deviceBefore) / span};
}

const std::map<std::string, ConfigPage>& pageNames() {
  static const std::map<std::string, ConfigPage> names{
      {"key", ConfigPage::keyConfig},          {"advanced", ConfigPage::advancedKey},
      {"light", ConfigPage::lightConfig},      {"ambient", ConfigPage::ambientLight},
      {"screen", ConfigPage::screenConfig},    {"analog", ConfigPage::analogkeyConfig},
      {"gamepad", ConfigPage::gamepadConfig},  {"touch", ConfigPage::touchSensitivety},
      {"options", ConfigPage::deviceOption},   {"testing", ConfigPage::deviceTesting},
  };
  return names;
}

template <class T>
T* findOne(const std::function<bool(T*)>& fits = {}) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (T* w : top->findChildren<T*>()) {
      if (!fits || fits(w)) return w;
    }
  }
  return nullptr;
}

// Counts the paint events of every widget while it is installed.
class PaintCounter : public QObject {
 public:
  std::map<std::string, int> counts;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      ++counts["(paint passes of a window)"];
    }
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      QString name = QString::fromLatin1(watched->metaObject()->className());
      if (!watched->objectName().isEmpty()) {
        name += "(" + watched->objectName() + ")";
      } else {
        // An unnamed widget is told by the nearest named one around it.
        for (QObject* up = watched->parent(); up != nullptr; up = up->parent()) {
          if (up->objectName().isEmpty()) continue;
          name += " in " + up->objectName();
          break;
        }
      }
      ++counts[name.toStdString()];
    }
    return false;
  }
  void print(double seconds) const {
    std::vector<std::pair<int, std::string>> byCount;
    for (const auto& [name, n] : counts) byCount.emplace_back(n, name);
    std::sort(byCount.rbegin(), byCount.rend());
    for (std::size_t i = 0; i < byCount.size() && i < 12; ++i) {
      std::printf("    %7.1f paints/s  %s\n", byCount[i].first / seconds, byCount[i].second.c_str());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10, settle = 4;
  int width = 1200, height = 800;
  bool paints = false;
  bool rss = false;
  bool device = false;
  bool threads = false;
  std::string pages = "welcome,key,light,screen,analog,advanced,gamepad";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--settle")) settle = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--pages")) pages = argv[i + 1];
    else if (!std::strcmp(argv[i], "--size")) std::sscanf(argv[i + 1], "%dx%d", &width, &height);
    else if (!std::strcmp(argv[i], "--paints")) paints = std::atoi(argv[i + 1]) != 0;
    else if (!std::strcmp(argv[i], "--rss")) rss = std::atoi(argv[i + 1]) != 0;
    else if (!std::strcmp(argv[i], "--device")) device = std::atoi(argv[i + 1]) != 0;
    else if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]) != 0;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QUVO_CORE_LIB_DIR", QUVO_BUILD_LIB_DIR, 0);
  setenv("QUVO_HIDAPI_LIBRARY", QUVO_BUILD_LIB_DIR "/libquvo_hidsim.so", 0);
  setenv("QUVO_HIDSIM_PROFILE", QUVO_SOURCE_DIR "/hidsim/profiles/demo.json", 0);
  // The settings of this run stay out of the user's own.
  QTemporaryDir config;
  setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);

  QApplication application(argc, argv);
  QApplication::setApplicationName("quvo_driver");
  QApplication::setOrganizationName("Quvo");
  StartupOutcome started = startApplication(welcomeStartupOptions());
  if (started.result != StartupResult::root || !started.window) {
    std::fprintf(stderr, "start failed: %s\n", qPrintable(started.error));
    return 1;
  }
  started.window->resize(width, height);
  if (device) countDeviceTime();
  // The high-speed question on Connect is answered as a user who keeps the speed does.
  DeviceCard::speedDialog = [](QWidget*) { return DeviceCard::SpeedUpgradeAction::cancel; };

  auto keyboardCard = [] {
    return findOne<DeviceCard>([](DeviceCard* c) {
      return !c->isLoading() && c->device().getProductName() == QStringLiteral("Quvo K75 Keyboard");
    });
  };
  if (!runUntil([&] { return keyboardCard() != nullptr; }, 60000)) {
    std::fprintf(stderr, "the demo keyboard's card did not load\n");
    return 1;
  }
  std::printf("window %dx%d, %.0f s per page after %.0f s to settle\n", width, height, seconds, settle);
  std::fflush(stdout);

  std::vector<std::string> order;
  for (std::size_t at = 0; at <= pages.size();) {
    const std::size_t comma = std::min(pages.find(',', at), pages.size());
    if (comma > at) order.push_back(pages.substr(at, comma - at));
    at = comma + 1;
  }
  DeviceConfiguration* host = nullptr;
  for (const std::string& name : order) {
    if (name != "welcome") {
      const auto page = pageNames().find(name);
      if (page == pageNames().end()) {
        std::fprintf(stderr, "unknown page %s\n", name.c_str());
        return 1;
      }
      if (host == nullptr) {
        keyboardCard()->runMainAction();
        if (!runUntil([&] { return (host = findOne<DeviceConfiguration>()) && host->sideMenu(); }, 30000)) {
          std::fprintf(stderr, "the configuration host did not open\n");
          return 1;
        }
      }
      if (host->sideMenu()->entry(page->second) == nullptr) {
        std::printf("%-10s not offered\n", name.c_str());
        continue;
      }
      host->sideMenu()->selectPage(page->second);
    }
    runFor(int(settle * 1000));
    PaintCounter counter;
    if (paints) application.installEventFilter(&counter);
    const long rssBefore = residentKiB();
    const auto threadsBefore = threads ? threadCounts() : std::map<long, ThreadCount>{};
    const Share share = measure(seconds);
    const auto threadsAfter = threads ? threadCounts() : std::map<long, ThreadCount>{};
    const long rssAfter = residentKiB();
    if (device) {
      std::printf("%-10s %6.2f %% of a core (simulated device %.2f %%)\n", name.c_str(), share.total, share.device);
    } else {
      std::printf("%-10s %6.2f %% of a core\n", name.c_str(), share.total);
    }
    if (rss) {
      std::printf("           resident %ld KiB at the start, %ld KiB at the end: %+ld KiB\n", rssBefore, rssAfter,
                  rssAfter - rssBefore);
    }
    if (threads) printThreads(threadsBefore, threadsAfter, seconds);
    if (paints) {
      application.removeEventFilter(&counter);
      counter.print(seconds);
    }
    std::fflush(stdout);
  }
  std::fflush(stdout);
  std::_Exit(0);  // library threads may still post at exit
}
