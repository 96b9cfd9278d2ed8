// Shared pieces of the firmware tests: the real library on simulated devices, the connected
// device list it announces, and a small HTTP server on 127.0.0.1.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app_settings.h"
#include "bridge/core_lib.h"
#include "bridge/modules.h"
#include "bridge/quvo_device.h"
#include "support/local_http_server.h"
#include "support/sim_device.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "utilitys/firmware/upgrade_run.h"

namespace quvo::app::testing {

using namespace std::chrono_literals;

// A firmware image of `size` bytes whose bytes differ with their offset (and with `seed`).
inline QByteArray testImage(int size, int seed = 7) {
  QByteArray image(size, '\0');
  for (int i = 0; i < size; ++i) image[i] = static_cast<char>((i * seed + i / 256) & 0xFF);
  return image;
}

inline void ensure_application() { test::ensureApplication(); }

// Downloads and transfers wait longer than the support fixture's default.
template <class T>
T await(const Future<T>& future, std::chrono::milliseconds timeout = 20s) {
  return test::await(future, timeout);
}

inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  return process_events_until(condition, timeout);
}

// The devices the library announced, in arrival order, and the listeners of departures.
class LibraryDevices {
 public:
  static LibraryDevices& instance() {
    static LibraryDevices devices;
    return devices;
  }

  std::vector<u128> ids() const { return ids_; }
  bool has(u128 id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }
  // The newest device announced that is not in `before`.
  std::optional<u128> newSince(const std::vector<u128>& before) const {
    for (auto it = ids_.rbegin(); it != ids_.rend(); ++it) {
      if (std::find(before.begin(), before.end(), *it) == before.end()) return *it;
    }
    return std::nullopt;
  }

  firmware::FirmwareDeviceSource source() {
    firmware::FirmwareDeviceSource source;
    source.devices = [this] {
      std::vector<QuvoDevice> out;
      for (u128 id : ids_) out.emplace_back(id);
      return out;
    };
    source.onLeft = [this](std::function<void(u128)> left) {
      const int key = nextListener_++;
      listeners_[key] = std::move(left);
      return std::function<void()>([this, key] { listeners_.erase(key); });
    };
    return source;
  }

  void changed(u128 id, bool arrived) {
    if (arrived) {
      if (!has(id)) ids_.push_back(id);
      return;
    }
    ids_.erase(std::remove(ids_.begin(), ids_.end(), id), ids_.end());
    auto listeners = listeners_;
    for (auto& [key, listener] : listeners) listener(id);
  }

 private:
  std::vector<u128> ids_;
  std::map<int, std::function<void(u128)>> listeners_;
  int nextListener_ = 0;
};

// The library with the support fixture's connection subscription, which also feeds LibraryDevices.
inline void ensure_library() {
  static const bool listening = [] {
    test::connectionListeners().push_back(
        [](u128 id, bool arrived) { LibraryDevices::instance().changed(id, arrived); });
    return true;
  }();
  (void)listening;
  test::ensureLibrary();
}

// Made before the server's socket, which needs the application object.
struct ApplicationFirst {
  ApplicationFirst() { ensure_application(); }
};

// Serves fixed answers by path. A route can answer a status, stop half way (close after half
// the body, with the full Content-Length announced) or stall (send half and wait).
class HttpTestServer : private ApplicationFirst, public LocalHttpServer {
 public:
  enum class Mode { whole, halfway, stall };
  struct Route {
    int status = 200;
    QByteArray body;
    Mode mode = Mode::whole;
  };

  void route(const QString& path, Route answer) { routes_[path] = std::move(answer); }
  int hits(const QString& path) const { return hits_.value(path, 0); }

 protected:
  void onRequest(QTcpSocket* socket, const QString& path) override {
    hits_[path] += 1;
    const Route answer = routes_.value(path, Route{404, "<html>Not Found</html>", Mode::whole});
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + (answer.status == 200 ? " OK" : " Error") +
                      "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                      "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    if (answer.mode == Mode::whole) {
      socket->write(head + answer.body);
      socket->disconnectFromHost();
      return;
    }
    socket->write(head + answer.body.left(answer.body.size() / 2));
    socket->flush();
    if (answer.mode == Mode::halfway) socket->disconnectFromHost();
  }

  QHash<QString, Route> routes_;
  QHash<QString, int> hits_;
};

// The library, a fresh HTTP server as the firmware download server (also in developer mode), an
// empty catalogue cache.
class FirmwareServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_library();
    server_ = std::make_unique<HttpTestServer>();
    AppSettings::devMode = false;
    AppSettings::firmwareServer = server_->root();
    AppSettings::firmwareDevServer = server_->root();
    FirmwareConfigCache::clear();
  }
  void TearDown() override {
    EXPECT_TRUE(eventually([] { return LibraryDevices::instance().ids().empty(); })) << "a device stayed";
    AppSettings::firmwareServer = AppSettings::kDefaultFirmwareServer;
    AppSettings::firmwareDevServer = AppSettings::kDefaultFirmwareDevServer;
  }

  std::unique_ptr<HttpTestServer> server_;
};

}  // namespace quvo::app::testing
