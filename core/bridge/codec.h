// The byte codec of the function bridge: the argument reader over a vector handed in by the
// host, the reply writer, and one Codec<W> per wire type of quvo/wire.h.
//
//   Codec<W>::value_type            the library's C++ form of a decoded W
//   Codec<W>::read(ArgReader&)      decodes one W (throws Panic on malformed input)
//   Codec<W>::write(ReplyWriter&, v) appends one W
//
// Library objects and host functions have their codecs in core/bridge/adapter.h, which also
// knows the pools; the forms here are plain values only.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/base/values.h"
#include "quvo/boundary.h"
#include "quvo/wire.h"

namespace quvo::device {
class ReusableBuffer;
struct ScreenPull;
}  // namespace quvo::device

namespace quvo::bridge {

// A failure of a bridge call: it becomes the call's Panic reply with this text.
class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The prefix of every decoding failure that reports an error result.
inline constexpr std::string_view kDecodeFailurePrefix = "expected a successful result, got an error: ";
inline constexpr std::string_view kUnreachablePrefix = "internal error: entered unreachable code: ";

// ---- Byte vectors ----------------------------------------------------------------------------

// The non-null address that stands for an empty vector; it owns no storage.
std::uint8_t* empty_vector_placeholder();
// A new vector of `len` bytes (not cleared): malloc storage, or a small vector of that length
// freed earlier on this thread. Null when memory ran out.
std::uint8_t* new_vector(std::size_t len);
// Frees a vector made by the library (malloc storage of at least `len` bytes, or the
// placeholder); a small one is kept for the thread's next vector of that length.
void free_vector(std::uint8_t* vec, std::int64_t len);

// ---- Argument reader -------------------------------------------------------------------------

// Reads a call's arguments from the vector the host handed over. Reads are bounded by the
// vector's length; the data length is checked once, by finish(). The vector is freed by
// finish() or, at the latest, by the destructor.
class ArgReader {
 public:
  ArgReader(std::uint8_t* vec, std::int32_t vec_len, std::int32_t data_len)
      : vec_(vec), size_(vec_len > 0 ? static_cast<std::size_t>(vec_len) : 0), data_len_(data_len) {}
  ArgReader(const ArgReader&) = delete;
  ArgReader& operator=(const ArgReader&) = delete;
  ~ArgReader() { release(); }

  // The next n bytes; throws the unexpected-end failure when they pass the vector's end.
  const std::uint8_t* take(std::size_t n) {
    if (n > size_ - pos_) [[unlikely]] fail_past_end();
    const std::uint8_t* at = vec_ + pos_;
    pos_ += n;
    return at;
  }

  template <class T>
  T scalar() {
    T value;
    std::memcpy(&value, take(sizeof(T)), sizeof(T));
    return value;  // the library runs on little-endian machines only
  }

  // A count of zero or less is an empty value.
  std::size_t count() {
    const std::int32_t n = scalar<std::int32_t>();
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  std::size_t position() const { return pos_; }

  // The end check: the read position must equal the data length. Frees the vector.
  void finish() {
    if (static_cast<std::int64_t>(pos_) != static_cast<std::int64_t>(data_len_)) [[unlikely]] fail_length();
    release();
  }

  // Frees the vector now (decoding is over).
  void release() {
    if (vec_ == nullptr) return;
    free_vector(vec_, static_cast<std::int64_t>(size_));
    vec_ = nullptr;
    size_ = 0;
    pos_ = 0;
  }

 private:
  [[noreturn, gnu::cold]] static void fail_past_end();
  [[noreturn, gnu::cold]] void fail_length() const;
  std::uint8_t* vec_;
  std::size_t size_;
  std::int32_t data_len_;
  std::size_t pos_ = 0;
};

// ---- Reply writer ----------------------------------------------------------------------------

// A growable byte vector; a reply that fits its inline room is built there without any
// allocation, and release_trimmed() answers it in malloc storage of its final size, so that the
// host can release it through the library's free exports.
class ReplyWriter {
 public:
  ReplyWriter() = default;
  explicit ReplyWriter(std::uint8_t action) { u8(action); }
  ReplyWriter(const ReplyWriter&) = delete;
  ReplyWriter& operator=(const ReplyWriter&) = delete;
  ReplyWriter(ReplyWriter&& other) noexcept { take(other); }
  ReplyWriter& operator=(ReplyWriter&& other) noexcept;
  ~ReplyWriter() {
    if (home_ || on_heap()) reset();
  }

