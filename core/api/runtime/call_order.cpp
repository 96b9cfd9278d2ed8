#include "api/runtime/call_order.h"

#include <unordered_map>

namespace quvo::rt {

namespace {
struct KeyHash {
  std::size_t operator()(unsigned __int128 key) const noexcept {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(key) ^ static_cast<std::uint64_t>(key >> 64));
  }
};
}  // namespace

std::shared_ptr<Turn> take_turn(unsigned __int128 key) {
  static auto& mutex = *new std::mutex();
  static auto& orders = *new std::unordered_map<unsigned __int128, std::weak_ptr<CallOrder>, KeyHash>();
  std::shared_ptr<CallOrder> order;
  {
    std::lock_guard held(mutex);
    auto& entry = orders[key];
    order = entry.lock();
    if (!order) {
      // A new sequence: those no turn holds any more go (devices that left).
      std::erase_if(orders, [](const auto& e) { return e.second.expired(); });
      order = std::make_shared<CallOrder>();
      orders[key] = order;
    }
  }
  return order->take();
}

std::shared_ptr<Turn> CallOrder::take() {
  std::uint64_t ticket = 0;
  {
    std::lock_guard held(mutex_);
    ticket = issued_++;
  }
  return std::make_shared<Turn>(shared_from_this(), ticket);
}

bool CallOrder::reached(std::uint64_t ticket) {
  std::lock_guard held(mutex_);
  return ticket <= passed_;
}

bool CallOrder::reached_or_keep(std::uint64_t ticket, std::function<void()>& resume) {
  std::lock_guard held(mutex_);
  if (ticket <= passed_) return true;
  waiting_.emplace(ticket, std::move(resume));
  return false;
}

void CallOrder::pass(std::uint64_t ticket) {
  std::function<void()> next;
  {
    std::lock_guard held(mutex_);
    if (ticket != passed_) {
      // A later call that ended before its turn came (what waited for it, if anything, went).
      passed_early_.insert(ticket);
      waiting_.erase(ticket);
      return;
    }
    ++passed_;
    while (!passed_early_.empty() && *passed_early_.begin() == passed_) {
      passed_early_.erase(passed_early_.begin());
      ++passed_;
    }
    const auto waiting = waiting_.find(passed_);
    if (waiting != waiting_.end()) {
      next = std::move(waiting->second);
      waiting_.erase(waiting);
    }
  }
  if (next) next();  // posts the call's task: nothing runs here
}

}  // namespace quvo::rt
