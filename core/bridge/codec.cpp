#include "bridge/codec.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "api/utility/utf8.h"
#include "api/log.h"
#include "bridge/thread_owned.h"
#include "api/quvo_device/bytes/reusable_buffer.h"
#include "api/quvo_device/device_api/screen_ops.h"

namespace quvo {

std::string u128_to_string(u128 value) {
  char digits[40];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  while (n > 0) out.push_back(digits[--n]);
  return out;
}

}  // namespace quvo

namespace quvo::bridge {

namespace {
std::uint8_t g_placeholder_byte = 0;

// Small vectors freed on a thread are kept for the next vectors of the same length made on that
// thread: a call's argument vector and its reply come and go at the same lengths call after call,
// so a call then costs no trip through malloc. One vector is kept per slot, the slot chosen by
// the length (a vector of another length there makes room). A kept vector is plain malloc storage
// of its length; one freed on another thread simply joins that thread's cache, and the vectors
// still kept when a thread ends are freed with it.
constexpr std::size_t kCachedVectorMax = 64;
constexpr std::size_t kCacheSlots = 16;
struct VectorCache {
  struct Slot {
    std::uint8_t* vec = nullptr;
    std::size_t len = 0;
  };
  Slot slots[kCacheSlots];
  ~VectorCache() {
    for (Slot& slot : slots) std::free(std::exchange(slot.vec, nullptr));
  }
};
// Once the thread's cache is gone, its vectors go straight to malloc and free.
using ThreadVectors = ThreadOwned<VectorCache>;
}  // namespace

std::uint8_t* empty_vector_placeholder() { return &g_placeholder_byte; }

std::uint8_t* new_vector(std::size_t len) {
  if (VectorCache* cache = ThreadVectors::existing(); cache != nullptr && len <= kCachedVectorMax) {
    VectorCache::Slot& slot = cache->slots[len % kCacheSlots];
    if (slot.len == len && slot.vec != nullptr) return std::exchange(slot.vec, nullptr);
  }
  return static_cast<std::uint8_t*>(std::malloc(len == 0 ? 1 : len));
}

void free_vector(std::uint8_t* vec, std::int64_t len) {
  if (len <= 0 || vec == nullptr || vec == &g_placeholder_byte) return;
  if (static_cast<std::uint64_t>(len) <= kCachedVectorMax) {
    if (VectorCache* cache = ThreadVectors::get(); cache != nullptr) {
      VectorCache::Slot& slot = cache->slots[static_cast<std::size_t>(len) % kCacheSlots];
      if (slot.vec != nullptr) std::free(slot.vec);  // makes room
      slot.vec = vec;
      slot.len = static_cast<std::size_t>(len);
      return;
    }
  }
  std::free(vec);
}

// ---- ArgReader -------------------------------------------------------------------------------

void ArgReader::fail_past_end() {
  throw Panic(std::string(kDecodeFailurePrefix) + "failed to fill whole buffer");
}

void ArgReader::fail_length() const {
  throw Panic("argument length mismatch: data length " + std::to_string(data_len_) + ", read position " +
              std::to_string(static_cast<std::int64_t>(pos_)));
}

// ---- ReplyWriter -----------------------------------------------------------------------------

namespace {
// Copies the bytes of an inline reply without a call for the usual few bytes (overlapping
// moves of fixed width).
void copy_small(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    to[0] = from[0];
  }
}
}  // namespace

void ReplyWriter::take(ReplyWriter& other) noexcept {
  if (other.on_heap()) {
    data_ = other.data_;
    cap_ = other.cap_;
  } else {
    std::memcpy(inline_, other.inline_, other.len_);
  }
  len_ = other.len_;
  home_ = std::move(other.home_);
  other.data_ = other.inline_;
  other.cap_ = kInline;
  other.len_ = 0;
}

