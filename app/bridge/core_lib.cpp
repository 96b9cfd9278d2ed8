/*
 * Loads the core library and connects it with the application in both directions. CoreLib::init()
 * finds and opens the library, compares interface hashes, registers the host functions and then
 * runs the library's initialisers one after another. Replies to the application's calls arrive on
 * reply ports; calls from the library arrive on the handler port, run an application function and
 * are answered by call id. Both kinds of port belong to the process-wide HostPorts, and api()
 * throws until the library has been opened successfully.
 */
#include "bridge/core_lib.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bridge/detail/handler_port.h"
#include "bridge/detail/host.h"
#include "quvo/interface_hash.h"

namespace quvo::app {

std::int32_t application_interface_hash() { return wire::kInterfaceHash; }

// Two hex digits per byte, high half first: the bytes 10 and 255 give "[0a ff]", and no bytes give
// "[]".
std::string describe_bytes(std::span<const std::uint8_t> bytes) {
  static const char* kHex = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out + "]";
}

// ---- Finding the library -------------------------------------------------------------------------

LibraryLocation find_core_library() {
  namespace fs = std::filesystem;
  // Once the variable is set it is binding: a folder without the library is an error, not a reason
  // to try the other places.
  if (const char* dir = std::getenv("QUVO_CORE_LIB_DIR"); dir != nullptr) {
    const fs::path candidate = fs::path(dir) / kCoreLibraryFile;
    std::error_code error;
    if (!fs::is_regular_file(candidate, error)) {
      throw LibraryLoadError("QUVO_CORE_LIB_DIR names the folder \"" + std::string(dir) + "\", which holds no " +
                             kCoreLibraryFile);
    }
    return {candidate.string(), "Opened from " + candidate.string() + " (QUVO_CORE_LIB_DIR)."};
  }
  // The build output: <build>/bin/quvo_driver beside <build>/lib/libquvo_core.so.
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path candidate = executable.parent_path() / ".." / "lib" / kCoreLibraryFile;
    if (fs::is_regular_file(candidate, error)) {
      // Removes the "..": an executable in /b/bin yields a path in /b/lib.
      const std::string path = fs::weakly_canonical(candidate, error).string();
      return {path, "Opened from " + path + " (the build-output folder)."};
    }
    // Appended bit by bit: GCC 12 warns falsely about chained additions of literals here.
    std::string text = "Opened by the bare name ";
    text.append(kCoreLibraryFile).append("; ").append(candidate.string()).append(" was tried and does not exist.");
    return {kCoreLibraryFile, text};
  }
  std::string text = "Opened by the bare name ";
  text.append(kCoreLibraryFile).append(".");
  return {kCoreLibraryFile, text};
}

// ---- API object ----------------------------------------------------------------------------------

CoreLibApiImpl::CoreLibApiImpl(CoreLibHandle lib, std::shared_ptr<CoreRuntimeBinding> binding)
    : binding_(std::move(binding)),
      wire_(std::move(lib)),
      handler_ports_(std::make_unique<HandlerPortManager>(*binding_)) {}

// Defined here, where HandlerPortManager is a complete type, as destroying a unique_ptr to it
// requires.
CoreLibApiImpl::~CoreLibApiImpl() = default;

std::int64_t CoreLibApiImpl::open_reply_port(std::function<void(std::span<const std::uint8_t>)> on_reply,
                                             std::function<void(std::exception_ptr)> on_failure) {
  return HostPorts::instance().open(
      [on_reply = std::move(on_reply), on_failure = std::move(on_failure)](const HostValue& message) {
        if (message.is_bytes()) {
          // The span borrows the message's buffer, so on_reply must copy whatever it keeps. A
          // missing buffer is passed on as an empty reply.
          const HostBytes* bytes = message.bytes.get();
          on_reply(bytes != nullptr ? std::span<const std::uint8_t>(bytes->data(), bytes->size())
                                    : std::span<const std::uint8_t>());
          return;
        }
        on_failure(std::make_exception_ptr(BridgeCallError("A reply arrived as " + message.describe())));
      },
      true);
}

void CoreLibApiImpl::close_port(std::int64_t port) { HostPorts::instance().close(port); }

// ---- Handler port --------------------------------------------------------------------------------

