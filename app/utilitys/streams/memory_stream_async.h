// A byte queue filled by a producer and read by a consumer that waits for its bytes. join()
// appends what arrived; every read reserves its bytes at the current position at once (reads
// issued one after another take consecutive bytes) and answers a future. A read whose bytes are
// there completes at once; one that has to wait calls the waiting callback first and completes
// from the event loop after the join() that brought its bytes has returned, in the order the
// reads began to wait. skip(n) only moves the position.
//
//   auto stream = std::make_shared<MemoryStreamAsync>([] { redraw(); });
//   stream->u16().then(...);          // waits
//   stream->join(chunk);              // completes it soon after, once two bytes are there
//
// destroy() ends the queue: later joins are ignored; reads still waiting and every later read
// fail with MemoryStreamDestroyedError. Reads released by a join before destroy() still complete,
// and so do the reads they go on to issue over bytes already joined (a consumer a little behind
// its producer loses nothing that arrived). User-interface thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
  // Over the bytes received so far (normally none).
  MemoryStreamAsync(Bytes buffer, std::function<void()> onWait)
      : onWait_(std::move(onWait)), buffer_(std::move(buffer)) {}
  ~MemoryStreamAsync();
  MemoryStreamAsync(const MemoryStreamAsync&) = delete;
  MemoryStreamAsync& operator=(const MemoryStreamAsync&) = delete;

  // Every byte joined so far, from the first, whatever the read position.
  const Bytes& buffer() const { return buffer_; }
  // The position after the last read issued.
  std::size_t position() const { return position_; }
  // destroy() was called.
  bool destroyed() const { return closed_; }

  Future<int> u8();
  Future<int> u16();  // little-endian
  Future<std::uint32_t> u32();  // little-endian
  Future<Bytes> bytes(std::size_t n);
  // Advances by n at once, neither waiting nor filling: the next read waits for its own bytes
  // past the new position.
  void skip(std::size_t n);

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
  // Fails every waiting read; later reads fail.
  void end();

  std::function<void()> onWait_;
  Bytes buffer_;
  std::size_t position_ = 0;
  bool closed_ = false;     // destroy() was called
  bool destroyed_ = false;  // reads fail from now on
  std::size_t resuming_ = 0;  // released reads whose completion is still to run
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::deque<Waiter> waiters_;  // by increasing end
};

}  // namespace quvo::app
