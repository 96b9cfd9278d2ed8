#pragma once

// The library's one byte container.
//
// `SharedBytes` is a fixed-length byte vector behind one exclusive lock, shared by reference
// counting. `RwBytes` is a view {buffer, offset, len} onto it; every device record is such a view
// with field accessors on top (see record/record.h), and sub-records are further views onto the
// same buffer, so a write through any view shows through all of them.
//
// Bounds rule, used by every accessor: an access at position k relative to the view touches the
// buffer from p = offset + k. A field of width w is there when p + w - 1 < L, L being the length of
// the whole shared buffer (never the view's `len`). All sums are overflow-checked: a position that
// does not fit in 64 bits is past the end.
//
// Every accessor takes the buffer lock once, does all its reading and writing under it and
// releases it before returning. The scalar accessors allocate nothing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quvo::device {

using ByteVec = std::vector<std::uint8_t>;

// A fatal error of a record or view operation (an into_vec past the buffer's end, a missing
// header field, ...). Inside a bridge call it becomes a failed call carrying the text.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Position arithmetic: `*out = a + b`, false when the sum does not fit in 64 bits.
inline bool checked_add(std::uint64_t a, std::uint64_t b, std::uint64_t* out) {
  return !__builtin_add_overflow(a, b, out);
}

// True when [p, p + n) lies inside a buffer of length `size` (overflow-checked).
inline bool range_inside(std::uint64_t p, std::uint64_t n, std::uint64_t size) {
  return p <= size && n <= size - p;
}

class SharedBytes {
 public:
  explicit SharedBytes(ByteVec data) noexcept : data_(std::move(data)) {}
  SharedBytes(const SharedBytes&) = delete;
  SharedBytes& operator=(const SharedBytes&) = delete;

  // The length is fixed when the buffer is made; no operation changes it, so reading it needs no
  // lock.
  std::uint64_t size() const noexcept { return data_.size(); }

  // Runs fn(std::span<uint8_t>) over the whole buffer under the lock and answers its result.
  template <class F>
  decltype(auto) with(F&& fn) {
    Hold held(*this);
    return std::forward<F>(fn)(std::span<std::uint8_t>(data_));
  }

  // State of the lock, for the debug text.
  bool is_locked() const noexcept { return (state_.load(std::memory_order_relaxed) & kLocked) != 0; }
  bool has_waiters() const noexcept { return state_.load(std::memory_order_relaxed) >= kWaiter; }

 private:
  // The lock in one word: the held bit and the count of waiting threads. Taking a free lock is
  // one compare-and-swap, giving it back one fetch-and-subtract; only a waiter sleeps (on the word).
  static constexpr std::uint32_t kLocked = 1;
  static constexpr std::uint32_t kWaiter = 2;

  class Hold {
   public:
    explicit Hold(SharedBytes& b) : b_(b) {
      std::uint32_t s = 0;
      if (b_.state_.compare_exchange_strong(s, kLocked, std::memory_order_acquire, std::memory_order_relaxed)) return;
      b_.state_.fetch_add(kWaiter, std::memory_order_relaxed);
      s = b_.state_.load(std::memory_order_relaxed);
      for (;;) {
        if ((s & kLocked) == 0) {
          if (b_.state_.compare_exchange_weak(s, (s | kLocked) - kWaiter, std::memory_order_acquire,
                                              std::memory_order_relaxed))
            return;
          continue;
        }
        b_.state_.wait(s, std::memory_order_relaxed);
        s = b_.state_.load(std::memory_order_relaxed);
      }
    }
    // The holder's bit is set, so taking one away clears it: one locked add, where a fetch-and
    // whose old value is needed is a compare-and-swap loop.
    ~Hold() {
      if (b_.state_.fetch_sub(kLocked, std::memory_order_release) >= kWaiter) b_.state_.notify_one();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    SharedBytes& b_;
  };

  std::atomic<std::uint32_t> state_{0};
  ByteVec data_;
};

class RwBytes {
 public:
  // A view over a new empty buffer (offset 0, len 0).
  RwBytes();
  RwBytes(std::shared_ptr<SharedBytes> bytes, std::uint64_t offset, std::uint64_t len) noexcept
      : bytes_(std::move(bytes)), offset_(offset), len_(len) {}

  // A view over a new buffer holding exactly `data` (offset 0, len = its size); no copy.
  static RwBytes from_vec(ByteVec data);

  const std::shared_ptr<SharedBytes>& shared() const noexcept { return bytes_; }
  std::uint64_t offset() const noexcept { return offset_; }
  std::uint64_t len() const noexcept { return len_; }
  // Length of the whole shared buffer (library-internal; no API function answers it).
  std::uint64_t buffer_len() const noexcept { return bytes_->size(); }

