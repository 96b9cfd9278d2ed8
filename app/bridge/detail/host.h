// The host side of the library's message posting: receive ports, the posting function handed to
// the library, and the host interface table (persistent handles, the current host context).
//
// The posting function may be called on any library thread. It copies what the message holds,
// keeps handed-over byte lists without copying (released when the last copy of the message is
// gone) and queues the message to the user-interface thread, where the port's handler runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "bridge/detail/host_value.h"
#include "bridge/future.h"
#include "quvo/boundary.h"

class QObject;

namespace quvo::app {

using PortHandler = std::function<void(const HostValue& message)>;

class HostPorts {
 public:
  static HostPorts& instance();

  // Messages are delivered on the thread that calls this (the user-interface thread); from then
  // on the posting function accepts messages.
  void deliver_on_current_thread();
  // Opens a port. A single-use port closes itself when it takes its first message.
  std::int64_t open(PortHandler handler, bool single_use);
  void close(std::int64_t port);
  bool is_open(std::int64_t port);
  // From now on every message is refused (the library then releases what it posted).
  void stop_accepting();

  // The posting function handed to the library.
  static bool post(std::int64_t port, QuvoHostValue* message);

 private:
  HostPorts() = default;
  struct Port {
    PortHandler handler;
    bool single_use = false;
  };
  std::mutex mutex_;
  std::map<std::int64_t, Port> ports_;
  std::int64_t next_port_ = 1;
  QObject* receiver_ = nullptr;
  bool accepting_ = false;
};

// The host interface table handed to the library (major version 2).
const QuvoHostApi* host_interface_table();

// An application function as the library holds it: created for one encoding, kept alive by the
// persistent handles the library makes of it. Its body runs on the user-interface thread and
// answers its flag at once or later; the library's call waits for it.
class HostInvoker {
 public:
  using Body = std::function<Future<bool>(const std::vector<HostValue>& arguments)>;
  explicit HostInvoker(Body body) : body_(std::move(body)) {}
  Future<bool> run(const std::vector<HostValue>& arguments) const { return body_(arguments); }

  // Persistent handles (the host table's functions).
  void retain() { ++handles_; }
  void release() {
    if (--handles_ == 0) delete this;
  }

 private:
  Body body_;
  int handles_ = 0;
};

}  // namespace quvo::app
