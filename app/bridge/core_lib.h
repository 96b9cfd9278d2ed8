// CoreLib: the application's single handle on the core library. init() finds and opens the
// library, checks its interface hash against the application's, hands over the posting function
// and the host table, registers the library's shutdown callback and runs the four library
// initialisers. Every call goes through the initialised API object:
//
//   auto& api = CoreLib::instance().api();
//   QString name = api.call<rows::get_lib_name>();                       // synchronous
//   Future<std::uint64_t> now = api.call<rows::now_millis>();            // pooled or async
//
// The argument and result types of call<Row> follow from the row's wire types (bridge/codec.h).
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "bridge/detail/codec.h"
#include "bridge/detail/core_lib_wire.h"
#include "bridge/errors.h"
#include "bridge/future.h"
#include "quvo/all_rows.h"
#include "quvo/wire.h"

namespace quvo::app {

// The interface hash the application was built against.
std::int32_t application_interface_hash();

// The file the library is opened from (QUVO_CORE_LIB_DIR, else the build-output folder next to
// the executable, else the bare name); throws LibraryLoadError when QUVO_CORE_LIB_DIR names a
// folder without the library.
struct LibraryLocation {
  std::string path;  // what is given to the loader
  std::string debug_text;
};
LibraryLocation find_core_library();
inline constexpr const char* kCoreLibraryFile = "libquvo_core.so";

// The result a call of row R gives the caller: the value for a synchronous row, a Future else.
template <class R>
using RowValue = typename AppCodec<typename R::result>::value_type;
template <class R>
using CallResult = std::conditional_t<R::mode == wire::Exec::Sync, RowValue<R>, Future<RowValue<R>>>;

// A readable form of reply bytes for failure texts.
std::string describe_bytes(std::span<const std::uint8_t> bytes);

// Decodes a reply (action byte and payload) of row R, its value read by `read` (a BridgeReader&
// in, the value out); raises the error it carries.
template <class R, class Read>
auto decode_reply_with(std::span<const std::uint8_t> bytes, Read&& read) -> decltype(read(std::declval<BridgeReader&>())) {
  BridgeReader r(bytes);
  const std::uint8_t action = r.u8();
  switch (action) {
    case QUVO_REPLY_SUCCESS: return read(r);
    case QUVO_REPLY_ERROR:
      if constexpr (AppErrorCodec<typename R::error>::has_decoder) {
        AppErrorCodec<typename R::error>::raise(r);
      } else {
        throw BridgeCallError("An error reply arrived for " + std::string(R::name) +
                              ", which has no error decoder: " + describe_bytes(bytes));
      }
    case QUVO_REPLY_STREAM_CLOSED: throw StreamClosedError();
    case QUVO_REPLY_PANIC: throw CorePanicError(AppCodec<wire::Text>::read(r).toStdString());
    default: throw BridgeCallError("Unsupported message (action=" + std::to_string(action) + ")");
  }
}

// Decodes a reply of row R into the value its result type gives.
template <class R>
RowValue<R> decode_reply(std::span<const std::uint8_t> bytes) {
  return decode_reply_with<R>(bytes, [](BridgeReader& r) { return AppCodec<typename R::result>::read(r); });
}

class HandlerPortManager;

class CoreLibApiImpl {
 public:
  CoreLibApiImpl(CoreLibHandle lib, std::shared_ptr<CoreRuntimeBinding> binding);
  ~CoreLibApiImpl();

  CoreRuntimeBinding& binding() { return *binding_; }
  CoreLibWire& wire() { return wire_; }
  HandlerPortManager& handler_ports() { return *handler_ports_; }

  // Calls row R with its arguments, in the order of the row's parameters.
  template <class R, class... A>
  CallResult<R> call(A&&... args) {
    static_assert(sizeof...(A) == R::arg_count, "wrong number of arguments for this row");
    if constexpr (R::mode == wire::Exec::Sync) {
      return call_sync<R>(std::forward<A>(args)...);
    } else {
      return call_port<R>(std::forward<A>(args)...);
    }
  }

 private:
  template <class... W>
  struct Writers {
    template <class... A>
    static void write(BridgeWriter& w, const A&... args) {
      (AppCodec<W>::write(w, static_cast<const typename AppCodec<W>::arg_type&>(args)), ...);
    }
  };