std::int64_t HandlerPortManager::port() {
  // Opened on first request and then reused. The callback holds a plain this, so the manager has
  // to outlive the port's use.
  if (!port_) port_ = HostPorts::instance().open([this](const HostValue& message) { handle(message); }, false);
  return *port_;
}

void HandlerPortManager::handle(const HostValue& message) {
  const bool tagged = message.kind == QUVO_HOST_LIST && !message.list.empty() && message.list[0].is_integer();
  const std::int64_t kind = tagged ? message.list[0].integer : -1;
  if (kind == QUVO_HOST_MESSAGE_RELEASE || kind == QUVO_HOST_MESSAGE_CALL) {
    // A release is [kind, object]; a call is [kind, function, call id, arguments...]. run_call
    // reads elements 1 and 2 and starts the arguments at 3 without checking again, so the sizes
    // and types must be settled here.
    if (message.list.size() < (kind == QUVO_HOST_MESSAGE_CALL ? 3u : 2u) || !message.list[1].is_integer() ||
        (kind == QUVO_HOST_MESSAGE_CALL && !message.list[2].is_integer())) {
      qWarning("Pattern matching error: %s", message.describe().c_str());
      return;
    }
    if (kind == QUVO_HOST_MESSAGE_RELEASE) {
      binding_.host_object_drop(static_cast<std::uintptr_t>(message.list[1].integer));
    } else {
      run_call(message);
    }
    return;
  }
  qWarning("Unsupported message: %s", message.describe().c_str());
}

namespace {

// The reply text of the failure being handled (call inside a catch block): its text, a blank line
// and the stack trace.
std::string failure_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return std::string(e.what()) + "\n\n" + current_stack_trace();
  } catch (...) {
    return "The application function failed\n\n" + current_stack_trace();
  }
}

}  // namespace

void HandlerPortManager::run_call(const HostValue& message) {
  auto* invoker = static_cast<HostInvoker*>(binding_.host_object_decode(static_cast<std::uintptr_t>(message.list[1].integer)));
  const auto call_id = static_cast<std::int32_t>(message.list[2].integer);
  const std::vector<HostValue> arguments(message.list.begin() + 3, message.list.end());

  Future<bool> answer;
  try {
    answer = invoker->run(arguments);
  } catch (...) {
    // Covers a function that throws before it returns a future. failure_text() rethrows the
    // current exception, so it must be called inside the catch block.
    deliver_answer(call_id, std::nullopt, failure_text());
    return;
  }
  // The library's call waits for the flag, however late the function answers it.
  answer.then([this, call_id](const Future<bool>& done) {
    std::optional<bool> flag;
    std::string failure;
    try {
      // result() throws when the future failed, which leaves flag empty and makes deliver_answer
      // send the failure text.
      flag = done.result();
    } catch (...) {
      failure = failure_text();
    }
    deliver_answer(call_id, flag, failure);
  });
}

// Writes 0 and the flag byte for an answer, or 1 and the text for a failure; true becomes 0, 1.
// When flag is present, failure is ignored.
void HandlerPortManager::deliver_answer(std::int32_t call_id, std::optional<bool> flag, const std::string& failure) {
  BridgeWriter w(binding_);
  if (flag) {
    w.u8(0);
    w.u8(*flag ? 1 : 0);
  } else {
    w.u8(1);
    AppCodec<wire::Text>::write(w, QString::fromStdString(failure));
  }
  const auto out = w.finish();
  binding_.callback_deliver_output(call_id, out.vec, out.capacity, out.length);
}

// ---- CoreLib -------------------------------------------------------------------------------------

namespace {

// Kept in a global because a Qt post routine takes no arguments. It stays null until
// open_and_check() has created the callback.
void (*g_library_shutdown)(void*) = nullptr;

void run_library_shutdown() {
  // The library shuts down first, while the ports still accept messages.
  if (g_library_shutdown != nullptr) g_library_shutdown(nullptr);
  HostPorts::instance().stop_accepting();
}

template <class T>
Future<T> failed_future(std::exception_ptr error) {
  Future<T> f;
  f.fail(std::move(error));
  return f;
}

}  // namespace

CoreLib& CoreLib::instance() {
  static CoreLib* lib = new CoreLib();  // never torn down
  return *lib;
}