  // Scalar accessors: a given value is written first, then the field is read back. Absent (and
  // nothing written) when the field's last byte lies past the buffer's end.
  std::optional<std::uint8_t> u8(std::uint64_t k, std::optional<std::uint8_t> v = {}) const {
    return scalar(k, v);
  }
  std::optional<std::uint16_t> u16(std::uint64_t k, std::optional<std::uint16_t> v = {}) const {
    return scalar(k, v);
  }
  std::optional<std::int16_t> i16(std::uint64_t k, std::optional<std::int16_t> v = {}) const {
    return scalar(k, v);
  }
  std::optional<std::uint32_t> u32(std::uint64_t k, std::optional<std::uint32_t> v = {}) const {
    return scalar(k, v);
  }
  std::optional<std::uint8_t> read_u8(std::uint64_t k) const { return scalar<std::uint8_t>(k, {}); }
  std::optional<std::uint16_t> read_u16(std::uint64_t k) const { return scalar<std::uint16_t>(k, {}); }
  std::optional<std::int16_t> read_i16(std::uint64_t k) const { return scalar<std::int16_t>(k, {}); }
  std::optional<std::uint32_t> read_u32(std::uint64_t k) const { return scalar<std::uint32_t>(k, {}); }

  // Generic little-endian scalar access for any unsigned or signed integer width up to 8 bytes.
  template <class T>
  std::optional<T> scalar(std::uint64_t k, std::optional<T> v) const {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
    return with_field(k, sizeof(T), [&](std::uint8_t* at) {
      if (v) store_le(at, *v);
      return load_le<T>(at);
    });
  }

  // Runs fn(uint8_t* at) under one hold of the buffer lock when the `width` bytes at k lie inside
  // the shared buffer, and answers its result; absent (fn not run) otherwise. The building block
  // of every field kind of the record model.
  template <class F>
  auto with_field(std::uint64_t k, std::uint64_t width, F&& fn) const
      -> std::optional<std::invoke_result_t<F&, std::uint8_t*>> {
    using R = std::invoke_result_t<F&, std::uint8_t*>;
    std::uint64_t p;
    if (!checked_add(offset_, k, &p)) return std::nullopt;
    return bytes_->with([&](std::span<std::uint8_t> buf) -> std::optional<R> {
      if (!range_inside(p, width, buf.size())) return std::nullopt;
      return fn(buf.data() + p);
    });
  }

  // Byte list at k. Read (no value): n bytes, or up to the end of the shared buffer when n is
  // absent; absent when they pass the end. Write: the first n (default: all) bytes of the value;
  // absent and nothing written when n exceeds the value or the bytes pass the end; otherwise the
  // given value itself is answered (not read back).
  std::optional<ByteVec> vec(std::uint64_t k, std::optional<std::uint64_t> n = {},
                             std::optional<ByteVec> value = {}) const;

  // A sub-view of n bytes at k on the same buffer; absent, with the log line
  // "Index out of bounds for bytes: {start} + {n} > {L}", when it passes the buffer's end.
  std::optional<RwBytes> ref_at(std::uint64_t k, std::uint64_t n) const;

  // Copy of the view's window; throws FatalError when the window passes the buffer's end.
  ByteVec into_vec() const;

  // A view on a copy of the whole buffer (not only the window), same offset and len.
  RwBytes deep_clone() const;

  // Text at k in the device encoding byte `encoding` (2 GB18030, 3 UTF-16LE, 4 UTF-8); see
  // text_encoding.h. Absent for another encoding byte.
  std::optional<std::string> str(std::uint8_t encoding, std::uint64_t k,
                                 std::optional<std::string> value = {}) const;

  // "RwBytes { bytes: Mutex { is_locked: false, has_waiters: false }, offset: 0, len: 8 }"
  std::string debug_string() const;

  template <class T>
  static void store_le(std::uint8_t* at, T v) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
  template <class T>
  static T load_le(const std::uint8_t* at) {
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | (U(at[i]) << (8 * i)));
    return static_cast<T>(u);
  }

 private:
  std::shared_ptr<SharedBytes> bytes_;
  std::uint64_t offset_ = 0;
  std::uint64_t len_ = 0;
};

// "Index out of bounds for bytes: {start} + {n} > {L}", with start given as offset + k so that a
// sum past 64 bits is still written as its true value.
std::string out_of_bounds_text(std::uint64_t offset, std::uint64_t k, std::uint64_t n,
                               std::uint64_t buffer_len);

}  // namespace quvo::device