  void append(const void* bytes, std::size_t n) {
    // The room at hand is filled inline (a scalar is one move); growing is out of line.
    if (n <= cap_ - len_) {
      if (n != 0) std::memcpy(data_ + len_, bytes, n);
      len_ += n;
      return;
    }
    append_growing(bytes, n);
  }
  void u8(std::uint8_t v) { append(&v, 1); }
  template <class T>
  void scalar(T v) {
    append(&v, sizeof(T));
  }
  // Counts are written as the low 32 bits of the length.
  void count(std::size_t n) { scalar<std::int32_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(n))); }

  std::size_t size() const { return len_; }
  const std::uint8_t* data() const { return data_; }
  void clear() { len_ = 0; }

  // Gives up the storage trimmed to exactly size() bytes (never null: an empty reply answers
  // the library's empty-vector placeholder). Lent storage is copied out and given back first.
  std::uint8_t* release_trimmed();

  // Continues the reply in storage lent by `home` that already holds the rest of the reply after
  // the bytes written so far (at most kLentReplyRoom of them), which are copied into its front;
  // the reply is then `total` bytes long. The reply hands that storage to the host, which gives
  // it back to `home` when it releases it.
  void adopt_lent(std::uint8_t* storage, std::size_t total, std::shared_ptr<device::ReusableBuffer> home);
  bool is_lent() const { return home_ != nullptr; }
  // Gives up lent storage as it is; `home` receives where it goes back.
  std::uint8_t* release_lent(std::shared_ptr<device::ReusableBuffer>& home);

 private:
  static constexpr std::size_t kInline = 64;
  bool on_heap() const { return data_ != inline_; }
  void grow(std::size_t need);
  void append_growing(const void* bytes, std::size_t n);
  void unlend();
  // Moves `other`'s bytes here (this holds nothing) and leaves `other` empty.
  void take(ReplyWriter& other) noexcept;
  void reset() noexcept;
  std::uint8_t inline_[kInline];
  std::uint8_t* data_ = inline_;
  std::size_t len_ = 0;
  std::size_t cap_ = kInline;
  std::shared_ptr<device::ReusableBuffer> home_;  // set while data_ is lent storage
};

// Room that a body leaves in front of bytes it writes into lent storage: the action byte and
// the count of a byte-list result.
inline constexpr std::size_t kLentReplyRoom = 1 + sizeof(std::int32_t);

// ---- Device ids and texts --------------------------------------------------------------------

enum class DeviceIdError { Empty, InvalidDigit, TooLarge };
// Parses a device id text: one leading '+' allowed, leading zeros allowed, no '-'.
std::optional<u128> parse_device_id(std::string_view text, DeviceIdError* error = nullptr);
std::string_view device_id_error_text(DeviceIdError error);

// ---- Codecs of plain values ------------------------------------------------------------------

template <class W>
struct Codec;

template <class T, class Wire>
struct ScalarCodec {
  using value_type = T;
  static T read(ArgReader& r) { return r.template scalar<T>(); }
  static void write(ReplyWriter& w, T v) { w.scalar<T>(v); }
};

