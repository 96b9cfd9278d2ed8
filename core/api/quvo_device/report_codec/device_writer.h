#pragma once

// The writer of one device: its requests write one after the other, in the order in which they
// took their turn, each on the runtime thread that runs it (a caller blocked in block_on hands
// its writes to one). A request registers its reply waiter inside
// its turn, so the writes of a device leave in the order of their waiters.
//
// A write that hangs keeps the turn: the requests behind it give up when their time limit passes
// ("Send report Timeout") instead of waiting on a lock, so a hung device holds up only its own
// requests, never a thread of the runtime or of the pool.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "api/runtime/deadlines.h"
#include "api/runtime/runtime.h"

namespace quvo::device {

class DeviceWriter {
 public:
  DeviceWriter();

  // Takes the device's turn: at once, without suspending, when nobody writes; else when the
  // request before releases it. False when `limit` passes first (the turn is then not taken).
  rt::Task<bool> acquire(std::chrono::steady_clock::duration limit);
  // Hands the turn to the next request, or frees it.
  void release() { release(shared_); }

 private:
  friend class WriterTurn;
  struct Turn {
    std::function<void()> wake;
    bool granted = false;
    rt::Deadlines::Ticket ticket;
  };
  struct Shared {
    std::mutex mutex;
    bool busy = false;
    std::deque<std::shared_ptr<Turn>> queue;
  };
  static void release(const std::shared_ptr<Shared>& shared);
  // Shared with the deadline of every waiting turn and with every turn taken, which may end
  // after the writer is gone (a write that returns after its device left).
  std::shared_ptr<Shared> shared_;
};

// A turn taken with DeviceWriter::acquire, released when this goes.
class WriterTurn {
 public:
  explicit WriterTurn(DeviceWriter* writer = nullptr) {
    if (writer != nullptr) shared_ = writer->shared_;
  }
  WriterTurn(WriterTurn&& o) noexcept = default;
  WriterTurn& operator=(WriterTurn&&) = delete;
  ~WriterTurn() {
    if (shared_) DeviceWriter::release(shared_);
  }
  explicit operator bool() const { return shared_ != nullptr; }

 private:
  std::shared_ptr<DeviceWriter::Shared> shared_;
};

}  // namespace quvo::device
