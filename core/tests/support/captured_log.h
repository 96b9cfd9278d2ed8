#pragma once

// Collects the library's log lines for one test: installed on construction, removed on
// destruction. `lines()` waits until every line logged so far was delivered.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quvo::test {

class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> lines();
  void clear();

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_;
};

}  // namespace quvo::test
