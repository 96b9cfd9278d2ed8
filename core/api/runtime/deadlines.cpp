/*
 * Keeps timed actions in a map ordered by deadline and then by serial, and runs them on one
 * detached thread. Callers add entries with arm and take them out with disarm, while run moves
 * whatever is due into a local batch and calls it with the mutex released, so an action may itself
 * arm or disarm. If that thread is ended from outside, restart hands the unrun rest of the batch
 * to a successor.
 */
#include "api/runtime/deadlines.h"

#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "api/runtime/thread_end.h"

namespace quvo::rt {

Deadlines& Deadlines::instance() {
  static Deadlines* deadlines = new Deadlines();  // its thread outlives every static it touches
  return *deadlines;
}

Deadlines::Deadlines() {
  spare_.reserve(kMaxSpare);
  std::thread([this] { run(); }).detach();
}

void Deadlines::restart(std::vector<std::function<void()>> due) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    // The minimum time sorts these ahead of every ordinary deadline, and the rising serials keep
    // their order among themselves.
    for (auto& action : due) entries_.emplace(Key{Clock::time_point::min(), next_serial_++}, std::move(action));
    sleeping_until_ = Clock::time_point::min();  // nobody sleeps: an arm needs no wake
  }
  std::thread([this] { run(); }).detach();
}

Deadlines::Ticket Deadlines::arm(Clock::time_point when, std::function<void()> action) {
  bool wake = false;
  Ticket ticket;
  {
    std::lock_guard<std::mutex> held(mutex_);
    ticket = Ticket{when, next_serial_++};
    if (spare_.empty()) {
      entries_.emplace(Key{when, ticket.serial}, std::move(action));
    } else {
      Entries::node_type node = std::move(spare_.back());
      spare_.pop_back();
      // An extracted node's key is writable, so the map node is reused without allocating.
      node.key() = Key{when, ticket.serial};
      node.mapped() = std::move(action);
      entries_.insert(std::move(node));
    }
    // The thread needs to know only when this is now the earliest deadline.
    wake = when < sleeping_until_;
    // Recorded at once so later arms compare with it: asleep until 100, an arm at 80 notifies, a
    // following one at 90 does not.
    if (wake) sleeping_until_ = when;
  }
  if (wake) changed_.notify_one();
  return ticket;
}

bool Deadlines::disarm(const Ticket& ticket) {
  if (ticket.serial == 0) return false;
  std::function<void()> removed;  // destroyed outside the lock
  std::lock_guard<std::mutex> held(mutex_);
  auto it = entries_.find(Key{ticket.when, ticket.serial});
  // Also the answer once run has moved the action into its batch, so false does not mean that it
  // has finished.
  if (it == entries_.end()) return false;
  removed = std::move(it->second);
  Entries::node_type node = entries_.extract(it);
  if (spare_.size() < kMaxSpare) spare_.push_back(std::move(node));
  return true;
}

std::size_t Deadlines::armed() const {
  std::lock_guard<std::mutex> held(mutex_);
  return entries_.size();
}

void Deadlines::run() {
  std::vector<std::function<void()>> due;
  std::size_t next = 0;  // the action of `due` to run next
  std::unique_lock<std::mutex> held(mutex_);
  try {
    for (;;) {
      const auto now = Clock::now();
      while (!entries_.empty() && entries_.begin()->first.first <= now) {
        due.push_back(std::move(entries_.begin()->second));
        entries_.erase(entries_.begin());
      }
      if (!due.empty()) {
        held.unlock();
        for (next = 0; next < due.size();) {
          try {
            // Advanced before the call, so an action that ends the thread is not repeated: if the
            // second of three does, next is 2 and only the third is handed on.
            due[next++]();
          } catch (...) {
            if (rt::thread_ending()) throw;
            // An action that fails loses only itself.
          }
        }
        due.clear();
        next = 0;
        held.lock();
        // Looks at the map afresh, since time passed and entries may have changed while unlocked.
        continue;
      }
      if (entries_.empty()) {
        sleeping_until_ = Clock::time_point::max();
        changed_.wait(held);
      } else {
        sleeping_until_ = entries_.begin()->first.first;
        changed_.wait_until(held, sleeping_until_);
      }
    }
  } catch (...) {
    if (!thread_ending()) throw;
    // This thread was ended: a new one runs what was due and keeps the deadlines.
    if (held.owns_lock()) held.unlock();
    restart(std::vector<std::function<void()>>(std::make_move_iterator(due.begin() + static_cast<std::ptrdiff_t>(next)),
                                                std::make_move_iterator(due.end())));
    throw;
  }
}

}  // namespace quvo::rt