  template <class R, class... A>
  BridgeWriter::Finished encode(BridgeWriter& w, const A&... args) {
    R::template apply_args<Writers>::write(w, args...);
    return w.finish();
  }

  template <class R, class... A>
  RowValue<R> call_sync(const A&... args) {
    SyncResult reply{};
    try {
      BridgeWriter w(*binding_);
      const auto v = encode<R>(w, args...);
      reply = binding_->dispatch_sync(R::id, v.vec, v.capacity, v.length);
    } catch (const HidError&) {
      throw;
    } catch (const CoreError&) {
      throw;
    } catch (const CorePanicError&) {
      throw;
    } catch (const DisposedHandleError&) {
      throw;
    } catch (const std::exception& e) {
      throw CorePanicError(std::string("EXECUTE_SYNC_ABORT ") + e.what() + " " + current_stack_trace());
    }
    struct Release {
      CoreRuntimeBinding& binding;
      SyncResult reply;
      ~Release() { binding.free_sync_result(reply); }
    } release{*binding_, reply};
    return decode_reply<R>(std::span<const std::uint8_t>(reply.ptr, reply.len > 0 ? std::size_t(reply.len) : 0));
  }

 public:
  // Calls asynchronous row R with its value read by `read` (a BridgeReader& in, the value out) on
  // the user-interface thread when the reply arrived: for a caller that keeps the storage the reply
  // lands in.
  template <class R, class Read, class... A>
  auto call_reading(Read read, A&&... args) {
    static_assert(sizeof...(A) == R::arg_count, "wrong number of arguments for this row");
    static_assert(R::mode != wire::Exec::Sync, "a synchronous row answers at once");
    return call_port_with<R>(std::move(read), args...);
  }

 private:
  template <class R, class... A>
  Future<RowValue<R>> call_port(const A&... args) {
    return call_port_with<R>([](BridgeReader& r) { return AppCodec<typename R::result>::read(r); }, args...);
  }

  template <class R, class Read, class... A>
  Future<std::invoke_result_t<Read&, BridgeReader&>> call_port_with(Read read, const A&... args) {
    using Value = std::invoke_result_t<Read&, BridgeReader&>;
    Future<Value> result;
    const std::int64_t port = open_reply_port([result, read = std::move(read)](std::span<const std::uint8_t> bytes) {
      try {
        result.complete(decode_reply_with<R>(bytes, read));
      } catch (...) {
        result.fail(std::current_exception());
      }
    }, [result](std::exception_ptr error) { result.fail(std::move(error)); });
    try {
      BridgeWriter w(*binding_);
      const auto v = encode<R>(w, args...);
      binding_->dispatch_primary(R::id, port, v.vec, v.capacity, v.length);
    } catch (...) {
      close_port(port);
      throw;
    }
    return result;
  }

  // A single-use port: the reply's bytes, or the failure to read a message that is no reply.
  std::int64_t open_reply_port(std::function<void(std::span<const std::uint8_t>)> on_reply,
                               std::function<void(std::exception_ptr)> on_failure);
  void close_port(std::int64_t port);

  std::shared_ptr<CoreRuntimeBinding> binding_;
  CoreLibWire wire_;
  std::unique_ptr<HandlerPortManager> handler_ports_;
};

class CoreLib {
 public:
  static CoreLib& instance();

  // Runs the start-up sequence; the future fails with the reason when it cannot. Call it on the
  // user-interface thread, under a running QCoreApplication.
  Future<Unit> init();
  // Awaits the four library initialisers, one after the other.
  Future<Unit> executeCoreInitializers();

  bool isInitialized() const { return api_ != nullptr; }
  // The API object; throws the not-initialised state error before init() succeeded.
  CoreLibApiImpl& api();

 private:
  CoreLib() = default;
  void open_and_check();
  std::unique_ptr<CoreLibApiImpl> api_;
};

// Short form of CoreLib::instance().api().call<R>(args...).
template <class R, class... A>
CallResult<R> core_call(A&&... args) {
  return CoreLib::instance().api().call<R>(std::forward<A>(args)...);
}

}  // namespace quvo::app
