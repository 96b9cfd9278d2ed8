// Test helpers for the HID registry: starts the registry once per process against the simulated
// device with short time limits, records every log line and every connection change, and cleans
// the simulated devices up after each test.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/hid/hid_functions.h"
#include "api/log.h"
#include "api/runtime/timing.h"
#include "hidsim_control.h"

namespace quvo::test {

inline constexpr std::chrono::milliseconds kWait{5000};

// Every log line of the process, in order.
class LogLines {
 public:
  static LogLines& instance() {
    static LogLines* lines = new LogLines();
    return *lines;
  }

  std::shared_ptr<LogCallback> callback() {
    return std::make_shared<LogCallback>([this](const std::string& line) {
      std::lock_guard<std::mutex> held(mutex_);
      lines_.push_back(line);
    });
  }

  // Position to read later lines from.
  std::size_t mark() {
    flush_log_for_tests();
    std::lock_guard<std::mutex> held(mutex_);
    return lines_.size();
  }

  std::vector<std::string> since(std::size_t mark) {
    flush_log_for_tests();
    std::lock_guard<std::mutex> held(mutex_);
    return std::vector<std::string>(lines_.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines_.size())),
                                    lines_.end());
  }

  std::size_t count_since(std::size_t mark, const std::string& line) {
    auto lines = since(mark);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }

  // Waits until `line` was logged after `mark`.
  bool wait_for(std::size_t mark, const std::string& line) {
    return hidsim::wait_until([&] { return count_since(mark, line) != 0; }, kWait);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Records the connection changes that one listener hears.
class ConnectionLog {
 public:
  using Event = std::pair<DeviceId, bool>;

  ConnectionLog()
      : listener_(hid::make_connection_listener([this](DeviceId id, bool connected) {
          {
            std::lock_guard<std::mutex> held(mutex_);
            events_.emplace_back(id, connected);
          }
          changed_.notify_all();
        })) {}

  const hid::ConnectionListener& listener() const { return listener_; }

  std::vector<Event> events() {
    std::lock_guard<std::mutex> held(mutex_);
    return events_;
  }

  std::size_t count(const Event& e) {
    std::lock_guard<std::mutex> held(mutex_);
    return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), e));
  }

  // Waits for the next arrival after the first `seen` events and answers its id (0 on time-out).
  DeviceId wait_arrival(std::size_t seen) {
    std::unique_lock<std::mutex> held(mutex_);
    DeviceId id = 0;
    changed_.wait_for(held, kWait, [&] {
      for (std::size_t i = seen; i < events_.size(); ++i) {
        if (events_[i].second) {
          id = events_[i].first;
          return true;
        }
      }
      return false;
    });
    return id;
  }

  bool wait_for(const Event& e, std::size_t times = 1) {
    std::unique_lock<std::mutex> held(mutex_);
    return changed_.wait_for(held, kWait, [&] {
      return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), e)) >= times;
    });
  }

 private:
  hid::ConnectionListener listener_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// The registry, started once per process, and a listener subscribed from the start.
inline ConnectionLog& registry_connections() {
  static ConnectionLog* log = [] {
    rt::timing().poll = std::chrono::milliseconds(10);
    rt::timing().reader_empty = std::chrono::milliseconds(1);
    rt::timing().reader_failed = std::chrono::milliseconds(5);
    let_core_log_to_host(LogLines::instance().callback());
    auto* connections = new ConnectionLog();
    EXPECT_TRUE(hid::sub_connection_changed(connections->listener()));
    hid::init_app();
    return connections;
  }();
  return *log;
}

// Base fixture: the registry is running; devices added through plug() are removed afterwards and
// the registry is empty again before the next test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connections_ = &registry_connections();
    log_mark_ = LogLines::instance().mark();
  }

  void TearDown() override {
    std::vector<std::string> paths;
    for (hidsim::DeviceId d : plugged_) {
      for (const std::string& p : hidsim::interface_paths(d)) paths.push_back(p);
      hidsim::unplug(d);
    }
    EXPECT_TRUE(hidsim::wait_until([] {
      auto ids = hid::get_device_list();
      return ids && ids.value().empty();
    }, kWait)) << "devices left registered";
    // Every reader has ended and every handle is closed before the next test starts.
    EXPECT_TRUE(hidsim::wait_until([&] {
      return std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return hidsim::stats(p).open_handles == 0; });
    }, kWait)) << "handles left open";
    hid::set_vid_pid_filters({hid::VidPidFilter{hid::kDefaultVendorId, std::nullopt}});
    hidsim::reset();
  }

  // Plugs a simulated device in and, when `expect_arrival`, answers the uuid it registers under.
  DeviceId plug(const hidsim::DeviceSpec& spec, hidsim::DeviceId* sim = nullptr, bool expect_arrival = true) {
    const std::size_t seen = connections_->events().size();
    hidsim::DeviceId d = hidsim::add_device(spec);
    plugged_.push_back(d);
    if (sim != nullptr) *sim = d;
    if (!expect_arrival) return 0;
    DeviceId id = connections_->wait_arrival(seen);
    EXPECT_NE(id, DeviceId{0}) << "no arrival";
    return id;
  }

  static hidsim::InterfaceSpec iface(hidsim::Bytes descriptor, std::string path = {}) {
    hidsim::InterfaceSpec s;
    s.report_descriptor = std::move(descriptor);
    s.path = std::move(path);
    return s;
  }

  static hidsim::DeviceSpec device(std::optional<std::string> serial, std::vector<hidsim::InterfaceSpec> interfaces) {
    hidsim::DeviceSpec s;
    s.serial_number = std::move(serial);
    s.interfaces = std::move(interfaces);
    return s;
  }

  std::vector<std::string> log_since() { return LogLines::instance().since(log_mark_); }
  std::size_t logged(const std::string& line) { return LogLines::instance().count_since(log_mark_, line); }

  ConnectionLog* connections_ = nullptr;
  std::size_t log_mark_ = 0;
  std::vector<hidsim::DeviceId> plugged_;
};

}  // namespace quvo::test
