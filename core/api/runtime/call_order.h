#pragma once

// Calls that must reach a point in the order in which they were made, while each runs as a task
// of its own on any thread of the runtime: the device operations of one device reach its writer
// in the order of the calls.
//
//   caller's thread   auto turn = take_turn(device);                  // in the order of the calls
//   spawned on        CallExecutor(io.get_executor(), turn)
//   the task, first   co_await turn->async_wait(asio::use_awaitable);  // every earlier call passed
//   at the point      turn_of(asio::get_associated_executor(handler))->pass();  // if it has one
//   the task, last    turn->pass();                                  // if it never got there
//
// A call passes its turn once it reached the point (or ended without getting there); the next
// call goes on from there, without waiting for anything else the earlier call waits for (its
// reply). The turn travels with the task's executor, so the code at the point finds it without
// being told, and code that runs on a plain executor has none to pass. An executor that carries a
// turn owns a count of it: a coroutine must not hold one in a temporary inside a co_await
// expression (name the awaitable first).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <asio.hpp>

namespace quvo::rt {

class Turn;

// One sequence of calls (the calls of one device).
class CallOrder : public std::enable_shared_from_this<CallOrder> {
 public:
  // The next call's turn: it comes after every turn taken before.
  std::shared_ptr<Turn> take();

 private:
  friend class Turn;
  // True when every ticket before `ticket` has passed; else keeps `resume` for that moment.
  bool reached_or_keep(std::uint64_t ticket, std::function<void()>& resume);
  bool reached(std::uint64_t ticket);
  void pass(std::uint64_t ticket);

  std::mutex mutex_;
  std::uint64_t issued_ = 0;  // tickets handed out
  std::uint64_t passed_ = 0;  // every ticket below this one has passed
  std::set<std::uint64_t> passed_early_;  // passed while an earlier one had not yet
  std::map<std::uint64_t, std::function<void()>> waiting_;
};

// One call's place in its sequence.
class Turn {
 public:
  Turn(std::shared_ptr<CallOrder> order, std::uint64_t ticket) : order_(std::move(order)), ticket_(ticket) {}
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() { pass(); }

  // Completes once every earlier call of the sequence has passed its turn (at once when they
  // have); the task goes on on its own executor.
  template <class CompletionToken>
  auto async_wait(CompletionToken&& token) {
    return asio::async_initiate<CompletionToken, void()>(
        [this](auto handler) {
          auto resume = std::make_shared<decltype(handler)>(std::move(handler));
          std::function<void()> wake = [resume] {
            auto on = asio::get_associated_executor(*resume);
            asio::post(on, [resume]() mutable { (*resume)(); });
          };
          if (order_->reached_or_keep(ticket_, wake)) wake();
        },
        token);
  }
  bool reached() const { return order_->reached(ticket_); }

  // The call has reached the point, or will not: the next call may go on. Only the first pass
  // counts; it never runs the next call on the calling thread (a pass under a lock is fine).
  void pass() noexcept {
    if (!passed_.exchange(true)) order_->pass(ticket_);
  }

 private:
  std::shared_ptr<CallOrder> order_;
  std::uint64_t ticket_;
  std::atomic<bool> passed_{false};
};

// An executor that runs its work on `Inner` and carries the turn of the call its task belongs to.
template <class Inner>
class TurnExecutor {
 public:
  TurnExecutor(Inner inner, std::shared_ptr<Turn> turn) noexcept : inner_(std::move(inner)), turn_(std::move(turn)) {}

  const Inner& inner() const noexcept { return inner_; }
  const std::shared_ptr<Turn>& turn() const noexcept { return turn_; }

  template <class F>
  void execute(F&& f) const {
    asio::execution::execute(inner_, std::forward<F>(f));
  }

  template <class Property>
    requires asio::can_require<const Inner&, Property>::value
  auto require(const Property& p) const {
    return TurnExecutor<std::decay_t<decltype(asio::require(inner_, p))>>(asio::require(inner_, p), turn_);
  }
  template <class Property>
    requires asio::can_prefer<const Inner&, Property>::value
  auto prefer(const Property& p) const {
    return TurnExecutor<std::decay_t<decltype(asio::prefer(inner_, p))>>(asio::prefer(inner_, p), turn_);
  }
  template <class Property>
    requires asio::can_query<const Inner&, Property>::value
  decltype(auto) query(const Property& p) const {
    return asio::query(inner_, p);
  }

  friend bool operator==(const TurnExecutor& a, const TurnExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.turn_ == b.turn_;
  }
  friend bool operator!=(const TurnExecutor& a, const TurnExecutor& b) noexcept { return !(a == b); }

 private:
  Inner inner_;
  std::shared_ptr<Turn> turn_;
};

// The turn of the next call of the sequence named `key` (the id of a device). A sequence lives
// while a turn of it does.
std::shared_ptr<Turn> take_turn(unsigned __int128 key);

// The executor a call's task is spawned on: the runtime's, carrying the call's turn.
using CallExecutor = TurnExecutor<asio::io_context::executor_type>;

// The executor inside `executor` when it is an `E`, else null (asio's target() does not check).
template <class E>
const E* target_as(const asio::any_io_executor& executor) {
  return executor && executor.target_type() == typeid(E) ? executor.target<E>() : nullptr;
}

// The turn that a task's executor carries, or null.
inline Turn* turn_of(const asio::any_io_executor& executor) {
  const auto* carrying = target_as<CallExecutor>(executor);
  return carrying ? carrying->turn().get() : nullptr;
}

// True when `executor` runs its work on the io_context `io` (carrying a turn or not).
inline bool runs_on(const asio::any_io_executor& executor, asio::io_context& io) {
  if (const auto* plain = target_as<asio::io_context::executor_type>(executor)) return &plain->context() == &io;
  if (const auto* carrying = target_as<CallExecutor>(executor)) return &carrying->inner().context() == &io;
  return false;
}

}  // namespace quvo::rt
