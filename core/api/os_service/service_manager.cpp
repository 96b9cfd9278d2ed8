/*
 * Builds the text of a service error and joins an executable and its arguments into one command
 * line, quoting each part on its own.
 */
#include "api/os_service/service_manager.h"

namespace quvo::os_service {

ServiceError::ServiceError(int code, const std::string& message)
    : std::runtime_error(message + " (os error " + std::to_string(code) + ")"), code_(code) {}

namespace {

void append_quoted(std::string& out, const std::string& argument) {
  out += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count literally unless a quote follows them.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
}

}  // namespace

std::string quote_command_line(const std::string& executable, const std::vector<std::string>& arguments) {
  std::string line;
  append_quoted(line, executable);
  for (const std::string& argument : arguments) {
    line += ' ';
    append_quoted(line, argument);
  }
  return line;
}

}  // namespace quvo::os_service