void ReplyWriter::reset() noexcept {
  if (home_) {
    home_->give_back();
    home_.reset();
  } else if (on_heap()) {
    std::free(data_);
  }
  data_ = inline_;
  cap_ = kInline;
  len_ = 0;
}

void ReplyWriter::adopt_lent(std::uint8_t* storage, std::size_t total,
                             std::shared_ptr<device::ReusableBuffer> home) {
  if (len_ > kLentReplyRoom || total < len_) {
    home->give_back();
    throw std::logic_error("a reply cannot continue in lent storage");
  }
  std::memcpy(storage, data_, len_);
  reset();
  data_ = storage;
  len_ = total;
  cap_ = total;
  home_ = std::move(home);
}

void Codec<wire::Bytes>::write(ReplyWriter& w, device::ScreenPull&& pull) {
  if (pull.storage == nullptr || w.size() + sizeof(std::int32_t) != kLentReplyRoom) {
    write(w, pull.storage == nullptr ? std::span<const std::uint8_t>(pull.copy)
                                     : std::span<const std::uint8_t>(pull.storage + kLentReplyRoom, pull.len));
    return;
  }
  const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(pull.len));
  std::uint8_t* storage = pull.take_storage();
  std::memcpy(storage + w.size(), &n, sizeof n);
  w.adopt_lent(storage, kLentReplyRoom + pull.len, pull.home);
}

std::uint8_t* ReplyWriter::release_lent(std::shared_ptr<device::ReusableBuffer>& home) {
  std::uint8_t* out = data_;
  home = std::move(home_);
  data_ = inline_;
  cap_ = kInline;
  len_ = 0;
  return out;
}

void ReplyWriter::unlend() {
  // Lent storage cannot grow or be handed over as malloc storage: the bytes move to the heap.
  auto* own = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(len_, kInline + 1)));
  if (own == nullptr) throw std::bad_alloc();
  std::memcpy(own, data_, len_);
  home_->give_back();
  home_.reset();
  data_ = own;
  cap_ = std::max<std::size_t>(len_, kInline + 1);
}

ReplyWriter& ReplyWriter::operator=(ReplyWriter&& other) noexcept {
  if (this != &other) {
    reset();
    take(other);
  }
  return *this;
}

void ReplyWriter::grow(std::size_t need) {
  if (home_) unlend();
  std::size_t cap = cap_;
  while (cap < need) {
    if (cap > (SIZE_MAX >> 1)) throw std::bad_alloc();
    cap *= 2;
  }
  std::uint8_t* bigger = nullptr;
  if (on_heap()) {
    bigger = static_cast<std::uint8_t*>(std::realloc(data_, cap));
  } else {
    bigger = static_cast<std::uint8_t*>(std::malloc(cap));
    if (bigger != nullptr) std::memcpy(bigger, inline_, len_);
  }
  if (bigger == nullptr) throw std::bad_alloc();
  data_ = bigger;
  cap_ = cap;
}

void ReplyWriter::append_growing(const void* bytes, std::size_t n) {
  if (n == 0) return;
  if (n > SIZE_MAX - len_) throw std::bad_alloc();
  if (len_ + n > cap_) grow(len_ + n);
  std::memcpy(data_ + len_, bytes, n);
  len_ += n;
}

std::uint8_t* ReplyWriter::release_trimmed() {
  if (home_) unlend();
  if (len_ == 0) {
    reset();
    return empty_vector_placeholder();
  }
  std::uint8_t* out = nullptr;
  if (on_heap()) {
    out = data_;
    if (cap_ != len_) {
      auto* trimmed = static_cast<std::uint8_t*>(std::realloc(data_, len_));
      if (trimmed != nullptr) out = trimmed;
    }
    data_ = inline_;  // handed over, not freed
  } else {
    // The one vector of the reply, of its final size; nothing else to give back.
    out = new_vector(len_);
    if (out == nullptr) throw std::bad_alloc();
    copy_small(out, inline_, len_);
    len_ = 0;
    return out;
  }
  reset();
  return out;
}

