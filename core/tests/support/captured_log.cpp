/*
 * Routes the library's log lines into a buffer shared with the callback, flushing before each
 * read, clear or removal.
 */
#include "captured_log.h"

#include "api/log.h"

namespace quvo::test {

CapturedLog::CapturedLog() : state_(std::make_shared<State>()) {
  // The callback holds its own reference, so the buffer lives as long as either side needs it.
  auto state = state_;
  let_core_log_to_host(std::make_shared<LogCallback>([state](const std::string& line) {
    std::lock_guard<std::mutex> held(state->mutex);
    state->lines.push_back(line);
  }));
}

CapturedLog::~CapturedLog() {
  flush_log_for_tests();
  let_core_log_to_host(nullptr);
}

std::vector<std::string> CapturedLog::lines() {
  flush_log_for_tests();
  std::lock_guard<std::mutex> held(state_->mutex);
  return state_->lines;
}

void CapturedLog::clear() {
  flush_log_for_tests();
  std::lock_guard<std::mutex> held(state_->mutex);
  state_->lines.clear();
}

}  // namespace quvo::test