template <>
struct Codec<wire::U8> : ScalarCodec<std::uint8_t, wire::U8> {};
template <>
struct Codec<wire::U16> : ScalarCodec<std::uint16_t, wire::U16> {};
template <>
struct Codec<wire::I16> : ScalarCodec<std::int16_t, wire::I16> {};
template <>
struct Codec<wire::U32> : ScalarCodec<std::uint32_t, wire::U32> {};
template <>
struct Codec<wire::I32> : ScalarCodec<std::int32_t, wire::I32> {};
template <>
struct Codec<wire::U64> : ScalarCodec<std::uint64_t, wire::U64> {};
template <>
struct Codec<wire::Usize> : ScalarCodec<std::uint64_t, wire::Usize> {};
template <>
struct Codec<wire::F64> : ScalarCodec<double, wire::F64> {};

template <>
struct Codec<wire::Bool> {
  using value_type = bool;
  static bool read(ArgReader& r) { return r.scalar<std::uint8_t>() != 0; }
  static void write(ReplyWriter& w, bool v) { w.u8(v ? 1 : 0); }
};

template <>
struct Codec<wire::Bytes> {
  using value_type = std::vector<std::uint8_t>;
  static value_type read(ArgReader& r) {
    const std::size_t n = r.count();
    const std::uint8_t* at = r.take(n);
    return value_type(at, at + n);
  }
  static void write(ReplyWriter& w, std::span<const std::uint8_t> bytes) {
    w.count(bytes.size());
    w.append(bytes.data(), bytes.size());
  }
  // A screen pull copied in place into its device's reply buffer, after kLentReplyRoom bytes.
  static void write(ReplyWriter& w, device::ScreenPull&& pull);
};

// Strict UTF-8 text.
template <>
struct Codec<wire::Text> {
  using value_type = std::string;
  static std::string read(ArgReader& r);
  static void write(ReplyWriter& w, std::string_view text) {
    w.count(text.size());
    w.append(text.data(), text.size());
  }
};

template <>
struct Codec<wire::DeviceId> {
  using value_type = u128;
  static u128 read(ArgReader& r);
  static void write(ReplyWriter& w, u128 id);
};

template <class E>
struct Codec<wire::Enum<E>> {
  using value_type = E;
  static E read(ArgReader& r) {
    const std::int32_t index = r.scalar<std::int32_t>();
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(wire::EnumInfo<E>::count)) {
      throw Panic(std::string(kUnreachablePrefix) + "Invalid variant for " + std::string(wire::EnumInfo<E>::name) +
                  ": " + std::to_string(index));
    }
    return static_cast<E>(index);
  }
  template <class X>
  static void write(ReplyWriter& w, X v) {
    static_assert(std::is_enum_v<X>);
    w.scalar<std::int32_t>(static_cast<std::int32_t>(v));
  }
};

template <class W>
struct Codec<wire::Opt<W>> {
  using value_type = std::optional<typename Codec<W>::value_type>;
  static value_type read(ArgReader& r) {
    if (r.scalar<std::uint8_t>() == 0) return std::nullopt;
    return Codec<W>::read(r);
  }
  template <class O>
  static void write(ReplyWriter& w, O&& value) {
    if (!value) {
      w.u8(0);
      return;
    }
    w.u8(1);
    if constexpr (std::is_rvalue_reference_v<O&&>) {
      Codec<W>::write(w, std::move(*value));
    } else {
      Codec<W>::write(w, *value);
    }
  }
};

// A wire type whose values are their own bytes (a fixed-width number): a list of them travels
// as one block of bytes.
template <class W>
inline constexpr bool kBlockScalar = std::is_base_of_v<ScalarCodec<typename Codec<W>::value_type, W>, Codec<W>>;

