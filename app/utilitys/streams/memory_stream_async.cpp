/*
 * Serves typed reads over a growing buffer through one template, read(), which the public readers
 * call with a byte count and a function that turns a start offset into a value. A read that has to
 * wait leaves a Waiter, which join() releases or end() fails. Shutdown has two steps: closed_
 * stops new input at once, while destroy() holds back destroyed_, which makes reads fail, until no
 * released read is still to complete.
 */
#include "utilitys/streams/memory_stream_async.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <limits>

namespace quvo::app {

namespace {

// Runs `task` from the event loop, after what runs now has returned.
void later(std::function<void()> task) {
  if (QCoreApplication::instance() == nullptr) return task();
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

}  // namespace

// Clearing the shared flag first tells completions already posted that the stream is gone: they
// hold their own copy of the pointer and fail their future without touching a member.
MemoryStreamAsync::~MemoryStreamAsync() {
  *alive_ = false;
  closed_ = true;
  end();
}

template <class T, class Deliver>
Future<T> MemoryStreamAsync::read(std::size_t n, Deliver deliver) {
  Future<T> result;
  // Tests for overflow without causing it: position_ + n could wrap to a small number and look as
  // if the bytes were there.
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
  waiters_.push_back(Waiter{position_, [this, result, start, deliver](bool arrived) mutable {
                              if (!arrived) {
                                result.fail(std::make_exception_ptr(MemoryStreamDestroyedError()));
                                return;
                              }
                              // The bytes are taken now; the reader goes on from the event loop.
                              ++resuming_;
                              later([this, alive = alive_, result, value = deliver(start)]() mutable {
                                if (!*alive) {
                                  result.fail(std::make_exception_ptr(MemoryStreamDestroyedError()));
                                  return;
                                }
                                // Lowered before completing, so that the check below counts only
                                // the other released reads; the last one runs the end() that
                                // destroy() put off.
                                --resuming_;
                                result.complete(std::move(value));
                                // The reader may have let the stream go.
                                if (*alive && resuming_ == 0 && closed_) end();
                              });
                            }});
  return result;
}

std::uint32_t MemoryStreamAsync::littleEndian(std::size_t at, std::size_t width) const {
  std::uint32_t value = 0;
  // Goes from the last byte down: 0x34 0x12 with width 2 gives 0x12, then 0x1234.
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

void MemoryStreamAsync::skip(std::size_t n) {
  // Stops at the largest size instead of wrapping; a later read of one byte or more then fails the
  // range test in read().
  position_ = position_ > std::numeric_limits<std::size_t>::max() - n ? std::numeric_limits<std::size_t>::max()
                                                                      : position_ + n;
}

void MemoryStreamAsync::join(std::span<const std::uint8_t> bytes) {
  if (closed_) return;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  // The ends increase along the queue, so the first waiter that lacks bytes stops the loop.
  while (!waiters_.empty() && waiters_.front().end <= buffer_.size()) {
    Waiter waiter = std::move(waiters_.front());
    waiters_.pop_front();
    waiter.release(true);
  }
}

void MemoryStreamAsync::destroy() {
  if (closed_) return;
  closed_ = true;
  // Reads a join has released finish first, over the bytes that arrived.
  if (resuming_ == 0) end();
}

void MemoryStreamAsync::end() {
  // Set before the waiters fail, so that a read issued in answer to a failure fails too instead of
  // entering the queue being emptied.
  destroyed_ = true;
  while (!waiters_.empty()) {
    Waiter waiter = std::move(waiters_.front());
    waiters_.pop_front();
    waiter.release(false);
  }
}

}  // namespace quvo::app
