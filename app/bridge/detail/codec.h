// The application's side of the bridge's byte format, derived from the wire types of the row
// declarations: AppCodec<W> writes an argument of wire type W into a BridgeWriter and reads a
// result of type W from a BridgeReader.
//
//   wire type      application value
//   Bool, U8..F64  bool, std::uint8_t ... double      DeviceId   u128 (decimal text on the wire)
//   Text           QString (strict UTF-8)              Bytes      QByteArray
//   Opt<W>         std::optional                       List<W>    std::vector
//   Tuple<W...>    std::tuple                          Map<K, V>  std::map (last value of a key)
//   Read/Write<T>  a wrapper, lent for the call        Owned<T>   a wrapper, handed over
//   Object<T>      a new wrapper (handle, size hint)   HostFn     HostFunction
//   Enum<E>        E (index checked)                   Void       Unit
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/detail/core_lib_wire.h"
#include "bridge/errors.h"
#include "bridge/future.h"
#include "bridge/detail/host.h"
#include "bridge/detail/opaque.h"
#include "bridge/records.h"
#include "quvo/wire.h"

namespace quvo::app {

using u128 = unsigned __int128;

std::string u128_to_text(u128 value);
// Decimal digits only; throws BridgeFormatError.
u128 u128_from_text(std::string_view text);

// A device id with its decimal text, which every call of a device's row sends: a device object
// keeps one and turns its id into text once, not at each call.
class DeviceIdText {
 public:
  DeviceIdText(u128 value);  // NOLINT: an id is passed where its text is wanted
  u128 value() const { return value_; }
  std::string_view text() const { return {digits_ + start_, sizeof digits_ - start_}; }

 private:
  u128 value_;
  char digits_[39];  // the largest id has 39 digits
  std::uint8_t start_;
};

// ---- Writer ------------------------------------------------------------------------------------

// Writes a call's arguments straight into a vector the library allocated. Until finish() the
// writer can be abandoned: the vector goes back to the library and every count or hand-over made
// while encoding is undone, so a call that fails while encoding changes nothing.
class BridgeWriter {
 public:
  struct Finished {
    std::uint8_t* vec;
    std::int32_t capacity;
    std::int32_t length;
  };

  explicit BridgeWriter(CoreRuntimeBinding& binding);
  BridgeWriter(const BridgeWriter&) = delete;
  BridgeWriter& operator=(const BridgeWriter&) = delete;
  ~BridgeWriter();

  void u8(std::uint8_t value);
  void append(const void* bytes, std::size_t n);
  template <class T>
  void scalar(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::uint8_t scratch[sizeof(T)];
    std::memcpy(scratch, &value, sizeof(T));  // little-endian machines only
    append(scratch, sizeof(T));
  }
  void count(std::size_t n);

