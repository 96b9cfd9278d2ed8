/*
 * Plays the host's side of the C boundary. Each posted message is deep-copied, then either queued
 * under its port for a waiting test or, on the handler port, turned into a task for one detached
 * thread. That thread runs the test's function and delivers its output to the library, or drops a
 * released host object. One mutex guards queues, tasks and records, and it is not held while a
 * task runs.
 */
#include "fake_host.h"

#include <atomic>
#include <cstring>
#include <list>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quvo::test {

namespace {

// How long a test waits for the user-interface thread.
constexpr std::chrono::seconds kUiLimit{30};

// Null on every thread but the one in ui_loop, which is how host_current_context tells them apart.
thread_local void* t_context = nullptr;
int g_ui_context_marker = 0;
std::atomic<std::size_t> g_live_handles{0};

// The cell's address is the handle, so two handles of one object differ, and deleting a handle
// leaves the object alone.
struct Persistent {
  void* object;
};

void* host_new_persistent_handle(void* object) {
  ++g_live_handles;
  return new Persistent{object};
}
void host_delete_persistent_handle(void* handle) {
  --g_live_handles;
  delete static_cast<Persistent*>(handle);
}
void* host_handle_from_persistent(void* handle) { return static_cast<Persistent*>(handle)->object; }
void* host_current_context() { return t_context; }

const QuvoHostApiEntry kEntries[] = {
    {QUVO_HOST_NEW_PERSISTENT_HANDLE, reinterpret_cast<void*>(&host_new_persistent_handle)},
    {QUVO_HOST_DELETE_PERSISTENT_HANDLE, reinterpret_cast<void*>(&host_delete_persistent_handle)},
    {QUVO_HOST_HANDLE_FROM_PERSISTENT, reinterpret_cast<void*>(&host_handle_from_persistent)},
    {QUVO_HOST_CURRENT_CONTEXT, reinterpret_cast<void*>(&host_current_context)},
    {"host_post", nullptr},  // offered by a real host, not used by the library
    {nullptr, nullptr},
};
const QuvoHostApi kHostApi{2, 0, kEntries};

// Copies nested lists, text and bytes, so the result outlives the message. Handed-over bytes are
// copied too, which leaves their release still to be done. An unlisted kind keeps only its kind.
HostMsg copy_value(const QuvoHostValue& value) {
  HostMsg out;
  out.kind = value.kind;
  switch (value.kind) {
    case QUVO_HOST_FLAG: out.flag = value.value.flag; break;
    case QUVO_HOST_I32: out.i32 = value.value.i32; break;
    case QUVO_HOST_I64: out.i64 = value.value.i64; break;
    case QUVO_HOST_DOUBLE: out.f64 = value.value.f64; break;
    case QUVO_HOST_TEXT: out.text = value.value.text; break;
    case QUVO_HOST_LIST:
      for (intptr_t i = 0; i < value.value.list.count; ++i) out.list.push_back(copy_value(*value.value.list.values[i]));
      break;
    case QUVO_HOST_BYTES_COPIED:
      if (value.value.copied.length > 0) {
        out.bytes.assign(value.value.copied.bytes, value.value.copied.bytes + value.value.copied.length);
      }
      break;
    case QUVO_HOST_BYTES_HANDED_OVER:
      out.bytes.assign(value.value.handed_over.bytes, value.value.handed_over.bytes + value.value.handed_over.length);
      break;
    default: break;
  }
  return out;
}

// The host owns handed-over lists once it took the message; it is done with them at once.
void release_handed_over(const QuvoHostValue& value) {
  if (value.kind == QUVO_HOST_BYTES_HANDED_OVER) {
    value.value.handed_over.release(nullptr, value.value.handed_over.release_record);
  } else if (value.kind == QUVO_HOST_LIST) {
    for (intptr_t i = 0; i < value.value.list.count; ++i) release_handed_over(*value.value.list.values[i]);
  }
}

// The list is never destroyed and each function has its own allocation, so the raw pointers given
// to the library stay valid until the process ends.
std::list<std::unique_ptr<FakeHost::Function>>& functions() {
  static auto* list = new std::list<std::unique_ptr<FakeHost::Function>>();
  return *list;
}

}  // namespace

// ---- Args ------------------------------------------------------------------------------------

Args& Args::bytes(const Bytes& b) {
  // The length goes first as 32 bits: text "ab" becomes 2, 0, 0, 0, 97, 98 on a little-endian
  // machine.
  i32(static_cast<std::int32_t>(b.size()));
  return raw(b.data(), b.size());
}

