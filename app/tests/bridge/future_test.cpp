// Futures of library calls: continuations in order, and continuations tied to an owner.
#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bridge/future.h"

using namespace quvo::app;

TEST(Future, AContinuationTiedToAnOwnerRunsOnlyWhileTheOwnerLives) {
  std::vector<int> seen;
  auto remember = [&seen](int tag) { return [&seen, tag](const Future<int>& done) { seen.push_back(tag * done.result()); }; };

  const Future<int> pending;
  auto owner = std::make_unique<QObject>();
  auto closed = std::make_unique<QObject>();
  pending.then(owner.get(), remember(1));
  pending.then(closed.get(), remember(100));  // its owner goes before the answer
  pending.then(nullptr, remember(1000));      // tied to nothing: never runs
  pending.then(remember(10));
  closed.reset();
  pending.complete(2);
  EXPECT_EQ(seen, (std::vector<int>{2, 20})) << "in the order they were added, without the dropped ones";

  // On an answered future the continuation runs at once, while its owner lives.
  seen.clear();
  const Future<int> answered = Future<int>::ready(3);
  answered.then(owner.get(), remember(1));
  owner.reset();
  answered.then(owner.get(), remember(100));
  EXPECT_EQ(seen, (std::vector<int>{3}));
}