template <class W>
struct Codec<wire::List<W>> {
  using value_type = std::vector<typename Codec<W>::value_type>;
  // Element by element: nothing is reserved from a count that came from outside. A list of
  // numbers is taken in one block once the bytes are known to be there.
  static value_type read(ArgReader& r) {
    const std::size_t n = r.count();
    value_type out;
    if constexpr (kBlockScalar<W>) {
      using T = typename Codec<W>::value_type;
      const std::uint8_t* at = r.take(n * sizeof(T));  // n is below 2^31: the product fits
      out.resize(n);
      if (n != 0) std::memcpy(out.data(), at, n * sizeof(T));
    } else {
      for (std::size_t i = 0; i < n; ++i) out.push_back(Codec<W>::read(r));
    }
    return out;
  }
  template <class R>
  static void write(ReplyWriter& w, R&& range) {
    w.count(std::size(range));
    if constexpr (kBlockScalar<W> && std::ranges::contiguous_range<R> &&
                  std::is_same_v<std::ranges::range_value_t<R>, typename Codec<W>::value_type>) {
      w.append(std::ranges::data(range), std::ranges::size(range) * sizeof(std::ranges::range_value_t<R>));
      return;
    }
    for (auto&& item : range) {
      if constexpr (std::is_rvalue_reference_v<R&&>) {
        Codec<W>::write(w, std::move(item));
      } else {
        Codec<W>::write(w, item);
      }
    }
  }
};

template <class... W>
struct Codec<wire::Tuple<W...>> {
  using value_type = std::tuple<typename Codec<W>::value_type...>;
  static value_type read(ArgReader& r) {
    // Braced initialisation keeps the reads in order.
    return value_type{Codec<W>::read(r)...};
  }
  template <class T>
  static void write(ReplyWriter& w, T&& tuple) {
    write_each(w, std::forward<T>(tuple), std::index_sequence_for<W...>{});
  }

 private:
  template <class T, std::size_t... I>
  static void write_each(ReplyWriter& w, T&& tuple, std::index_sequence<I...>) {
    (Codec<W>::write(w, std::get<I>(std::forward<T>(tuple))), ...);
  }
};

// A map travels as a list of (key, value) tuples; a repeated key keeps the last value.
template <class K, class V>
struct Codec<wire::Map<K, V>> {
  using value_type = std::map<typename Codec<K>::value_type, typename Codec<V>::value_type>;
  static value_type read(ArgReader& r) {
    const std::size_t n = r.count();
    value_type out;
    for (std::size_t i = 0; i < n; ++i) {
      auto key = Codec<K>::read(r);
      auto value = Codec<V>::read(r);
      out.insert_or_assign(std::move(key), std::move(value));
    }
    return out;
  }
  template <class M>
  static void write(ReplyWriter& w, const M& map) {
    w.count(std::size(map));
    for (const auto& [key, value] : map) {
      Codec<K>::write(w, key);
      Codec<V>::write(w, value);
    }
  }
};

// ---- Error values ----------------------------------------------------------------------------

template <class W>
struct ErrorCodec;

template <>
struct ErrorCodec<wire::NoValue> {
  template <class E>
  static void write(ReplyWriter&, const E&) {}
};

// Any error value with a `details` text (quvo::HidError).
template <>
struct ErrorCodec<wire::HidError> {
  template <class E>
  static void write(ReplyWriter& w, const E& e) {
    Codec<wire::Text>::write(w, e.details);
  }
};

// The protocol's error value: `variant` (the index) and `value` (the usize of variants 0 and 2,
// the report id of variant 6).
template <>
struct ErrorCodec<wire::ReportCodecError> {
  template <class E>
  static void write(ReplyWriter& w, const E& e) {
    const auto index = static_cast<std::int32_t>(e.variant);
    w.scalar<std::int32_t>(index);
    if (index == 0 || index == 2) w.scalar<std::uint64_t>(static_cast<std::uint64_t>(e.value));
    if (index == 6) w.u8(static_cast<std::uint8_t>(e.value));
  }
};

template <>
struct ErrorCodec<wire::UtilityError> {
  static void write(ReplyWriter& w, const UtilityError& e);
};

}  // namespace quvo::bridge
