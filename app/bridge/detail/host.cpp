/*
 * Carries library messages from any thread to handlers on a Qt event loop, and supplies the host
 * function table. The posting function checks the port under the mutex, turns the message into a
 * HostValue and queues the handler on the receiver's thread. It refuses messages until
 * deliver_on_current_thread has run. process_events_until pumps the calling thread's events while
 * waiting for a condition.
 */
#include "bridge/detail/host.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <execinfo.h>

#include "bridge/errors.h"
#include "bridge/future.h"

namespace quvo::app {

HostPorts& HostPorts::instance() {
  static HostPorts* ports = new HostPorts();  // library threads may post until the process ends
  return *ports;
}

void HostPorts::deliver_on_current_thread() {
  std::lock_guard<std::mutex> held(mutex_);
  // A repeated call keeps the first receiver, so delivery stays on the thread of the first call.
  if (receiver_ == nullptr) receiver_ = new QObject();  // lives for the process, on this thread
  accepting_ = true;
}

std::int64_t HostPorts::open(PortHandler handler, bool single_use) {
  std::lock_guard<std::mutex> held(mutex_);
  const std::int64_t port = next_port_++;
  ports_[port] = Port{std::move(handler), single_use};
  return port;
}

void HostPorts::close(std::int64_t port) {
  std::lock_guard<std::mutex> held(mutex_);
  ports_.erase(port);
}

bool HostPorts::is_open(std::int64_t port) {
  std::lock_guard<std::mutex> held(mutex_);
  return ports_.contains(port);
}

void HostPorts::stop_accepting() {
  std::lock_guard<std::mutex> held(mutex_);
  accepting_ = false;
}

bool HostPorts::post(std::int64_t port, QuvoHostValue* message) {
  if (message == nullptr) return false;
  HostPorts& self = instance();
  PortHandler handler;
  QObject* receiver = nullptr;
  {
    std::lock_guard<std::mutex> held(self.mutex_);
    auto found = self.ports_.find(port);
    if (!self.accepting_ || found == self.ports_.end()) return false;
    // The handler is copied out so that it runs without the mutex and may open or close ports
    // itself. A message already queued still reaches it after close().
    handler = found->second.handler;
    if (found->second.single_use) self.ports_.erase(found);
    receiver = self.receiver_;
  }
  // From here on the message is ours, handed-over bytes included.
  try {
    auto value = std::make_shared<HostValue>(HostValue::take(*message));
    QMetaObject::invokeMethod(
        receiver,
        [handler = std::move(handler), value] {
          try {
            handler(*value);
          } catch (const std::exception& e) {
            // Nothing may unwind through the event loop.
            qWarning("A handler of a library message failed: %s", e.what());
          }
        },
        Qt::QueuedConnection);
  } catch (...) {
    // Nothing may leave the posting function; the message is lost.
  }
  // True even when the catch dropped the message: false makes the library release what it posted,
  // and the HostValue may already have released the handed-over bytes.
  return true;
}

namespace {

thread_local char t_context_marker = 0;

// The handle is the HostInvoker pointer itself. Its count starts at 0, so a first handle makes it
// 1, and deleting that handle brings it back to 0 and destroys the object.
void* host_new_persistent_handle(void* object) {
  static_cast<HostInvoker*>(object)->retain();
  return object;
}
void host_delete_persistent_handle(void* handle) { static_cast<HostInvoker*>(handle)->release(); }
void* host_handle_from_persistent(void* handle) { return handle; }
void* host_current_context() { return &t_context_marker; }

const QuvoHostApiEntry kEntries[] = {
    {QUVO_HOST_NEW_PERSISTENT_HANDLE, reinterpret_cast<void*>(&host_new_persistent_handle)},
    {QUVO_HOST_DELETE_PERSISTENT_HANDLE, reinterpret_cast<void*>(&host_delete_persistent_handle)},
    {QUVO_HOST_HANDLE_FROM_PERSISTENT, reinterpret_cast<void*>(&host_handle_from_persistent)},
    {QUVO_HOST_CURRENT_CONTEXT, reinterpret_cast<void*>(&host_current_context)},
    {nullptr, nullptr},
};
const QuvoHostApi kHostApi{2, 0, kEntries};

}  // namespace

const QuvoHostApi* host_interface_table() { return &kHostApi; }

// The condition is tested before the deadline, so one that already holds gives true even with a
// zero timeout. Port handlers may run inside this call when it is made on the receiver's thread.
bool process_events_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!done()) QThread::msleep(1);
  }
  return true;
}

std::string current_stack_trace() {
  void* frames[64];
  const int n = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, n);
  std::string out;
  // Frame 0 is this function and is left out: with n = 3 the text has two lines, #0 and #1.
  for (int i = 1; i < n; ++i) {
    out += "#" + std::to_string(i - 1) + " " + (names != nullptr ? names[i] : "?");
    if (i + 1 < n) out += "\n";
  }
  std::free(names);
  return out;
}

}  // namespace quvo::app
