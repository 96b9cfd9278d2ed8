// A byte queue filled by a producer and read by a consumer that waits for its bytes. join()
// appends what arrived; every read reserves its bytes at the current position at once (reads
// issued one after another take consecutive bytes) and answers a future that completes as soon as
// those bytes are in the buffer, in the order the reads were issued. A read that has to wait
// calls the waiting callback first.
//
//   auto stream = std::make_shared<MemoryStreamAsync>([] { redraw(); });
//   stream->u16().then(...);          // waits
//   stream->join(chunk);              // completes it once two bytes are there
//
// destroy() ends the queue: reads still waiting and every later read fail with
// MemoryStreamDestroyedError, later joins are ignored. User-interface thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

#include "bridge/future.h"

namespace quvo::app {

class MemoryStreamDestroyedError : public std::runtime_error {
 public:
  MemoryStreamDestroyedError() : std::runtime_error("MemoryStream is destroyed") {}
};

class MemoryStreamAsync {
 public:
  using Bytes = std::vector<std::uint8_t>;

  explicit MemoryStreamAsync(std::function<void()> onWait = {}) : onWait_(std::move(onWait)) {}
  ~MemoryStreamAsync();
  MemoryStreamAsync(const MemoryStreamAsync&) = delete;
  MemoryStreamAsync& operator=(const MemoryStreamAsync&) = delete;

  // Every byte joined so far, from the first, whatever the read position.
  const Bytes& buffer() const { return buffer_; }
  // The position after the last read issued.
  std::size_t position() const { return position_; }
  bool destroyed() const { return destroyed_; }

  Future<int> u8();
  Future<int> u16();  // little-endian
  Future<std::uint32_t> u32();  // little-endian
  Future<Bytes> bytes(std::size_t n);
  // Advances by n; completes once those bytes have arrived.
  Future<Unit> skip(std::size_t n);

  void join(std::span<const std::uint8_t> bytes);
  void destroy();

 private:
  struct Waiter {
    std::size_t end;
    std::function<void(bool arrived)> release;
  };

  // Reserves n bytes; `deliver` runs with their start once they are in the buffer.
  template <class T, class Deliver>
  Future<T> read(std::size_t n, Deliver deliver);
  std::uint32_t littleEndian(std::size_t at, std::size_t width) const;

  std::function<void()> onWait_;
  Bytes buffer_;
  std::size_t position_ = 0;
  bool destroyed_ = false;
  std::deque<Waiter> waiters_;  // by increasing end
};

}  // namespace quvo::app
