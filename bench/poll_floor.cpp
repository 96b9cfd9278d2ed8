// The floor of a live page: the least a Qt program pays for the analog key page's poll and paint.
// A QApplication with one 20x200 widget and a precise timer; each tick makes one travel read of
// the high-speed kind (report 0x21, command 0x15, index 1, for key 0) on the device through the
// hidapi library the program loads: it writes the request, reads the reply's reports with
// hid_read_timeout and asks the widget for a paint when the first travel byte changed. Nothing of
// the library, the bridge or the application is involved. Prints its share of one core over the
// measured span, in the form of page_idle_cpu's lines, so that they can be run side by side
// (poll_floor_ratio.sh).
//
// By default the read runs on the user-interface thread, which waits for the device: the least
// any program pays, but one whose window a slow device freezes. With --worker 1 the tick hands
// the read to one worker thread (a read still unanswered is not joined by another), which makes
// it and posts the reply back to the user-interface thread: two thread hand-offs a tick, the
// least a program pays that never blocks its window on the device.
//
//   poll_floor [--seconds N] [--settle N] [--interval MS] [--worker 1] [--threads 1]
//
// --threads 1 also lists the threads that woke most often (as page_idle_cpu --threads 1 does).
// The environment of `make run` is filled in where it is unset; QT_QPA_PLATFORM too (offscreen).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>
#include <sys/resource.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "thread_counts.h"

namespace {

// The few functions of hidapi's C API that the poll needs.
struct Hid {
  using Device = void;
  int (*init)() = nullptr;
  Device* (*open)(unsigned short, unsigned short, const wchar_t*) = nullptr;
  int (*write)(Device*, const unsigned char*, std::size_t) = nullptr;
  int (*readTimeout)(Device*, unsigned char*, std::size_t, int) = nullptr;

  bool load(const char* library) {
    void* handle = dlopen(library, RTLD_NOW);
    if (handle == nullptr) return false;
    init = reinterpret_cast<decltype(init)>(dlsym(handle, "hid_init"));
    open = reinterpret_cast<decltype(open)>(dlsym(handle, "hid_open"));
    write = reinterpret_cast<decltype(write)>(dlsym(handle, "hid_write"));
    readTimeout = reinterpret_cast<decltype(readTimeout)>(dlsym(handle, "hid_read_timeout"));
    return init && open && write && readTimeout;
  }
};

constexpr unsigned short kVendor = 32905, kKeyboard = 16;
constexpr std::size_t kReport = 64;
constexpr std::uint8_t kReportId = 0x21, kHostEcho = 0x13, kTravelRead = 0x15, kMicrometres = 1;
constexpr unsigned kMoreSegments = 1;

using Report = std::array<unsigned char, kReport>;

// The sum of the little-endian words of a report without its checksum field (bytes 2 and 3).
std::uint16_t checksum(const Report& r) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < r.size(); i += 2) sum += std::uint32_t(r[i]) | (std::uint32_t(r[i + 1]) << 8);
  sum -= std::uint32_t(r[2]) | (std::uint32_t(r[3]) << 8);
  return static_cast<std::uint16_t>(sum);
}

Report travelRequest(std::uint8_t key) {
  Report r{};
  const unsigned length = 1 + 4;  // one payload byte, counted with the command's four
  r[0] = kReportId;
  r[1] = kHostEcho;
  r[4] = static_cast<unsigned char>(length & 0xFF);
  r[5] = static_cast<unsigned char>(length >> 8);
  r[6] = kTravelRead;
  r[7] = kMicrometres;
  r[8] = key;
  const std::uint16_t crc = checksum(r);
  r[2] = static_cast<unsigned char>(crc & 0xFF);
  r[3] = static_cast<unsigned char>(crc >> 8);
  return r;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A bar of the first key's travel.
class Bar : public QWidget {
 public:
  int travel = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.fillRect(0, 0, width(), travel * height() / 255, Qt::green);
  }
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10, settle = 4;
  int interval = 17;
  bool worker = false, threads = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--settle")) settle = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--interval")) interval = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--worker")) worker = std::atoi(argv[i + 1]) != 0;
    else if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]) != 0;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QUVO_HIDAPI_LIBRARY", QUVO_BUILD_LIB_DIR "/libquvo_hidsim.so", 0);
  setenv("QUVO_HIDSIM_PROFILE", QUVO_SOURCE_DIR "/hidsim/profiles/demo.json", 0);

  QApplication application(argc, argv);
  Hid hid;
  if (!hid.load(std::getenv("QUVO_HIDAPI_LIBRARY")) || hid.init() != 0) {
    std::fprintf(stderr, "the HID library did not load: %s\n", dlerror());
    return 1;
  }
  Hid::Device* device = hid.open(kVendor, kKeyboard, nullptr);
  if (device == nullptr) {
    std::fprintf(stderr, "the demo keyboard did not open\n");
    return 1;
  }
  Bar bar;
  bar.setFixedSize(20, 200);
  bar.show();

  const Report request = travelRequest(0);
  // One travel read: the first travel byte of its reply, or nothing. Key broadcasts and other
  // replies between its segments are passed over.
  const auto readTravel = [&]() -> std::optional<unsigned char> {
    if (hid.write(device, request.data(), request.size()) < 0) return std::nullopt;
    Report in{};
    std::optional<unsigned char> travel;
    for (;;) {
      const int n = hid.readTimeout(device, in.data(), in.size(), 100);
      if (n <= 0) return travel;
      if (n < 9 || in[0] != kReportId || in[6] != kTravelRead || in[7] != kMicrometres) continue;
      if (!travel) travel = in[8];
      if (((in[4] | (in[5] << 8)) >> 10) != kMoreSegments) return travel;
    }
  };
  const auto show = [&bar](std::optional<unsigned char> travel) {
    if (!travel || *travel == bar.travel) return;
    bar.travel = *travel;
    bar.update();
  };

  // The worker of --worker 1: it sleeps until the user-interface thread hands it a read.
  std::mutex mutex;
  std::condition_variable wake;
  bool asked = false, inFlight = false;
  if (worker) {
    std::thread([&] {
      for (;;) {
        {
          std::unique_lock<std::mutex> held(mutex);
          wake.wait(held, [&] { return asked; });
          asked = false;
        }
        const std::optional<unsigned char> travel = readTravel();
        QMetaObject::invokeMethod(
            &bar,
            [&, travel] {
              inFlight = false;
              show(travel);
            },
            Qt::QueuedConnection);
      }
    }).detach();
  }

  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  poll.setInterval(interval);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!worker) {
      show(readTravel());
      return;
    }
    if (inFlight) return;
    inFlight = true;
    {
      std::lock_guard<std::mutex> held(mutex);
      asked = true;
    }
    wake.notify_one();
  });
  poll.start();

  runFor(int(settle * 1000));
  QElapsedTimer wall;
  const auto threadsBefore = threads ? quvo::bench::threadCounts() : std::map<long, quvo::bench::ThreadCount>{};
  const double before = cpuSeconds();
  wall.start();
  runFor(int(seconds * 1000));
  const double span = double(wall.nsecsElapsed()) / 1e9;
  const double used = cpuSeconds() - before;
  std::printf("%-10s %6.2f %% of a core\n", worker ? "floor-nb" : "floor", 100.0 * used / span);
  if (threads) quvo::bench::printThreads(threadsBefore, quvo::bench::threadCounts(), span);
  std::fflush(stdout);
  std::_Exit(0);  // the HID library's threads may still run
}
