/*
 * Carries out the list, sub-view, copy and debug operations of a view onto a shared, locked
 * buffer. Each bounds check adds the position to the view's offset and compares it with the whole
 * buffer's length, so an access may reach beyond the view's own len. Failures surface in three
 * ways: vec answers absent silently, ref_at also logs, and into_vec throws with the same text.
 */
#include "api/quvo_device/bytes/shared_bytes.h"

#include <algorithm>
#include <cstring>

#include "api/log.h"

namespace quvo::device {

namespace {

// Digits come out lowest first and are reversed at the end. Zero needs its own answer because the
// loop would leave the string empty.
std::string u128_decimal(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string digits;
  while (v != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

RwBytes::RwBytes() : bytes_(std::make_shared<SharedBytes>(ByteVec{})) {}

RwBytes RwBytes::from_vec(ByteVec data) {
  const std::uint64_t n = data.size();
  return RwBytes(std::make_shared<SharedBytes>(std::move(data)), 0, n);
}

std::string out_of_bounds_text(std::uint64_t offset, std::uint64_t k, std::uint64_t n,
                               std::uint64_t buffer_len) {
  const unsigned __int128 start = static_cast<unsigned __int128>(offset) + k;
  return "Index out of bounds for bytes: " + u128_decimal(start) + " + " + std::to_string(n) + " > " +
         std::to_string(buffer_len);
}

std::optional<ByteVec> RwBytes::vec(std::uint64_t k, std::optional<std::uint64_t> n,
                                    std::optional<ByteVec> value) const {
  std::uint64_t p;
  if (!checked_add(offset_, k, &p)) return std::nullopt;
  if (value) {
    const std::uint64_t count = n.value_or(value->size());
    if (count > value->size()) return std::nullopt;
    const bool written = bytes_->with([&](std::span<std::uint8_t> buf) {
      if (!range_inside(p, count, buf.size())) return false;
      // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
      if (count != 0) std::memcpy(buf.data() + p, value->data(), count);
      return true;
    });
    if (!written) return std::nullopt;
    return value;
  }
  return bytes_->with([&](std::span<std::uint8_t> buf) -> std::optional<ByteVec> {
    const std::uint64_t size = buf.size();
    // With p past the end, size - p would wrap, so count becomes 0 and the range check below still
    // refuses because p exceeds size. With p equal to size the answer is an empty list.
    const std::uint64_t count = n ? *n : (p > size ? 0 : size - p);
    if (!range_inside(p, count, size)) return std::nullopt;
    return ByteVec(buf.begin() + static_cast<std::ptrdiff_t>(p),
                   buf.begin() + static_cast<std::ptrdiff_t>(p + count));
  });
}

std::optional<RwBytes> RwBytes::ref_at(std::uint64_t k, std::uint64_t n) const {
  // The buffer's length never changes, but the check is still made under its lock so that the
  // view is made atomically with respect to other accesses.
  const std::uint64_t size = bytes_->with([](std::span<std::uint8_t> buf) { return buf.size(); });
  std::uint64_t start;
  if (checked_add(offset_, k, &start) && range_inside(start, n, size)) {
    return RwBytes(bytes_, start, n);
  }
  // The parts are passed separately because start holds a wrapped sum when the addition
  // overflowed.
  log_message(out_of_bounds_text(offset_, k, n, size));
  return std::nullopt;
}

ByteVec RwBytes::into_vec() const {
  // Filled under the lock and read after its release, so the error text is built and thrown with
  // the lock free.
  std::uint64_t size = 0;
  std::optional<ByteVec> out = bytes_->with([&](std::span<std::uint8_t> buf) -> std::optional<ByteVec> {
    size = buf.size();
    if (!range_inside(offset_, len_, size)) return std::nullopt;
    return ByteVec(buf.begin() + static_cast<std::ptrdiff_t>(offset_),
                   buf.begin() + static_cast<std::ptrdiff_t>(offset_ + len_));
  });
  if (!out) throw FatalError(out_of_bounds_text(offset_, 0, len_, size));
  return std::move(*out);
}

RwBytes RwBytes::deep_clone() const {
  ByteVec copy = bytes_->with([](std::span<std::uint8_t> buf) { return ByteVec(buf.begin(), buf.end()); });
  return RwBytes(std::make_shared<SharedBytes>(std::move(copy)), offset_, len_);
}

std::string RwBytes::debug_string() const {
  std::string s = "RwBytes { bytes: Mutex { is_locked: ";
  // Both flags are read without taking the lock and in separate loads, so they may describe
  // different moments.
  s += flag(bytes_->is_locked());
  s += ", has_waiters: ";
  s += flag(bytes_->has_waiters());
  s += " }, offset: ";
  s += std::to_string(offset_);
  s += ", len: ";
  s += std::to_string(len_);
  s += " }";
  return s;
}

}  // namespace quvo::device
