#pragma once

// Time limits that cost nothing while they do not expire.
//
//   auto ticket = rt::Deadlines::instance().arm(std::chrono::steady_clock::now() + limit, [] { ... });
//   ...
//   rt::Deadlines::instance().disarm(ticket);   // the action will not run (unless it already ran)
//
// One thread sleeps until the earliest armed deadline and runs the actions whose time came, in
// deadline order. Arming a deadline later than the earliest one, and disarming, never wake that
// thread; so a request that arms a limit and completes well within it pays a map insertion and
// removal and no thread hand-off. Actions must be short and must not block (they typically cancel
// a channel wait).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace quvo::rt {

class Deadlines {
 public:
  using Clock = std::chrono::steady_clock;

  struct Ticket {
    Clock::time_point when{};
    std::uint64_t serial = 0;  // 0: nothing armed
  };

  static Deadlines& instance();

  Ticket arm(Clock::time_point when, std::function<void()> action);
  // Answers true when the action was removed before it ran.
  bool disarm(const Ticket& ticket);

  // Armed actions not yet run or disarmed.
  std::size_t armed() const;

 private:
  Deadlines();
  void run();
  // A new thread after the host ended this one inside an action: it runs `due` first.
  void restart(std::vector<std::function<void()>> due);

  using Key = std::pair<Clock::time_point, std::uint64_t>;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  using Entries = std::map<Key, std::function<void()>>;
  Entries entries_;
  // Nodes of disarmed entries, reused by the next arms: a limit armed and disarmed in time
  // allocates nothing.
  std::vector<Entries::node_type> spare_;
  static constexpr std::size_t kMaxSpare = 64;
  std::uint64_t next_serial_ = 1;
  Clock::time_point sleeping_until_ = Clock::time_point::max();
};

}  // namespace quvo::rt
