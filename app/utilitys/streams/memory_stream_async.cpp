#include "utilitys/streams/memory_stream_async.h"

#include <limits>

namespace quvo::app {

MemoryStreamAsync::~MemoryStreamAsync() { destroy(); }

template <class T, class Deliver>
Future<T> MemoryStreamAsync::read(std::size_t n, Deliver deliver) {
  Future<T> result;
  if (destroyed_ || position_ > std::numeric_limits<std::size_t>::max() - n) {
    result.fail(std::make_exception_ptr(MemoryStreamDestroyedError()));
    return result;
  }
  const std::size_t start = position_;
  position_ += n;
  if (position_ <= buffer_.size()) {
    result.complete(deliver(start));
    return result;
  }
  if (onWait_) onWait_();
  waiters_.push_back(Waiter{position_, [this, result, start, deliver](bool arrived) {
                              if (arrived) {
                                result.complete(deliver(start));
                              } else {
                                result.fail(std::make_exception_ptr(MemoryStreamDestroyedError()));
                              }
                            }});
  return result;
}

std::uint32_t MemoryStreamAsync::littleEndian(std::size_t at, std::size_t width) const {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | buffer_[at + i];
  return value;
}

Future<int> MemoryStreamAsync::u8() {
  return read<int>(1, [this](std::size_t at) { return int(buffer_[at]); });
}

Future<int> MemoryStreamAsync::u16() {
  return read<int>(2, [this](std::size_t at) { return int(littleEndian(at, 2)); });
}

Future<std::uint32_t> MemoryStreamAsync::u32() {
  return read<std::uint32_t>(4, [this](std::size_t at) { return littleEndian(at, 4); });
}

Future<MemoryStreamAsync::Bytes> MemoryStreamAsync::bytes(std::size_t n) {
  return read<Bytes>(n, [this, n](std::size_t at) {
    return Bytes(buffer_.begin() + static_cast<std::ptrdiff_t>(at),
                 buffer_.begin() + static_cast<std::ptrdiff_t>(at + n));
  });
}

Future<Unit> MemoryStreamAsync::skip(std::size_t n) {
  return read<Unit>(n, [](std::size_t) { return Unit{}; });
}

void MemoryStreamAsync::join(std::span<const std::uint8_t> bytes) {
  if (destroyed_) return;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  // A released read may issue further reads (and add waiters) before it returns.
  while (!waiters_.empty() && waiters_.front().end <= buffer_.size()) {
    Waiter waiter = std::move(waiters_.front());
    waiters_.pop_front();
    waiter.release(true);
  }
}

void MemoryStreamAsync::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  while (!waiters_.empty()) {
    Waiter waiter = std::move(waiters_.front());
    waiters_.pop_front();
    waiter.release(false);
  }
}

}  // namespace quvo::app