Args& Args::raw(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  data_.insert(data_.end(), b, b + n);
  return *this;
}

HostMsg host_message(const QuvoHostValue& value) { return copy_value(value); }

Bytes output_flag(bool flag) { return Bytes{0, static_cast<std::uint8_t>(flag ? 1 : 0)}; }

Bytes output_error(const std::string& text) {
  Args a;
  a.u8(1).text(text);
  return a.data();
}

// ---- FakeHost --------------------------------------------------------------------------------

FakeHost& FakeHost::instance() {
  static FakeHost* host = new FakeHost();  // its thread runs until the process ends
  return *host;
}

FakeHost::FakeHost() {
  // A refused table throws here, before the thread exists, and the next instance() call tries
  // again.
  reinstall();
  ui_thread_ = std::thread([this] { ui_loop(); });
  ui_thread_.detach();
}

void FakeHost::reinstall() {
  core_store_post_function(&FakeHost::post);
  if (core_init_host_api(&kHostApi) != 0) throw std::runtime_error("host table refused");
}

std::int64_t FakeHost::new_port() {
  std::lock_guard<std::mutex> held(mutex_);
  // Counting starts at 100, clear of handler port 7.
  return next_port_++;
}

void FakeHost::close_port(std::int64_t port) {
  std::lock_guard<std::mutex> held(mutex_);
  // Only later posts are refused; messages already queued can still be read.
  closed_[port] = true;
}

void FakeHost::close_handler_port(bool closed) {
  std::lock_guard<std::mutex> held(mutex_);
  handler_closed_ = closed;
}

bool FakeHost::post(std::int64_t port, QuvoHostValue* message) {
  FakeHost& host = instance();
  HostMsg copy = copy_value(*message);
  {
    std::lock_guard<std::mutex> held(host.mutex_);
    if (port == host.handler_port_) {
      if (host.handler_closed_) return false;
      // The task carries its own copy because it runs after the message may be gone.
      host.ui_tasks_.push_back([&host, copy] { host.handle_on_ui(copy); });
      host.ui_cv_.notify_all();
    } else {
      // A port not seen before gets a false entry here and so counts as open.
      if (host.closed_[port]) return false;
      host.queues_[port].push_back(std::move(copy));
      host.cv_.notify_all();
    }
  }
  // Comes after the copy, which reads these bytes. A refused post has returned false by now, so
  // nothing is released for it.
  release_handed_over(*message);
  return true;
}

std::optional<HostMsg> FakeHost::wait_message(std::int64_t port, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> held(mutex_);
  // The predicate is checked first, so a message that arrived before the wait is returned at once.
  if (!cv_.wait_for(held, timeout, [&] { return !queues_[port].empty(); })) return std::nullopt;
  HostMsg message = std::move(queues_[port].front());
  queues_[port].pop_front();
  return message;
}

std::size_t FakeHost::queued(std::int64_t port) {
  std::lock_guard<std::mutex> held(mutex_);
  return queues_[port].size();
}

void FakeHost::ui_loop() {
  t_context = &g_ui_context_marker;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> held(mutex_);
      ui_cv_.wait(held, [&] { return !ui_tasks_.empty(); });
      task = std::move(ui_tasks_.front());
      ui_tasks_.pop_front();
      // Counted under the same lock that removes the task, so drain_ui cannot see an idle moment
      // between taking a task and running it.
      ++ui_busy_;
    }
    // Runs unlocked, since handle_on_ui takes the mutex itself and a task may post further
    // messages.
    task();
    {
      std::lock_guard<std::mutex> held(mutex_);
      --ui_busy_;
      if (ui_tasks_.empty() && ui_busy_ == 0) ui_idle_cv_.notify_all();
    }
  }
}

// Not for use from a task on that same thread: it would wait for itself until the limit.
void FakeHost::run_on_ui(const std::function<void()>& fn) {
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared with the task, so one that finishes after the time-out still has a flag to set.
  auto state = std::make_shared<Done>();
  {
    std::lock_guard<std::mutex> held(mutex_);
    ui_tasks_.push_back([fn, state] {
      fn();
      std::lock_guard<std::mutex> d(state->mutex);
      state->done = true;
      state->cv.notify_all();
    });
    ui_cv_.notify_all();
  }
  std::unique_lock<std::mutex> d(state->mutex);
  if (!state->cv.wait_for(d, kUiLimit, [&] { return state->done; }))
    ADD_FAILURE() << "the user-interface thread did not run the task within " << kUiLimit.count() << " s";
}

