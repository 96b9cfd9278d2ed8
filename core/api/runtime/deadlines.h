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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace quvo::rt {

class Deadlines {
 public:
  using Clock = std::chrono::steady_clock;

  struct Ticket {
    Clock::time_point when{};
    std::uint64_t serial = 0;  // 0: nothing armed
  };

  // An armed action: a callable kept in place when it is small (a few pointers, as every action
  // of the library is), so arming allocates nothing; larger ones live on the heap.
  class Action {
   public:
    Action() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Action>>>
    Action(F&& f) {  // NOLINT: made from any callable
      using D = std::decay_t<F>;
      if constexpr (sizeof(D) <= kInline && alignof(D) <= alignof(std::max_align_t) &&
                    std::is_nothrow_move_constructible_v<D>) {
        new (storage_) D(std::forward<F>(f));
        ops_ = &kInlineOps<D>;
      } else {
        *reinterpret_cast<D**>(storage_) = new D(std::forward<F>(f));
        ops_ = &kHeapOps<D>;
      }
    }
    Action(Action&& o) noexcept : ops_(o.ops_) {
      if (ops_) ops_->move(o.storage_, storage_);
      o.ops_ = nullptr;
    }
    Action& operator=(Action&& o) noexcept {
      if (this != &o) {
        reset();
        ops_ = o.ops_;
        if (ops_) ops_->move(o.storage_, storage_);
        o.ops_ = nullptr;
      }
      return *this;
    }
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;
    ~Action() { reset(); }

    explicit operator bool() const { return ops_ != nullptr; }
    void operator()() { ops_->call(storage_); }
    void reset() {
      if (ops_) ops_->destroy(storage_);
      ops_ = nullptr;
    }

   private:
    static constexpr std::size_t kInline = 48;
    struct Ops {
      void (*call)(void*);
      void (*move)(void* from, void* to);  // leaves `from` destroyed
      void (*destroy)(void*);
    };
    template <class D>
    static constexpr Ops kInlineOps{
        [](void* p) { (*static_cast<D*>(p))(); },
        [](void* from, void* to) {
          new (to) D(std::move(*static_cast<D*>(from)));
          static_cast<D*>(from)->~D();
        },
        [](void* p) { static_cast<D*>(p)->~D(); }};
    template <class D>
    static constexpr Ops kHeapOps{
        [](void* p) { (**static_cast<D**>(p))(); },
        [](void* from, void* to) { *static_cast<D**>(to) = *static_cast<D**>(from); },
        [](void* p) { delete *static_cast<D**>(p); }};

    alignas(std::max_align_t) unsigned char storage_[kInline];
    const Ops* ops_ = nullptr;
  };

  static Deadlines& instance();

  Ticket arm(Clock::time_point when, Action action);
  // Answers true when the action was removed before it ran.
  bool disarm(const Ticket& ticket);

  // Armed actions not yet run or disarmed.
  std::size_t armed() const;

 private:
  Deadlines();
  void run();

  using Key = std::pair<Clock::time_point, std::uint64_t>;
  using Entries = std::map<Key, Action>;
  // Takes a node of the map for reuse (its action already moved out); the caller holds the mutex.
  void keep_spare(Entries::node_type node);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Entries entries_;
  // Nodes of entries that went, reused by the next arms: a limit armed and disarmed for every
  // report and every reply allocates no node.
  std::vector<Entries::node_type> spare_;
  std::uint64_t next_serial_ = 1;
  Clock::time_point sleeping_until_ = Clock::time_point::max();
};

}  // namespace quvo::rt
