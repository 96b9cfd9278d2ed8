#include "api/log.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace quvo {

namespace {

struct QueuedLine {
  std::shared_ptr<LogCallback> callback;
  std::string text;
};

// One ordered delivery thread: lines reach the application in the order they were logged, and a
// slow application delays only the delivery thread, never the caller.
class LogSink {
 public:
  static LogSink& instance() {
    static LogSink* sink = new LogSink();  // outlives every thread that logs
    return *sink;
  }

  void log(std::string_view text) {
    std::shared_ptr<LogCallback> callback;
    {
      std::lock_guard<std::mutex> held(slot_mutex_);
      callback = slot_;
    }
    if (!callback) {
      std::lock_guard<std::mutex> held(stdout_mutex_);
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      return;
    }
    bool wake = false;
    {
      std::lock_guard<std::mutex> held(queue_mutex_);
      queue_.push_back(QueuedLine{std::move(callback), std::string(text)});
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
    idle_cv_.wait(held, [&] { return queue_.empty() && !delivering_; });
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
      QueuedLine line = std::move(queue_.front());
      queue_.pop_front();
      delivering_ = true;
      held.unlock();
      try {
        (*line.callback)(line.text);
      } catch (...) {
        // A callback that failed on the application side loses only its line.
      }
      line.callback.reset();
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
};

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

void log_message(std::string_view text) { LogSink::instance().log(text); }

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

std::string utf8_error_description(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  auto invalid = [&](std::size_t len) {
    return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " + std::to_string(i);
  };
  auto incomplete = [&] { return "incomplete utf-8 byte sequence from index " + std::to_string(i); };
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    if (b >= 0xC2 && b <= 0xDF) width = 2;
    else if (b >= 0xE0 && b <= 0xEF) width = 3;
    else if (b >= 0xF0 && b <= 0xF4) width = 4;
    if (width == 0) return invalid(1);
    if (i + 1 >= n) return incomplete();
    const std::uint8_t second = bytes[i + 1];
    bool second_ok = false;
    if (width == 2) {
      second_ok = is_continuation(second);
    } else if (width == 3) {
      if (b == 0xE0) second_ok = second >= 0xA0 && second <= 0xBF;
      else if (b == 0xED) second_ok = second >= 0x80 && second <= 0x9F;
      else second_ok = is_continuation(second);
    } else {
      if (b == 0xF0) second_ok = second >= 0x90 && second <= 0xBF;
      else if (b == 0xF4) second_ok = second >= 0x80 && second <= 0x8F;
      else second_ok = is_continuation(second);
    }
    if (!second_ok) return invalid(1);
    for (std::size_t k = 2; k < width; ++k) {
      if (i + k >= n) return incomplete();
      if (!is_continuation(bytes[i + k])) return invalid(k);
    }
    i += width;
  }
  return {};
}

bool safe_string_from_utf8(std::span<const std::uint8_t> bytes, std::string& out, std::string& error) {
  std::string description = utf8_error_description(bytes);
  if (!description.empty()) {
    error = "UTF-8转换失败: " + description;
    return false;
  }
  out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

void flush_log_for_tests() { LogSink::instance().flush(); }

}  // namespace quvo