void FakeHost::drain_ui() {
  std::unique_lock<std::mutex> held(mutex_);
  if (!ui_idle_cv_.wait_for(held, kUiLimit, [&] { return ui_tasks_.empty() && ui_busy_ == 0; }))
    ADD_FAILURE() << "the user-interface thread still had work after " << kUiLimit.count() << " s";
}

// Item 0 is the message kind and item 1 the host-object handle. A call adds its id as item 2 and
// its arguments from item 3, so five items mean two arguments.
void FakeHost::handle_on_ui(const HostMsg& message) {
  if (message.kind != QUVO_HOST_LIST || message.list.size() < 2) return;
  const auto& items = message.list;
  if (items[0].i32 == QUVO_HOST_MESSAGE_RELEASE) {
    core_host_object_drop(static_cast<std::uintptr_t>(items[1].i64));
    std::lock_guard<std::mutex> held(mutex_);
    // Raised after the drop has returned, so a test that sees the count knows the drop is done.
    ++releases_;
    return;
  }
  auto* fn = static_cast<Function*>(core_host_object_decode(static_cast<std::uintptr_t>(items[1].i64)));
  std::vector<HostMsg> args(items.begin() + 3, items.end());
  {
    std::lock_guard<std::mutex> held(mutex_);
    // Recorded before the function runs, so calls() can already show a call that is still in
    // progress.
    calls_.push_back(args);
  }
  const Bytes output = (*fn)(args);
  const auto len = static_cast<std::int32_t>(output.size());
  core_callback_deliver_output(items[2].i32, library_vector(output), len, len);
}

std::uint64_t FakeHost::make_function(Function fn) {
  functions().push_back(std::make_unique<Function>(std::move(fn)));
  Function* object = functions().back().get();
  std::uint64_t handle = 0;
  // Encoding happens on the thread that has a host context; run_on_ui takes the mutex, so it is
  // not held here.
  run_on_ui([&] { handle = core_host_object_encode(object, handler_port_); });
  std::lock_guard<std::mutex> held(mutex_);
  function_of_handle_[handle] = object;
  return handle;
}

std::uint64_t FakeHost::encode_again(std::uint64_t handle) {
  void* object = nullptr;
  {
    std::lock_guard<std::mutex> held(mutex_);
    // An unknown handle throws std::out_of_range.
    object = function_of_handle_.at(handle);
  }
  std::uint64_t again = 0;
  run_on_ui([&] { again = core_host_object_encode(object, handler_port_); });
  std::lock_guard<std::mutex> held(mutex_);
  function_of_handle_[again] = object;
  return again;
}

std::vector<std::vector<HostMsg>> FakeHost::calls() {
  std::lock_guard<std::mutex> held(mutex_);
  return calls_;
}

std::size_t FakeHost::releases() {
  std::lock_guard<std::mutex> held(mutex_);
  return releases_;
}

std::size_t FakeHost::live_handles() { return g_live_handles.load(); }

// ---- Calls -----------------------------------------------------------------------------------

std::uint8_t* library_vector(const Bytes& bytes, std::int32_t spare) {
  const auto len = static_cast<std::int32_t>(bytes.size()) + spare;
  std::uint8_t* vec = core_vec_u8_new(len);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(vec, bytes.data(), bytes.size());
  return vec;
}

Bytes call_sync(std::int32_t id, const Bytes& args, std::int32_t spare) {
  FakeHost::instance();
  const auto len = static_cast<std::int32_t>(args.size());
  // Capacity comes before length: 3 argument bytes with 5 spare pass 8, then 3. The result is
  // copied out before it is freed.
  SyncResult result = core_dispatch_sync(id, library_vector(args, spare), len + spare, len);
  Bytes out(result.ptr, result.ptr + result.len);
  core_free_sync_result(result);
  return out;
}

Bytes call_posted(std::int32_t id, const Bytes& args) {
  FakeHost& host = FakeHost::instance();
  // A new port for each call keeps a late reply to one from being taken for the answer to another.
  const std::int64_t port = host.new_port();
  const auto len = static_cast<std::int32_t>(args.size());
  core_dispatch_primary(id, port, library_vector(args), len, len);
  const std::optional<HostMsg> reply = host.wait_message(port);
  if (!reply) throw std::runtime_error("no reply posted");
  return reply->bytes;
}

}  // namespace quvo::test
