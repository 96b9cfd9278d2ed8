#include "api/log.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quvo {

namespace {

struct QueuedLine {
  std::shared_ptr<LogCallback> callback;
  std::string text;
  // A line whose text is made on delivery: text + format(bytes).
  std::vector<std::uint8_t> bytes;
  BytesText format = nullptr;

  void finish() {
    if (format != nullptr) text += format(bytes);
  }
};

// One ordered delivery thread: lines reach the application in the order they were logged, and a
// slow application delays only the delivery thread, never the caller.
class LogSink {
 public:
  static LogSink& instance() {
    static LogSink* sink = new LogSink();  // outlives every thread that logs
    return *sink;
  }

  void log(std::string_view text) { log(QueuedLine{nullptr, std::string(text), {}, nullptr}); }

  void log(QueuedLine line) {
    std::shared_ptr<LogCallback> callback;
    {
      std::lock_guard<std::mutex> held(slot_mutex_);
      callback = slot_;
    }
    if (!callback) {
      line.finish();
      std::lock_guard<std::mutex> held(stdout_mutex_);
      std::fwrite(line.text.data(), 1, line.text.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      return;
    }
    line.callback = std::move(callback);
    bool wake = false;
    {
      std::lock_guard<std::mutex> held(queue_mutex_);
      queue_.push_back(std::move(line));
      start_thread_locked();
      wake = waiting_;  // a busy delivery thread finds the line without being woken
    }
    if (wake) queue_cv_.notify_one();
  }

  void replace(std::shared_ptr<LogCallback> callback) {
    std::shared_ptr<LogCallback> previous;
    {
      std::lock_guard<std::mutex> held(slot_mutex_);
      previous = std::exchange(slot_, std::move(callback));
    }
    // `previous` is released here, outside the lock.
  }

  void flush() {
    std::unique_lock<std::mutex> held(queue_mutex_);
    ++flushers_;
    queue_cv_.notify_one();  // ends a gathering pause
    idle_cv_.wait(held, [&] { return queue_.empty() && !delivering_; });
    --flushers_;
  }

 private:
  void start_thread_locked() {
    if (started_) return;
    started_ = true;
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::unique_lock<std::mutex> held(queue_mutex_);
    for (;;) {
      waiting_ = true;
      queue_cv_.wait(held, [&] { return !queue_.empty(); });
      waiting_ = false;
      // The lines that follow within a moment (the other lines of a request, the next requests)
      // are delivered at the same wake: the threads that log wake this thread once per batch,
      // not once per line.
      queue_cv_.wait_for(held, kGather, [&] { return flushers_ > 0; });
      std::deque<QueuedLine> batch;
      batch.swap(queue_);
      delivering_ = true;
      held.unlock();
      for (QueuedLine& line : batch) {
        try {
          line.finish();
          (*line.callback)(line.text);
        } catch (...) {
          // A callback that failed on the application side loses only its line.
        }
      }
      batch.clear();
      held.lock();
      delivering_ = false;
      if (queue_.empty()) idle_cv_.notify_all();
    }
  }

  std::mutex slot_mutex_;
  std::shared_ptr<LogCallback> slot_;
  std::mutex stdout_mutex_;
  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::condition_variable idle_cv_;
  std::deque<QueuedLine> queue_;
  bool started_ = false;
  bool delivering_ = false;
  bool waiting_ = false;  // the delivery thread sleeps on queue_cv_
  int flushers_ = 0;      // threads waiting in flush(): no gathering pause
  static constexpr std::chrono::milliseconds kGather{2};
};

}  // namespace

void log_message(std::string_view text) { LogSink::instance().log(text); }

void log_bytes(const char* prefix, std::span<const std::uint8_t> bytes, BytesText text) {
  LogSink::instance().log(QueuedLine{nullptr, prefix, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), text});
}

void let_core_log_to_host(std::shared_ptr<LogCallback> callback) {
  LogSink::instance().replace(std::move(callback));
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

}  // namespace quvo
