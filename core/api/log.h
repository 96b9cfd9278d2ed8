#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quvo {

// The application's string callback as the log sink sees it: called with one line, returns once
// the application has taken it. The bridge wraps its callback object into one of these.
using LogCallback = std::function<void(const std::string&)>;

// The library's only way to write a log line. Without a registered callback the line goes to
// standard output; with one, it is queued for the delivery thread and the caller never waits.
void log_message(std::string_view text);

// A log line made of a fixed prefix and the text of some bytes. The bytes are copied and the text
// is made by the delivery thread (at once when the line goes to standard output), so a caller on
// a hot path pays only for the copy.
using BytesText = std::string (*)(std::span<const std::uint8_t> bytes);
void log_bytes(const char* prefix, std::span<const std::uint8_t> bytes, BytesText text);

// Registers (replaces) the callback that receives every later line. Lines already queued keep
// the callback they were queued for.
void let_core_log_to_host(std::shared_ptr<LogCallback> callback);

// The application writes a line into the library's log.
void debug_log(std::string_view text);

// Logs a timing line: nothing up to 100 ms, "Operation" up to 1000 ms, "Slow operation" above.
void log_performance(std::string_view operation, std::uint64_t millis);

// Waits until every line queued so far was handed to its callback (for tests and shutdown).
void flush_log_for_tests();

}  // namespace quvo
