/*
 * Checks the log sink and the strict UTF-8 conversion. Lines go from log_message, log_performance
 * or log_bytes into a queue and from there to the registered callback, here a Recorder that must
 * flush the queue before its lines can be compared. The sink is global to the process, so each
 * test registers its own callback, except the first, which depends on none being set yet.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/utility/utf8.h"
#include "api/log.h"

namespace {

// Takes ints so that characters and values above 127 can share one list without narrowing errors.
std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> v;
  for (int b : list) v.push_back(static_cast<std::uint8_t>(b));
  return v;
}

// The callbacks it makes hold a plain pointer to it, so it must outlive the lines sent to them.
// Lines arrive on another thread, hence the mutex.
struct Recorder {
  std::mutex m;
  std::vector<std::string> lines;
  std::shared_ptr<quvo::LogCallback> callback() {
    return std::make_shared<quvo::LogCallback>([this](const std::string& line) {
      std::lock_guard<std::mutex> held(m);
      lines.push_back(line);
    });
  }
  // Flushes before locking: the flush waits for callbacks that need the same mutex, so the other
  // order would deadlock. The lines are copied and stay in the Recorder.
  std::vector<std::string> take() {
    quvo::flush_log_for_tests();
    std::lock_guard<std::mutex> held(m);
    return lines;
  }
};

}  // namespace

// These run in order in one process: the sink starts without a callback.
TEST(LogSink, WritesToStandardOutputUntilACallbackIsRegistered) {
  testing::internal::CaptureStdout();
  quvo::log_message("abc");
  quvo::log_message("");
  // An empty message still writes its line end, which is the second newline.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc\n\n");
}

TEST(LogSink, CallbackReceivesLinesInOrderAndReplacementKeepsQueuedLines) {
  Recorder first;
  Recorder second;
  // Keeps the first callback busy with its first line until the test lets it go, so the remaining
  // lines are still queued when the callback is replaced.
  std::atomic<bool> release{false};
  // The first callback is slow: lines queue up behind it.
  auto slow = std::make_shared<quvo::LogCallback>([&](const std::string& line) {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (*first.callback())(line);
  });
  quvo::let_core_log_to_host(slow);
  for (int i = 0; i < 5; ++i) quvo::log_message("one " + std::to_string(i));
  // A line belongs to the callback that was registered when it was logged: the five queued ones
  // still go to `first`, and only later ones go to `second`.
  quvo::let_core_log_to_host(second.callback());
  quvo::log_message("two");
  quvo::log_message("");
  // Must come before take(), whose flush would otherwise wait for a callback that never returns.
  release = true;
  EXPECT_EQ(first.take(), (std::vector<std::string>{"one 0", "one 1", "one 2", "one 3", "one 4"}));
  EXPECT_EQ(second.take(), (std::vector<std::string>{"two", ""}));
}

TEST(LogSink, PerformanceThresholds) {
  Recorder r;
  quvo::let_core_log_to_host(r.callback());
  // Both limits are exclusive: 0 and 100 log nothing, 101 and 1000 give the ordinary line, and
  // 1001 the slow one.
  for (std::uint64_t ms : {0, 100, 101, 1000, 1001}) quvo::log_performance("load", ms);
  EXPECT_EQ(r.take(), (std::vector<std::string>{
                          "\u23F1\uFE0F  Operation: load took 101ms",
                          "\u23F1\uFE0F  Operation: load took 1000ms",
                          "\u26A0\uFE0F  Slow operation: load took 1001ms",
                      }));
}

// A report's text is made once, for a sink that keeps Report lines, and not at all otherwise;
// other lines reach every sink that keeps Line lines unchanged.
std::atomic<int> g_texts_made{0};
// {1, 2, 3} adds "1;2;3;". An empty report adds nothing but still counts as a text made.
void counted_text(std::string& out, std::span<const std::uint8_t> bytes) {
  ++g_texts_made;
  for (std::uint8_t b : bytes) out += std::to_string(b) + ";";
}

TEST(LogSink, ReportTextIsMadeOnlyForASinkThatKeepsIt) {
  struct Case {
    quvo::LogLevel keeps;
    std::vector<std::string> lines;
    int texts;
  };
  // Report keeps all four lines and makes three texts, one for each log_bytes call, even the empty
  // one. Line keeps just the plain message, and Off keeps nothing.
  const Case cases[] = {
      {quvo::LogLevel::Report, {"Sending report: 1;2;3;", "plain", "Report arrived: ", "Sending report: 1;2;3;"}, 3},
      {quvo::LogLevel::Line, {"plain"}, 0},
      {quvo::LogLevel::Off, {}, 0},
  };
  const std::vector<std::uint8_t> report = bytes({1, 2, 3});
  for (const Case& c : cases) {
    Recorder r;
    quvo::let_core_log_to_host(r.callback(), c.keeps);
    EXPECT_EQ(quvo::log_keeps(quvo::LogLevel::Report), c.keeps == quvo::LogLevel::Report);
    g_texts_made = 0;
    quvo::log_bytes("Sending report: ", report, &counted_text);
    quvo::log_message("plain");
    quvo::log_bytes("Report arrived: ", {}, &counted_text);
    quvo::log_bytes("Sending report: ", report, &counted_text);
    // take() flushes the sink first, so the count of texts read after it is final.
    EXPECT_EQ(r.take(), c.lines) << static_cast<int>(c.keeps);
    EXPECT_EQ(g_texts_made.load(), c.texts) << static_cast<int>(c.keeps);
  }
}

TEST(SafeStringFromUtf8, StrictConversionTexts) {
  // The index is where the bad sequence starts, and the length is how many of its bytes were
  // acceptable before the fault: E4 B8 'x' gives 2. A second byte outside the range its lead byte
  // allows gives 1, as in ED A0 (a surrogate) and F4 90 (above U+10FFFF). Input that ends in the
  // middle of a character is called incomplete instead.
  struct Case {
    std::vector<std::uint8_t> input;
    const char* error;  // nullptr: valid
  } cases[] = {
      {{}, nullptr},
      {bytes({'a', 0xE4, 0xB8, 0xAD}), nullptr},
      {bytes({0xC0, 0x80}), "invalid utf-8 sequence of 1 bytes from index 0"},
      {bytes({'a', 0x80}), "invalid utf-8 sequence of 1 bytes from index 1"},
      {bytes({'a', 0xE4, 0xB8}), "incomplete utf-8 byte sequence from index 1"},
      {bytes({0xE4, 0xB8, 'x'}), "invalid utf-8 sequence of 2 bytes from index 0"},
      {bytes({0xF0, 0x9F, 0x98, 'x'}), "invalid utf-8 sequence of 3 bytes from index 0"},
      {bytes({0xED, 0xA0, 0x80}), "invalid utf-8 sequence of 1 bytes from index 0"},
      {bytes({0xF4, 0x90, 0x80, 0x80}), "invalid utf-8 sequence of 1 bytes from index 0"},
      {bytes({0xF0, 0x9F, 0x98, 0x80}), nullptr},
  };
  for (const auto& c : cases) {
    std::string out;
    std::string error;
    bool ok = quvo::safe_string_from_utf8(c.input, out, error);
    if (c.error == nullptr) {
      EXPECT_TRUE(ok) << error;
      // Valid input comes out byte for byte, including the empty one.
      EXPECT_EQ(out, std::string(c.input.begin(), c.input.end()));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, std::string("UTF-8转换失败: ") + c.error);
    }
  }
}