CoreLibApiImpl& CoreLib::api() {
  if (!api_) {
    throw BridgeStateError("The core library bridge has not been initialised: await CoreLib::init() first");
  }
  return *api_;
}

void CoreLib::open_and_check() {
  const LibraryLocation location = find_core_library();
  // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
  // instead of a later call. RTLD_LOCAL keeps its symbols out of the lookup for other libraries.
  void* module = dlopen(location.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    throw LibraryLoadError("Failed to load the core library " + location.path + ": " +
                           (reason != nullptr ? reason : "unknown error"));
  }
  const CoreLibHandle handle{module, location.debug_text};
  auto binding = std::make_shared<CoreRuntimeBinding>(handle);

  const std::int32_t ours = application_interface_hash();
  const std::int32_t theirs = binding->get_content_hash();
  // Compared before the library receives the post function and host table, so a mismatched one
  // gets neither.
  if (ours != theirs) {
    throw BridgeStateError("Interface mismatch: the application was built against interface hash " +
                           std::to_string(ours) + ", the core library reports " + std::to_string(theirs) +
                           ". They were built from different interface versions and must be rebuilt together.");
  }

  auto api = std::make_unique<CoreLibApiImpl>(handle, binding);
  // The delivery thread is set before the library can post anything. It is the thread that calls
  // init().
  HostPorts::instance().deliver_on_current_thread();
  binding->store_post_function(&HostPorts::post);
  binding->init_host_api(host_interface_table());
  static bool watching_shutdown = false;
  if (!watching_shutdown) {
    g_library_shutdown = binding->create_shutdown_callback();
    qAddPostRoutine(&run_library_shutdown);
    watching_shutdown = true;
  }
  // Assigned last: if any step above throws, api_ stays empty, api() keeps throwing and init() can
  // be called again.
  api_ = std::move(api);
}

// Failures come back in the future rather than as exceptions. Once the library is open a further
// call fails, even if an initialiser has failed or is still running.
Future<Unit> CoreLib::init() {
  if (api_) {
    return failed_future<Unit>(std::make_exception_ptr(
        BridgeStateError("The core library bridge must not be initialised twice")));
  }
  try {
    open_and_check();
  } catch (...) {
    return failed_future<Unit>(std::current_exception());
  }
  return executeCoreInitializers();
}

namespace {

// The initialisers in their order; each waits for the one before.
struct InitializerChain {
  CoreLibApiImpl* api;
  Future<Unit> done;
  std::size_t step = 0;
};

// Starts the step at chain->step and calls itself again from that step's continuation. Steps 0 to
// 3 run in turn; at 4, the size of the table, done completes.
void run_initializer(const std::shared_ptr<InitializerChain>& chain) {
  using Step = Future<Unit> (*)(CoreLibApiImpl&);
  static constexpr Step kSteps[] = {
      [](CoreLibApiImpl& a) { return a.call<rows::hid_api_init_app>(); },
      [](CoreLibApiImpl& a) { return a.call<rows::input_recorder_init_app>(); },
      [](CoreLibApiImpl& a) { return a.call<rows::log_init_app>(); },
      [](CoreLibApiImpl& a) { return a.call<rows::device_init_app>(); },
  };
  if (chain->step == std::size(kSteps)) {
    chain->done.complete(Unit{});
    return;
  }
  Future<Unit> running;
  try {
    running = kSteps[chain->step](*chain->api);
  } catch (...) {
    chain->done.fail(std::current_exception());
    return;
  }
  // The captured chain keeps the state alive between steps. A failed step passes its error to
  // done, and the later ones are not started.
  running.then([chain](const Future<Unit>& f) {
    if (f.hasError()) {
      chain->done.fail(f.error());
      return;
    }
    ++chain->step;
    run_initializer(chain);
  });
}

}  // namespace

Future<Unit> CoreLib::executeCoreInitializers() {
  Future<Unit> done;
  try {
    // The chain holds a copy of done that shares its state with the one returned, so completing it
    // there reaches the caller. api() throws if the library is not open, which becomes a failed
    // future.
    run_initializer(std::make_shared<InitializerChain>(InitializerChain{&api(), done}));
  } catch (...) {
    done.fail(std::current_exception());
  }
  return done;
}

}  // namespace quvo::app