// ---- Device ids ------------------------------------------------------------------------------

std::optional<u128> parse_device_id(std::string_view text, DeviceIdError* error) {
  auto failed = [&](DeviceIdError e) -> std::optional<u128> {
    if (error) *error = e;
    return std::nullopt;
  };
  if (text.empty()) return failed(DeviceIdError::Empty);
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return failed(DeviceIdError::InvalidDigit);
  // Every call of a device's row parses an id, so no digit costs a 128-bit multiplication: the
  // digits are gathered nineteen at a time in 64 bits. Up to 38 significant digits always fit;
  // 39 fit up to the largest value, compared as text. Read from the left, digits that are too
  // large are told before a later character that is no digit.
  // (One pass over the characters: find_first_not_of with a set searches the set for each one.)
  std::size_t end = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  constexpr std::string_view kMaxText = "340282366920938463463374607431768211455";
  const std::string_view leading = text.substr(0, end);
  const std::string_view digits = leading.substr(std::min(leading.find_first_not_of('0'), leading.size()));
  if (digits.size() > kMaxText.size() || (digits.size() == kMaxText.size() && digits > kMaxText)) {
    return failed(DeviceIdError::TooLarge);
  }
  if (end < text.size()) return failed(DeviceIdError::InvalidDigit);
  constexpr std::size_t kRun = 19;
  u128 value = 0;
  for (std::size_t at = 0; at < digits.size(); at += kRun) {
    const std::string_view run = digits.substr(at, kRun);
    std::uint64_t part = 0, scale = 1;
    for (char c : run) {
      part = part * 10 + static_cast<unsigned>(c - '0');
      scale *= 10;
    }
    value = value * scale + part;
  }
  return value;
}

std::string_view device_id_error_text(DeviceIdError error) {
  switch (error) {
    case DeviceIdError::Empty: return "cannot read a device id from an empty text";
    case DeviceIdError::InvalidDigit: return "invalid digit in device id";
    case DeviceIdError::TooLarge: return "device id too large for 128 bits";
  }
  return {};
}

u128 Codec<wire::DeviceId>::read(ArgReader& r) {
  const std::size_t n = r.count();
  const std::uint8_t* at = r.take(n);
  const std::string_view text(reinterpret_cast<const char*>(at), n);
  DeviceIdError error{};
  // Digits are their own UTF-8: only a text that is no id is checked as a text, whose fault is
  // then told first.
  if (const auto id = parse_device_id(text, &error)) return *id;
  const std::string description = utf8::error_description(std::span<const std::uint8_t>(at, n));
  if (!description.empty()) throw Panic(std::string(kDecodeFailurePrefix) + description);
  throw Panic(std::string(kDecodeFailurePrefix) + std::string(device_id_error_text(error)));
}

void Codec<wire::DeviceId>::write(ReplyWriter& w, u128 id) { Codec<wire::Text>::write(w, u128_to_string(id)); }

std::string Codec<wire::Text>::read(ArgReader& r) {
  const std::size_t n = r.count();
  const std::uint8_t* at = r.take(n);
  const std::string description = utf8::error_description(std::span<const std::uint8_t>(at, n));
  if (!description.empty()) throw Panic(std::string(kDecodeFailurePrefix) + description);
  return std::string(reinterpret_cast<const char*>(at), n);
}

// ---- Error values ----------------------------------------------------------------------------

void ErrorCodec<wire::UtilityError>::write(ReplyWriter& w, const UtilityError& e) {
  w.scalar<std::int32_t>(static_cast<std::int32_t>(e.kind));
  switch (e.kind) {
    case UtilityError::Kind::Unavailable: break;
    case UtilityError::Kind::ValueOutOfRange: Codec<wire::DeviceId>::write(w, e.value); break;
    default: Codec<wire::Text>::write(w, e.text); break;
  }
}

}  // namespace quvo::bridge
