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

// How much a sink keeps. Every line has a level: the per-report traffic lines ("Sending report",
// "Report arrived") are Report lines, all others are Line lines. A sink keeps the lines at or
// above its own level; Off keeps none. The application's sink and standard output keep all.
enum class LogLevel : std::uint8_t { Report = 0, Line = 1, Off = 2 };

// True when the sink now registered keeps lines of `level`: one relaxed atomic read, so a caller
// on a hot path can leave a line's text unmade when nothing would keep it.
bool log_keeps(LogLevel level);

// A Report line made of a fixed prefix (a literal, never freed) and the text of some bytes.
// Nothing is copied or made when the sink does not keep Report lines. Otherwise the bytes are
// copied into a recycled buffer and the text is appended once, in place, by the delivery thread
// (at once when the line goes to standard output), so a caller on a hot path pays only for the
// copy. `text` appends the bytes' text to `out`.
using BytesText = void (*)(std::string& out, std::span<const std::uint8_t> bytes);
void log_bytes(const char* prefix, std::span<const std::uint8_t> bytes, BytesText text);

// Registers (replaces) the callback that receives every later line it keeps (`keeps`, all lines
// by default; the bridge registers the application's callback so). Lines already queued keep
// the callback they were queued for. A null callback sends later lines to standard output.
void let_core_log_to_host(std::shared_ptr<LogCallback> callback, LogLevel keeps = LogLevel::Report);

// The application writes a line into the library's log.
void debug_log(std::string_view text);

// Logs a timing line: nothing up to 100 ms, "Operation" up to 1000 ms, "Slow operation" above.
void log_performance(std::string_view operation, std::uint64_t millis);

// Byte texts of log lines: "[21, 13, 00]" (two upper-case hex digits per byte) and "1A".
std::string hex_list(std::span<const std::uint8_t> bytes);
// Appends the same text to `out`, written in place.
void append_hex_list(std::string& out, std::span<const std::uint8_t> bytes);
// The length of that text.
constexpr std::size_t hex_list_size(std::size_t n) { return n == 0 ? 2 : 4 * n; }
std::string hex_byte(std::uint8_t b);

// Waits until every line queued so far was handed to its callback (for tests and shutdown).
void flush_log_for_tests();

}  // namespace quvo
