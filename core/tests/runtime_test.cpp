/*
 * Checks the coroutine runtime, its deadline thread and its locks by running real tasks and
 * threads against each other. The test thread hands a coroutine to the runtime and blocks for its
 * result, while plain threads take the same locks through the blocking calls that a runtime worker
 * is refused. Spawned tasks are not joined, so tests count them down or up through atomics and
 * wait on those before reading results. The runtime, the deadlines and the timing table are
 * process-wide, so a test must leave them as it found them or reset them first.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/runtime/deadlines.h"
#include "api/runtime/guarded_lock.h"
#include "api/runtime/object_lock.h"
#include "api/runtime/runtime.h"
#include "api/runtime/timing.h"
#include "bounded_wait.h"

using namespace std::chrono_literals;
using quvo::rt::ObjectLock;

namespace {

// Runs a task on the runtime and waits for its result on the test thread.
template <class T>
T run(quvo::rt::Task<T> task) {
  return quvo::rt::block_on(std::move(task));
}

// Keeps a read from being optimised away.
void keep_read(long v) {
  // The stored value is not read back, so relaxed order is enough, and it adds no synchronisation
  // that could hide a missing one in the lock under test.
  static std::atomic<long> sink{0};
  sink.store(v, std::memory_order_relaxed);
}

}  // namespace

TEST(Runtime, HasAtLeastOneWorkerAndMarksItsThreads) {
  auto& rt = quvo::rt::Runtime::instance();
  EXPECT_GE(rt.worker_count(), 1u);
  EXPECT_FALSE(quvo::rt::on_runtime_worker());
  bool inside = run([]() -> quvo::rt::Task<bool> { co_return quvo::rt::on_runtime_worker(); }());
  EXPECT_TRUE(inside);
  std::promise<bool> pooled;
  rt.post_pool([&] { pooled.set_value(quvo::rt::on_runtime_worker()); });
  EXPECT_FALSE(quvo::test::ready_within(pooled.get_future(), "the pool's task")) << "pool threads may block";
}

// A worker replaced while it was stuck in a call gives its place back once the call returns,
// whichever of the two the runtime hears of first, and the runtime still runs its tasks.
TEST(Runtime, AReplacedWorkerLeavesOnceItsStuckCallReturns) {
  // The worker count is process-wide, so the test first requires the normal count and measures
  // each change against it. Asking for a replacement adds a worker at once, but one leaves only
  // some time after the stuck call is reported back, hence the polling with a 10 s limit.
  auto& rt = quvo::rt::Runtime::instance();
  const std::size_t normal = rt.worker_count();
  ASSERT_EQ(rt.running_workers(), normal);
  auto back_to_normal = [&] {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (rt.running_workers() != normal && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    return rt.running_workers() == normal;
  };
  rt.replace_stuck_worker();
  EXPECT_EQ(rt.running_workers(), normal + 1);
  rt.stuck_worker_returned();
  EXPECT_TRUE(back_to_normal()) << rt.running_workers();

  rt.stuck_worker_returned();  // back before its replacement was asked for: none is added
  rt.replace_stuck_worker();
  EXPECT_EQ(rt.running_workers(), normal);

  // The sleep suspends the task, so the answer is taken after a resume and shows that the task
  // came back to a shared worker rather than to the timer's thread.
  bool inside = run(quvo::rt::on_shared_runtime([]() -> quvo::rt::Task<bool> {
    co_await quvo::rt::sleep_for(1ms);
    co_return quvo::rt::on_shared_worker();
  }()));
  EXPECT_TRUE(inside);
}

TEST(Runtime, TimersFireInOrderOfTheirDeadlines) {
  std::mutex m;
  std::vector<int> order;
  std::atomic<int> done{0};
  auto& rt = quvo::rt::Runtime::instance();
  // Coroutine lambdas take what they use as parameters: captures would die with the closure.
  auto timer = [](int delay, std::mutex* m, std::vector<int>* order, std::atomic<int>* done) -> quvo::rt::Task<void> {
    co_await quvo::rt::sleep_for(std::chrono::milliseconds(delay));
    {
      std::lock_guard<std::mutex> held(*m);
      order->push_back(delay);
    }
    // Counted after the mutex is released, so once the test thread sees 3, all pushes are complete
    // and it can read the vector without locking.
    ++*done;
  };
  // Spawned out of deadline order, so a runtime that merely kept the spawn order would give 240,
  // 40, 140 and fail.
  for (int delay : {240, 40, 140}) rt.spawn(timer(delay, &m, &order, &done));
  ASSERT_TRUE(quvo::test::holds_within([&] { return done.load() == 3; })) << "the three timers fired";
  EXPECT_EQ(order, (std::vector<int>{40, 140, 240}));
}

TEST(Runtime, OneShotDeliversOnceAndTimesOut) {
  quvo::rt::OneShot<int> shot;
  std::thread setter([&] { EXPECT_TRUE(shot.set(7)); });
  setter.join();
  // The first value wins: the second set reports false and 8 is dropped. The wait that follows
  // starts after the set, so the value must also be kept until someone asks for it.
  EXPECT_FALSE(shot.set(8));
  EXPECT_EQ(run(shot.wait_for(1s)), std::optional<int>(7));

  quvo::rt::OneShot<int> never;
  EXPECT_EQ(run(never.wait_for(5ms)), std::nullopt);
}

TEST(Deadlines, RunInDeadlineOrderAndDisarmedOnesNever) {
  auto& deadlines = quvo::rt::Deadlines::instance();
  std::mutex m;
  std::vector<int> fired;
  std::promise<void> last;
  auto record = [&](int n) {
    // The number is captured by copy because the parameter is gone once the outer lambda returns;
    // the mutex, vector and promise outlive the callbacks and are taken by reference.
    return [&, n] {
      std::lock_guard<std::mutex> held(m);
      fired.push_back(n);
      if (n == 3) last.set_value();
    };
  };
  const auto now = std::chrono::steady_clock::now();
  // Armed latest first, so the earlier ones must wake the sleeping thread.
  deadlines.arm(now + 60ms, record(3));
  // Had this one run, 99 would stand between 2 and 3, since its 40 ms fall before the 60 ms
  // callback that ends the wait. Disarming it a second time finds nothing left and reports false.
  const auto cancelled = deadlines.arm(now + 40ms, record(99));
  deadlines.arm(now + 20ms, record(2));
  deadlines.arm(now + 1ms, record(1));
  EXPECT_TRUE(deadlines.disarm(cancelled));
  EXPECT_FALSE(deadlines.disarm(cancelled));
  ASSERT_EQ(last.get_future().wait_for(5s), std::future_status::ready);
  // The last callback fulfils the promise while still holding the mutex, so taking it here waits
  // until that callback has let go.
  std::lock_guard<std::mutex> held(m);
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
}

TEST(Runtime, ExceptionsOfTasksReachTheirWaiter) {
  auto failing = []() -> quvo::rt::Task<int> {
    throw std::runtime_error("boom");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // call that creates the task, and the test would pass without the runtime carrying anything.
    co_return 0;
  };
  EXPECT_THROW(run(failing()), std::runtime_error);
}

TEST(ObjectLock, BlockingAcquireIsRefusedOnAWorker) {
  ObjectLock lock;
  // Capturing by reference works in this coroutine because the closure lives to the end of the
  // full expression, and the blocking run finishes the task within it.
  std::string text = run([&]() -> quvo::rt::Task<std::string> {
    try {
      // The lock is free here, so the refusal comes from the calling thread being a worker and not
      // from contention.
      auto guard = lock.lock_write();
    } catch (const quvo::rt::BlockingRefused& e) {
      co_return e.what();
    }
    co_return "granted";
  }());
  EXPECT_EQ(text, quvo::rt::kBlockingRefusal);
  // The refusal left nothing held.
  EXPECT_TRUE(lock.try_lock(ObjectLock::Mode::Write).owns());
}

TEST(ObjectLock, ReadersShareWritersExclude) {
  ObjectLock lock;
  auto r1 = lock.lock_read();
  auto r2 = lock.try_lock(ObjectLock::Mode::Read);
  EXPECT_TRUE(r2.owns());
  EXPECT_FALSE(lock.try_lock(ObjectLock::Mode::Write).owns());
  // Both readers must let go before the blocking write below, or this thread would wait for itself
  // forever.
  r1.release();
  r2.release();
  auto w = lock.lock_write();
  EXPECT_FALSE(lock.try_lock(ObjectLock::Mode::Read).owns());
}

// The companion count shares the lock's word: neither disturbs the other, and a holder gives back
// its hold and one count together, also while a writer waits.
TEST(ObjectLock, CompanionCountBesideTheHolders) {
  ObjectLock lock;
  lock.set_count(2);
  auto reader = lock.lock_read();
  lock.count_up();
  EXPECT_EQ(lock.count(), 3);
  EXPECT_FALSE(lock.try_lock(ObjectLock::Mode::Write).owns());
  // Returns the count as it was before the step down: 3 here, leaving 2. Read ownership goes in
  // the same call.
  EXPECT_EQ(reader.release_and_count_down(), 3);
  EXPECT_FALSE(reader.owns());
  EXPECT_EQ(lock.count(), 2);
  // Takes the expected count and then the new one. The count is 2, so the exchange succeeds and
  // leaves 0, which is not positive, and the conditional count up is refused.
  EXPECT_TRUE(lock.replace_count(2, 0));
  EXPECT_FALSE(lock.count_up_if_positive());
  lock.set_count(-1);
  auto writer = lock.try_lock(ObjectLock::Mode::Write);
  EXPECT_TRUE(writer.owns()) << "a negative count must not look like holders";
  EXPECT_EQ(lock.count(), -1);
  writer.release();

  lock.set_count(1);
  auto held = lock.lock_read();
  std::atomic<bool> writer_in{false};
  std::thread waiting_writer([&] {
    auto guard = lock.lock_write();
    writer_in = true;
  });
  // Wait until the writer queues (a new reader is then refused).
  EXPECT_TRUE(quvo::test::holds_within([&] { return !lock.try_lock(ObjectLock::Mode::Read).owns(); }))
      << "the writer queued";
  // Has to come before the join, because the queued writer can enter only when this last reader
  // leaves. The count goes from 1 to 0 in the same step.
  EXPECT_EQ(held.release_and_count_down(), 1);
  waiting_writer.join();
  EXPECT_TRUE(writer_in.load());
  EXPECT_EQ(lock.count(), 0);
  EXPECT_TRUE(lock.try_lock(ObjectLock::Mode::Write).owns());
}

TEST(ObjectLock, WaitingWriterIsNotStarvedByReaders) {
  ObjectLock lock;
  auto first_reader = lock.lock_read();
  std::atomic<bool> writer_done{false};
  std::atomic<bool> late_reader_before_writer{false};
  std::thread writer([&] {
    auto guard = lock.lock_write();
    writer_done = true;
  });
  // Wait until the writer queues.
  EXPECT_TRUE(quvo::test::holds_within([&] { return !lock.try_lock(ObjectLock::Mode::Read).owns(); }))
      << "the writer queued";
  std::thread late_reader([&] {
    auto guard = lock.lock_read();
    // Read while holding the lock. The writer sets its flag under its own hold, so a false value
    // here means that this reader got in first.
    if (!writer_done.load()) late_reader_before_writer = true;
  });
  // Gives the late reader time to reach the lock. The writer cannot finish meanwhile, as the first
  // reader still holds it.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(writer_done.load());
  first_reader.release();
  writer.join();
  late_reader.join();
  EXPECT_TRUE(writer_done.load());
  EXPECT_FALSE(late_reader_before_writer.load()) << "a reader that came after the writer went first";
}

TEST(ObjectLock, AwaitableAndBlockingAcquirersExcludeEachOther) {
  ObjectLock lock;
  std::atomic<int> inside{0};
  std::atomic<int> worst{0};
  std::atomic<int> finished{0};
  auto note_inside = [&] {
    int now = ++inside;
    int seen = worst.load();
    // Raises the recorded maximum: a failed exchange reloads the current value, and the loop ends
    // once that is no smaller than ours. Two holders at once would leave 2 instead of 1.
    while (now > seen && !worst.compare_exchange_weak(seen, now)) {
    }
    // Stretches the time inside, so that a second holder let in wrongly would be likely to be
    // counted.
    std::this_thread::sleep_for(200us);
    --inside;
  };
  auto& rt = quvo::rt::Runtime::instance();
  constexpr int kEach = 40;
  std::function<void()> enter = [&] {
    note_inside();
    ++finished;
  };
  auto writer = [](ObjectLock* lock, std::function<void()>* enter) -> quvo::rt::Task<void> {
    auto guard = co_await lock->async_lock(ObjectLock::Mode::Write);
    (*enter)();
  };
  for (int i = 0; i < kEach; ++i) rt.spawn(writer(&lock, &enter));
  std::vector<std::thread> blockers;
  for (int i = 0; i < 4; ++i) {
    blockers.emplace_back([&] {
      // Four threads of 10 rounds make 40 blocking holds, which with the 40 tasks gives the 80
      // awaited below.
      for (int k = 0; k < kEach / 4; ++k) {
        auto guard = lock.lock_write();
        note_inside();
        ++finished;
      }
    });
  }
  for (auto& t : blockers) t.join();
  ASSERT_TRUE(quvo::test::holds_within([&] { return finished.load() == 2 * kEach; })) << "every holder was in";
  EXPECT_EQ(worst.load(), 1);
}

// Readers and writers, blocking and awaiting, many times over: the lock's quick path (nobody
// waits) and its queue hand the holders on without overlap. A plain value guarded by the lock
// shows any missing ordering under ThreadSanitizer.
TEST(ObjectLock, MixedHoldersNeverOverlap) {
  ObjectLock lock;
  long value = 0;  // guarded by `lock`
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<bool> overlap{false};
  auto hold = [&](ObjectLock::Mode mode) {
    if (mode == ObjectLock::Mode::Write) {
      // Each side announces itself before looking at the other, so when a reader and a writer get
      // in together at least one of them sees it.
      if (++writers != 1 || readers.load() != 0) overlap = true;
      ++value;
      --writers;
    } else {
      ++readers;
      if (writers.load() != 0) overlap = true;
      keep_read(value);
      --readers;
    }
  };
  constexpr int kRounds = 2000;
  std::atomic<int> tasks_left{kRounds};
  auto task = [](ObjectLock* lock, std::function<void(ObjectLock::Mode)>* hold, int i,
                 std::atomic<int>* left) -> quvo::rt::Task<void> {
    const auto mode = i % 3 == 0 ? ObjectLock::Mode::Write : ObjectLock::Mode::Read;
    {
      auto guard = co_await lock->async_lock(mode);
      (*hold)(mode);
    }
    // Counted down after the guard's block has closed, so at zero no task still uses the lock that
    // dies with the test.
    --*left;
  };
  std::function<void(ObjectLock::Mode)> held = hold;
  for (int i = 0; i < kRounds; ++i) quvo::rt::Runtime::instance().spawn(task(&lock, &held, i, &tasks_left));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Adding the thread number makes neighbouring threads start in opposite modes, and half of
        // each thread's rounds are writes.
        const auto mode = (i + t) % 2 == 0 ? ObjectLock::Mode::Write : ObjectLock::Mode::Read;
        auto guard = lock.lock(mode);
        hold(mode);
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (tasks_left.load() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(tasks_left.load(), 0);
  EXPECT_FALSE(overlap.load());
  auto last = lock.lock_write();
  // The threads write 4 * 2000 / 2 = 4000 times. The tasks write when i is divisible by 3, from 0
  // to 1998, which is 2002 / 3 = 667 times. A total below 4667 means that an increment was lost.
  EXPECT_EQ(value, 4 * kRounds / 2 + (kRounds + 2) / 3);
}

TEST(GuardedLock, AFailedHolderLeavesTheLockReportingItsText) {
  quvo::rt::GuardedLock<std::vector<int>> list("Failed to acquire DEVICE_LIST lock");
  list.with([](auto& v) { v.push_back(1); });
  // The holder's own exception reaches its caller unchanged; later callers get LockFailed with the
  // text given at construction instead.
  EXPECT_THROW(list.with([](auto&) -> int { throw std::runtime_error("holder failed"); }), std::runtime_error);
  EXPECT_TRUE(list.failed());
  try {
    list.with([](auto&) {});
    FAIL() << "the lock was usable after its holder failed";
  } catch (const quvo::rt::LockFailed& e) {
    EXPECT_STREQ(e.what(), "Failed to acquire DEVICE_LIST lock");
  }
}

TEST(Timing, DefaultsAreTheDeviceLimits) {
  // The limits can be changed while the process runs, so they are reset first to keep the check
  // independent of earlier tests.
  quvo::rt::reset_timing();
  const auto& t = quvo::rt::timing();
  EXPECT_EQ(t.report_write, 1000ms);
  EXPECT_EQ(t.reply, 8000ms);
  EXPECT_EQ(t.segment_gap, 1000ms);
  EXPECT_EQ(t.segment_follow, 50ms);
  EXPECT_EQ(t.report_id_cache, 2000ms);
  EXPECT_EQ(t.poll, 1000ms);
  EXPECT_EQ(t.reader_empty, 10ms);
  EXPECT_EQ(t.reader_failed, 500ms);
  EXPECT_EQ(t.packet_pause, 1ms);
  EXPECT_EQ(t.service_delete_poll, 5000ms);
}
