#pragma once

// A host for library tests without the application: a posting function with one queue per port,
// a host interface table (version 2) with persistent handles and one host context per thread,
// and a thread standing for the application's user-interface thread. That thread owns the host
// context, runs the functions handed to it, and answers callback calls posted to its handler
// port through core_callback_deliver_output, as the application does.
//
//   FakeHost& host = FakeHost::instance();          // installs itself into the library once
//   Bytes reply = call_sync(550, {});               // a synchronous call through the exports
//   Bytes reply = call_posted(667, args);           // a posted call; waits for its reply
//   std::uint64_t fn = host.make_function([](const std::vector<HostMsg>& args) { return output_flag(true); });

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quvo/boundary.h"

namespace quvo::test {

using Bytes = std::vector<std::uint8_t>;

// A posted host value, copied out of the message.
struct HostMsg {
  std::int32_t kind = QUVO_HOST_NULL;
  bool flag = false;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  std::string text;
  std::vector<HostMsg> list;
  Bytes bytes;  // kinds 7 and 8
};

// Arguments in the bridge's byte format.
class Args {
 public:
  Args& u8(std::uint8_t v) { return raw(&v, 1); }
  Args& u16(std::uint16_t v) { return raw(&v, 2); }
  Args& i32(std::int32_t v) { return raw(&v, 4); }
  Args& u32(std::uint32_t v) { return raw(&v, 4); }
  Args& u64(std::uint64_t v) { return raw(&v, 8); }
  Args& f64(double v) { return raw(&v, 8); }
  Args& bytes(const Bytes& b);
  Args& text(const std::string& s) { return bytes(Bytes(s.begin(), s.end())); }
  Args& raw(const void* p, std::size_t n);
  const Bytes& data() const { return data_; }
  operator const Bytes&() const { return data_; }

 private:
  Bytes data_;
};

// The bytes a callback function answers with: [0, flag], or [1, text] for an error.
Bytes output_flag(bool flag);
Bytes output_error(const std::string& text);

class FakeHost {
 public:
  using Function = std::function<Bytes(const std::vector<HostMsg>& args)>;

  // Installs the posting function and the host table into the library (once per process).
  static FakeHost& instance();

  std::int64_t new_port();
  void close_port(std::int64_t port);
  // The next message posted to a port, or nothing when none arrived in time.
  std::optional<HostMsg> wait_message(std::int64_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::size_t queued(std::int64_t port);

  // Runs fn on the user-interface thread and waits for it.
  void run_on_ui(const std::function<void()>& fn);
  std::int64_t handler_port() const { return handler_port_; }
  void close_handler_port(bool closed);

  // Makes an application function and its host-object handle (on the user-interface thread).
  std::uint64_t make_function(Function fn);
  // Another host-object handle of the function behind `handle` (as the application encodes one
  // function again for a second call).
  std::uint64_t encode_again(std::uint64_t handle);
  // Every call message answered so far (its arguments after the call id), and the release
  // messages handled.
  std::vector<std::vector<HostMsg>> calls();
  std::size_t releases();
  // Persistent handles not yet deleted.
  std::size_t live_handles();
  // Waits until the user-interface thread has handled everything posted to it so far.
  void drain_ui();

  // Puts the post function and host table into the library again (after a test replaced them).
  void reinstall();

  // The posting function it installs: a test's own posting function may hand messages on to it.
  static bool post(std::int64_t port, QuvoHostValue* message);

 private:
  FakeHost();
  void ui_loop();
  void handle_on_ui(const HostMsg& message);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::int64_t, std::deque<HostMsg>> queues_;
  std::map<std::int64_t, bool> closed_;
  std::int64_t next_port_ = 100;
  const std::int64_t handler_port_ = 7;
  bool handler_closed_ = false;

  std::deque<std::function<void()>> ui_tasks_;
  std::size_t ui_busy_ = 0;
  std::condition_variable ui_cv_;
  std::condition_variable ui_idle_cv_;

  std::vector<std::vector<HostMsg>> calls_;
  std::map<std::uint64_t, void*> function_of_handle_;
  std::size_t releases_ = 0;
  std::thread ui_thread_;
};

// A posted message as the host copies it.
HostMsg host_message(const QuvoHostValue& value);

// Calls through core_dispatch_sync; `spare` extra vector bytes beyond the data.
Bytes call_sync(std::int32_t id, const Bytes& args, std::int32_t spare = 0);
// Calls through core_dispatch_primary with a new reply port and waits for the reply bytes.
Bytes call_posted(std::int32_t id, const Bytes& args);
// A library-allocated vector holding `bytes` (as the application fills one).
std::uint8_t* library_vector(const Bytes& bytes, std::int32_t spare = 0);

}  // namespace quvo::test