  // Runs `undo` if the writer is abandoned before finish().
  void on_abandon(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

  // Once: the vector, its capacity and the data length; the library owns the vector from then on.
  Finished finish();

  std::int32_t capacity() const { return capacity_; }
  std::int32_t position() const { return position_; }
  CoreRuntimeBinding& binding() { return binding_; }

 private:
  void grow(std::int64_t capacity);

  CoreRuntimeBinding& binding_;
  std::uint8_t* vec_ = nullptr;
  std::int32_t capacity_ = 0;
  std::int32_t position_ = 0;
  bool finished_ = false;
  std::vector<std::function<void()>> undo_;
};

// ---- Reader ------------------------------------------------------------------------------------

class BridgeReader {
 public:
  explicit BridgeReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  const std::uint8_t* take(std::size_t n);
  std::uint8_t u8() { return *take(1); }
  template <class T>
  T scalar() {
    T value;
    std::memcpy(&value, take(sizeof(T)), sizeof(T));
    return value;
  }
  // A 32-bit count; a negative one fails with BridgeRangeError, as does every read past the end.
  std::size_t count();
  std::size_t position() const { return position_; }
  std::size_t remaining() const { return bytes_.size() - position_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// ---- Application functions -----------------------------------------------------------------------

// An application function passed to the library as a callback: the library calls it with host
// values and gets back a flag; an exception becomes a CoreError reply.
struct HostFunction {
  HostInvoker::Body body;
};

// Typed arguments of a callback, converted from the host values the library posted.
template <class T>
struct HostArgument;
template <>
struct HostArgument<bool> {
  static bool from(const HostValue& v);
};
template <>
struct HostArgument<double> {
  static double from(const HostValue& v);
};
template <>
struct HostArgument<std::uint8_t> {
  static std::uint8_t from(const HostValue& v);
};
template <>
struct HostArgument<u128> {
  static u128 from(const HostValue& v);
};
template <>
struct HostArgument<QString> {
  static QString from(const HostValue& v);
};
template <>
struct HostArgument<QByteArray> {
  static QByteArray from(const HostValue& v);
};
// A library object: [handle, size hint], whose count the application now owns.
std::pair<std::uint64_t, std::int32_t> host_object_argument(const HostValue& v);
template <class W>
  requires std::is_base_of_v<Opaque<W::type>, W>
struct HostArgument<W> {
  static W from(const HostValue& v) {
    const auto [handle, hint] = host_object_argument(v);
    return receive_wrapper<W>(handle, hint);
  }
};

// Makes a HostFunction of a typed application function, which answers a flag or a Future of one.
template <class... A, class F>
HostFunction host_function(F&& f) {
  return HostFunction{[f = std::forward<F>(f)](const std::vector<HostValue>& args) -> Future<bool> {
    if (args.size() != sizeof...(A)) {
      throw BridgeFormatError("Expected " + std::to_string(sizeof...(A)) + " callback arguments, got " +
                              std::to_string(args.size()));
    }
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> Future<bool> {
      auto answer = f(HostArgument<std::decay_t<A>>::from(args[I])...);
      if constexpr (std::is_same_v<decltype(answer), Future<bool>>) {
        return answer;
      } else {
        return Future<bool>::ready(static_cast<bool>(answer));
      }
    }(std::index_sequence_for<A...>{});
  }};
}

// Encodes an application function through the handler port (bridge client internals).
std::uint64_t encode_host_function(BridgeWriter& w, const HostFunction& f);

// ---- Codecs ------------------------------------------------------------------------------------

template <class W>
struct AppCodec;

template <class T>
struct ScalarAppCodec {
  using value_type = T;
  using arg_type = T;
  static void write(BridgeWriter& w, T v) { w.scalar<T>(v); }
  static T read(BridgeReader& r) { return r.scalar<T>(); }
};

template <>
struct AppCodec<wire::U8> : ScalarAppCodec<std::uint8_t> {};
template <>
struct AppCodec<wire::U16> : ScalarAppCodec<std::uint16_t> {};
template <>
struct AppCodec<wire::I16> : ScalarAppCodec<std::int16_t> {};
template <>
struct AppCodec<wire::U32> : ScalarAppCodec<std::uint32_t> {};
template <>
struct AppCodec<wire::I32> : ScalarAppCodec<std::int32_t> {};
template <>
struct AppCodec<wire::U64> : ScalarAppCodec<std::uint64_t> {};
template <>
struct AppCodec<wire::Usize> : ScalarAppCodec<std::uint64_t> {};
template <>
struct AppCodec<wire::F64> : ScalarAppCodec<double> {};

template <>
struct AppCodec<wire::Void> {
  using value_type = Unit;
  using arg_type = Unit;
  static Unit read(BridgeReader&) { return {}; }
};

template <>
struct AppCodec<wire::Bool> {
  using value_type = bool;
  using arg_type = bool;
  static void write(BridgeWriter& w, bool v) { w.u8(v ? 1 : 0); }
  static bool read(BridgeReader& r) { return r.u8() != 0; }
};

template <>
struct AppCodec<wire::Bytes> {
  using value_type = QByteArray;
  using arg_type = QByteArray;
  static void write(BridgeWriter& w, const QByteArray& v) {
    w.count(static_cast<std::size_t>(v.size()));
    w.append(v.constData(), static_cast<std::size_t>(v.size()));
  }
  static QByteArray read(BridgeReader& r) {
    const std::size_t n = r.count();
    return QByteArray(reinterpret_cast<const char*>(r.take(n)), static_cast<qsizetype>(n));
  }
  // The bytes where the message holds them, valid as long as the message: for a reader that
  // uses them at once instead of keeping a copy.
  static std::span<const std::uint8_t> view(BridgeReader& r) {
    const std::size_t n = r.count();
    return {r.take(n), n};
  }
};

template <>
struct AppCodec<wire::Text> {
  using value_type = QString;
  using arg_type = QString;
  static void write(BridgeWriter& w, const QString& v) { AppCodec<wire::Bytes>::write(w, v.toUtf8()); }
  static QString read(BridgeReader& r);
};

template <>
struct AppCodec<wire::DeviceId> {
  using value_type = u128;
  using arg_type = DeviceIdText;
  // The digits are their own UTF-8: the bytes of the text written as Text.
  static void write(BridgeWriter& w, const DeviceIdText& v) {
    const std::string_view text = v.text();
    w.count(text.size());
    w.append(text.data(), text.size());
  }
  static u128 read(BridgeReader& r) { return u128_from_text(AppCodec<wire::Text>::read(r).toStdString()); }
};

template <class E>
struct AppCodec<wire::Enum<E>> {
  using value_type = E;
  using arg_type = E;
  static void write(BridgeWriter& w, E v) { w.scalar<std::int32_t>(static_cast<std::int32_t>(v)); }
  static E read(BridgeReader& r) {
    const auto index = r.scalar<std::int32_t>();
    if (index < 0 || index >= wire::EnumInfo<E>::count) {
      throw BridgeRangeError("Index " + std::to_string(index) + " is out of range for " +
                              std::string(wire::EnumInfo<E>::name));
    }
    return static_cast<E>(index);
  }
};

template <class W>
struct AppCodec<wire::Opt<W>> {
  using value_type = std::optional<typename AppCodec<W>::value_type>;
  using arg_type = std::optional<typename AppCodec<W>::arg_type>;
  static void write(BridgeWriter& w, const arg_type& v) {
    w.u8(v ? 1 : 0);
    if (v) AppCodec<W>::write(w, *v);
  }
  static value_type read(BridgeReader& r) {
    if (r.u8() == 0) return std::nullopt;
    return AppCodec<W>::read(r);
  }
};

// A wire type whose values are their own bytes (a fixed-width number): a list of them travels
// as one block of bytes.
template <class W>
inline constexpr bool kBlockScalar = std::is_base_of_v<ScalarAppCodec<typename AppCodec<W>::value_type>, AppCodec<W>>;

template <class W>
struct AppCodec<wire::List<W>> {
  using value_type = std::vector<typename AppCodec<W>::value_type>;
  using arg_type = std::vector<typename AppCodec<W>::arg_type>;
  static void write(BridgeWriter& w, const arg_type& v) {
    w.count(v.size());
    if constexpr (kBlockScalar<W>) {
      w.append(v.data(), v.size() * sizeof(typename arg_type::value_type));
    } else {
      for (const auto& item : v) AppCodec<W>::write(w, item);
    }
  }
  static value_type read(BridgeReader& r) {
    const std::size_t n = r.count();
    value_type out;
    if constexpr (kBlockScalar<W>) {
      using T = typename value_type::value_type;
      const std::uint8_t* at = r.take(n * sizeof(T));  // n is below 2^31: the product fits
      out.resize(n);
      if (n != 0) std::memcpy(out.data(), at, n * sizeof(T));
    } else {
      for (std::size_t i = 0; i < n; ++i) out.push_back(AppCodec<W>::read(r));
    }
    return out;
  }
};

template <class... W>
struct AppCodec<wire::Tuple<W...>> {
  using value_type = std::tuple<typename AppCodec<W>::value_type...>;
  using arg_type = std::tuple<typename AppCodec<W>::arg_type...>;
  static void write(BridgeWriter& w, const arg_type& v) {
    std::apply([&](const auto&... item) { (AppCodec<W>::write(w, item), ...); }, v);
  }
  static value_type read(BridgeReader& r) { return value_type{AppCodec<W>::read(r)...}; }
};

template <class K, class V>
struct AppCodec<wire::Map<K, V>> {
  using value_type = std::map<typename AppCodec<K>::value_type, typename AppCodec<V>::value_type>;
  using arg_type = value_type;
  static value_type read(BridgeReader& r) {
    const std::size_t n = r.count();
    value_type out;
    for (std::size_t i = 0; i < n; ++i) {
      auto key = AppCodec<K>::read(r);
      auto value = AppCodec<V>::read(r);
      out.insert_or_assign(std::move(key), std::move(value));
    }
    return out;
  }
};

// Lent objects: a new count for the call, given back if the call is never sent.
template <wire::Obj T>
struct LentAppCodec {
  using arg_type = Opaque<T>;
  using value_type = Wrapper<T>;
  static void write(BridgeWriter& w, const Opaque<T>& v) {
    OpaqueHandle& handle = v.handle();
    const std::uint64_t h = handle.lend();
    const CoreLibWire::ArcFn decrement = OpaqueTypeData::of(T).decrement;
    w.on_abandon([decrement, h] { decrement(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h))); });
    w.scalar<std::uint64_t>(h);
  }
};
template <wire::Obj T>
struct AppCodec<wire::Read<T>> : LentAppCodec<T> {};
template <wire::Obj T>
struct AppCodec<wire::Write<T>> : LentAppCodec<T> {};

template <wire::Obj T>
struct AppCodec<wire::Owned<T>> {
  using arg_type = Opaque<T>;
  using value_type = Wrapper<T>;
  static void write(BridgeWriter& w, const Opaque<T>& v) {
    OpaqueHandle& handle = v.handle();
    const std::uint64_t h = handle.hand_over();
    w.on_abandon([&handle, keep = v, h] { handle.take_back(h); });
    w.scalar<std::uint64_t>(h);
  }
};

template <wire::Obj T>
struct AppCodec<wire::Object<T>> {
  using value_type = Wrapper<T>;
  using arg_type = Wrapper<T>;
  static value_type read(BridgeReader& r) {
    const auto handle = r.scalar<std::uint64_t>();
    const auto hint = r.scalar<std::int32_t>();
    return receive_wrapper<Wrapper<T>>(handle, hint);
  }
};

template <>
struct AppCodec<wire::HostFn> {
  using arg_type = HostFunction;
  using value_type = HostFunction;
  static void write(BridgeWriter& w, const HostFunction& f) { w.scalar<std::uint64_t>(encode_host_function(w, f)); }
};

// Error values: what an error reply carries.
template <class E>
struct AppErrorCodec {
  static constexpr bool has_decoder = false;
};
template <>
struct AppErrorCodec<wire::HidError> {
  static constexpr bool has_decoder = true;
  [[noreturn]] static void raise(BridgeReader& r) { throw HidError(AppCodec<wire::Text>::read(r).toStdString()); }
};

}  // namespace quvo::app
