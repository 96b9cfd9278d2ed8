#include "api/log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "api/runtime/thread_end.h"

namespace quvo {

namespace {

struct QueuedLine {
  std::shared_ptr<LogCallback> callback;
  std::string text;  // a text line
  // A bytes line: prefix + format(bytes), made on delivery.
  const char* prefix = nullptr;
  std::vector<std::uint8_t> bytes;
  BytesText format = nullptr;
};

void write_stdout_line(std::mutex& mutex, std::string_view text) {
  std::lock_guard<std::mutex> held(mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One ordered delivery thread: lines reach the application in the order they were logged, and a
// slow application delays only the delivery thread, never the caller.
class LogSink {
 public:
  static LogSink& instance() {
    static LogSink* sink = new LogSink();  // outlives every thread that logs
    return *sink;
  }

  bool keeps(LogLevel level) const {
    return static_cast<std::uint8_t>(level) >= keeps_.load(std::memory_order_relaxed);
  }

  void log(std::string_view text) {
    if (!keeps(LogLevel::Line)) return;
    bool wake = false;
    {
      std::unique_lock<std::mutex> held(mutex_);
      if (!slot_) {
        held.unlock();
        write_stdout_line(stdout_mutex_, text);
        return;
      }
      QueuedLine& line = queue_.emplace_back();
      line.callback = slot_;
      line.text.assign(text);
      wake = queued_locked();
    }
    if (wake) queue_cv_.notify_one();
  }

  void log_bytes(const char* prefix, std::span<const std::uint8_t> bytes, BytesText format) {
    if (!keeps(LogLevel::Report)) return;  // nothing copied, nothing made
    bool wake = false;
    {
      std::unique_lock<std::mutex> held(mutex_);
      if (!slot_) {
        held.unlock();
        thread_local std::string out;  // reused by every line this thread writes
        out.assign(prefix);
        format(out, bytes);
        write_stdout_line(stdout_mutex_, out);
        trim(out);
        return;
      }
      QueuedLine& line = queue_.emplace_back();
      line.callback = slot_;
      line.prefix = prefix;
      line.format = format;
      if (!spare_.empty()) {
        line.bytes = std::move(spare_.back());
        spare_.pop_back();
      }
      line.bytes.assign(bytes.begin(), bytes.end());
      wake = queued_locked();
    }
    if (wake) queue_cv_.notify_one();
  }

  void replace(std::shared_ptr<LogCallback> callback, LogLevel keeps) {
    std::shared_ptr<LogCallback> previous;
    {
      std::lock_guard<std::mutex> held(mutex_);
      // Standard output keeps every line.
      keeps_.store(static_cast<std::uint8_t>(callback ? keeps : LogLevel::Report), std::memory_order_relaxed);
      previous = std::exchange(slot_, std::move(callback));
    }
    // `previous` is released here, outside the lock.
  }

  void flush() {
    std::unique_lock<std::mutex> held(mutex_);
    ++flushers_;
    queue_cv_.notify_one();  // ends a gathering pause
    idle_cv_.wait(held, [&] { return queue_.empty() && !delivering_; });
    --flushers_;
  }

 private:
  // A reused text buffer that grew for a very long line is given back.
  static void trim(std::string& text) {
    if (text.capacity() > kKeptCapacity) std::string().swap(text);
  }

  // After a line was queued (lock held): starts the thread once and answers whether to wake it.
  bool queued_locked() {
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    return waiting_;  // a busy delivery thread finds the line without being woken
  }

  void run() {
    std::vector<QueuedLine> batch;
    std::size_t next = 0;  // the line of the batch to deliver next
    std::string text;      // the text of each bytes line, made here in one reused buffer
    std::unique_lock<std::mutex> held(mutex_);
    try {
      for (;;) {
        waiting_ = true;
        queue_cv_.wait(held, [&] { return !queue_.empty(); });
        waiting_ = false;
        // The lines that follow within a moment (the other lines of a request, the next requests)
        // are delivered at the same wake: the threads that log wake this thread once per batch,
        // not once per line.
        queue_cv_.wait_for(held, kGather, [&] { return flushers_ > 0; });
        batch.swap(queue_);  // both keep their capacity
        delivering_ = true;
        held.unlock();
        for (next = 0; next < batch.size();) {
          QueuedLine& line = batch[next++];
          try {
            if (line.format != nullptr) {
              text.assign(line.prefix);
              line.format(text, line.bytes);
              (*line.callback)(text);
            } else {
              (*line.callback)(line.text);
            }
          } catch (...) {
            if (rt::thread_ending()) throw;
            // A callback that failed on the application side loses only its line.
          }
          line.callback.reset();
        }
        trim(text);
        held.lock();
        // The byte copies go back for the next lines.
        for (QueuedLine& line : batch) {
          if (line.format != nullptr && spare_.size() < kMaxSpare && line.bytes.capacity() <= kKeptCapacity)
            spare_.push_back(std::move(line.bytes));
        }
        held.unlock();
        batch.clear();
        next = 0;
        held.lock();
        delivering_ = false;
        if (queue_.empty()) idle_cv_.notify_all();
      }
    } catch (...) {
      if (!rt::thread_ending()) throw;
      // The host ended this thread (inside its callback, or at a wait after it): the line it was
      // given is gone, the lines after it go to a new delivery thread.
      if (!held.owns_lock()) held.lock();
      queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(next)),
                    std::make_move_iterator(batch.end()));
      waiting_ = false;
      delivering_ = false;
      started_ = false;
      if (!queue_.empty()) {
        queued_locked();
      } else {
        idle_cv_.notify_all();
      }
      throw;
    }
  }

  std::mutex stdout_mutex_;
  std::mutex mutex_;  // the slot, the queue and the spare buffers
  std::shared_ptr<LogCallback> slot_;
  std::atomic<std::uint8_t> keeps_{static_cast<std::uint8_t>(LogLevel::Report)};
  std::condition_variable queue_cv_;
  std::condition_variable idle_cv_;
  std::vector<QueuedLine> queue_;
  std::vector<std::vector<std::uint8_t>> spare_;
  bool started_ = false;
  bool delivering_ = false;
  bool waiting_ = false;  // the delivery thread sleeps on queue_cv_
  int flushers_ = 0;      // threads waiting in flush(): no gathering pause
  static constexpr std::chrono::milliseconds kGather{2};
  static constexpr std::size_t kMaxSpare = 1024;
  static constexpr std::size_t kKeptCapacity = 64 * 1024;
};

}  // namespace

void log_message(std::string_view text) { LogSink::instance().log(text); }

bool log_keeps(LogLevel level) { return LogSink::instance().keeps(level); }

void log_bytes(const char* prefix, std::span<const std::uint8_t> bytes, BytesText text) {
  LogSink::instance().log_bytes(prefix, bytes, text);
}

void let_core_log_to_host(std::shared_ptr<LogCallback> callback, LogLevel keeps) {
  LogSink::instance().replace(std::move(callback), keeps);
}

void debug_log(std::string_view text) { log_message(text); }

void log_performance(std::string_view operation, std::uint64_t millis) {
  if (millis <= 100) return;
  std::string line = millis <= 1000 ? "\u23F1\uFE0F  Operation: " : "\u26A0\uFE0F  Slow operation: ";
  line.append(operation);
  line += " took ";
  line += std::to_string(millis);
  line += "ms";
  log_message(line);
}

void flush_log_for_tests() { LogSink::instance().flush(); }

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

std::string hex_byte(std::uint8_t b) { return {kHexDigits[b >> 4], kHexDigits[b & 15]}; }

void append_hex_list(std::string& out, std::span<const std::uint8_t> bytes) {
  // "[" + two digits per byte + ", " between them + "]".
  const std::size_t n = bytes.size();
  const std::size_t from = out.size();
  out.resize(from + hex_list_size(n));
  char* at = out.data() + from;
  *at++ = '[';
  for (std::size_t i = 0; i < n; ++i) {
    if (i) {
      *at++ = ',';
      *at++ = ' ';
    }
    *at++ = kHexDigits[bytes[i] >> 4];
    *at++ = kHexDigits[bytes[i] & 15];
  }
  *at = ']';
}

std::string hex_list(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_hex_list(out, bytes);
  return out;
}

}  // namespace quvo
