// The state holders and the views built from them.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "utilitys/state/state_builder.h"
#include "base/state_data.h"

using namespace quvo::app;

namespace {

// Widgets need an application object and Qt allows one per process, so an existing instance is
// kept.
void ensure_application() {
  if (QCoreApplication::instance() != nullptr) return;
  // QApplication holds a reference to argc and goes on using argv while it lives, so these must
  // outlast this function.
  static int argc = 1;
  static char name[] = "state_data_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

using Seen = std::vector<std::optional<int>>;

}  // namespace

// ---- StateData -------------------------------------------------------------------------------------

TEST(StateData, ListenCallsAtOnceOnlyWithAValueAndBeforeTheSubscriptionExists) {
  StateData<int> empty;
  int calls = 0;
  empty.listen([&](const std::optional<int>&) { ++calls; });
  EXPECT_EQ(calls, 0);

  StateData<int> data(1);
  Seen first;
  // The false argument leaves out the immediate call with the held value 1, so this list records
  // later sets only.
  auto earlier = data.listen([&](const std::optional<int>& v) { first.push_back(v); }, false);
  Seen seen;
  data.listen([&](const std::optional<int>& v) {
    seen.push_back(v);
    // The size check limits the nested set to the first call. When the nullopt arrives below, the
    // list already has two entries and the callback sets nothing.
    if (seen.size() == 1) data.set(2);  // reaches only the subscriptions made before
  });
  EXPECT_EQ(seen, (Seen{1}));
  EXPECT_EQ(first, (Seen{2}));

  Seen later;
  data.listen([&](const std::optional<int>& v) { later.push_back(v); }, false);
  EXPECT_TRUE(later.empty());
  // Clearing the value notifies like any other set. The handle of the second subscription was
  // dropped, yet it is still called: the holder keeps its subscriptions itself.
  data.set(std::nullopt);
  EXPECT_EQ(seen, (Seen{1, std::nullopt}));
  EXPECT_EQ(later, (Seen{std::nullopt}));
}

TEST(StateData, NotifySkipsTheExceptedInOrderAndCancelRemovesOnce) {
  StateData<int> data(7);
  std::vector<std::string> order;
  auto a = data.listen([&](const std::optional<int>&) { order.push_back("a"); }, false);
  auto b = data.listen([&](const std::optional<int>&) { order.push_back("b"); }, false);
  auto c = data.listen([&](const std::optional<int>&) { order.push_back("c"); }, false);
  data.notify({b});
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));

  b->cancel();
  // Cancelling again, by either route, must change nothing: three subscriptions less one leaves
  // two, and the order of the others stands.
  b->cancel();
  data.cancel(b);
  EXPECT_EQ(data.listenerCount(), 2u);
  order.clear();
  data.notify();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));
}

TEST(StateData, ANestedSetRunsFirstAndTheRestOfThePassSeesTheNewestValue) {
  StateData<int> data(0);
  Seen second;
  data.listen([&](const std::optional<int>& v) {
    // The outer pass has only reached this first callback when 5 is stored. The nested pass gives
    // the second callback 5, then the outer pass resumes and hands it the stored 5 instead of the
    // 1 it began with.
    if (v == 1) data.set(5);
  }, false);
  data.listen([&](const std::optional<int>& v) { second.push_back(v); }, false);
  data.set(1);
  EXPECT_EQ(second, (Seen{5, 5}));
}

TEST(StateData, ChangingTheSubscriptionsDuringAPassStopsIt) {
  StateData<int> data(0);
  int lastCalls = 0;
  StateListenerPtr<int> added;
  data.listen([&](const std::optional<int>&) {
    // Subscribing here changes the list while set(1) is walking it. The error leaves through set
    // itself, before the second callback gets its turn.
    if (!added) added = data.listen([](const std::optional<int>&) {}, false);
  }, false);
  data.listen([&](const std::optional<int>&) { ++lastCalls; }, false);
  EXPECT_THROW(data.set(1), ConcurrentModificationError);
  EXPECT_EQ(lastCalls, 0);

  // A failing callback ends the pass; the value stays stored.
  StateData<int> failing(0);
  failing.listen([](const std::optional<int>&) { throw std::runtime_error("boom"); }, false);
  EXPECT_THROW(failing.set(3), std::runtime_error);
  EXPECT_EQ(failing.value(), 3);
}

// ---- StateBuilder ------------------------------------------------------------------------------------

namespace {
struct Counted {
  int builds = 0;
  StateBuilder<int>::Builder builder() {
    // The lambda keeps a pointer to this object, so a Counted must outlive the view using it. The
    // tests declare it before the view for that reason.
    return [this](QWidget* parent, const std::optional<int>& v, StateListener<int>&) {
      ++builds;
      return new QLabel(v ? QString::number(*v) : QString("none"), parent);
    };
  }
};
// Works only for views whose builder makes a QLabel, as the one above does, because the cast
// result is used unchecked.
QString shown(const StateBuilderBase& b) { return qobject_cast<QLabel*>(b.child())->text(); }
}  // namespace

TEST(StateBuilder, RebuildsOnceFromTheEventLoopWithTheCurrentValue) {
  ensure_application();
  StateData<int> data(1);
  Counted counted;
  StateBuilder<int> view(data, counted.builder());
  QCoreApplication::processEvents();
  EXPECT_EQ(counted.builds, 1);
  EXPECT_EQ(shown(view), "1");

  data.set(2);
  // Both sets fall before the next event loop turn, so they share one rebuild. It reads the value
  // when it runs, hence 3 and never 2.
  data.set(3);
  EXPECT_EQ(counted.builds, 1) << "the rebuild waits for the event loop";
  QCoreApplication::processEvents();
  EXPECT_EQ(counted.builds, 2);
  EXPECT_EQ(shown(view), "3");
}

TEST(StateBuilder, AConditionFiltersNotificationsButABuildShowsTheCurrentValue) {
  ensure_application();
  StateData<int> data(1);
  Counted counted;
  // Only even values pass. The 3 is stored without scheduling a rebuild, so the label stays at 1
  // until markNeedsBuild, which bypasses the condition, or a passing value such as 4.
  StateBuilder<int> view(data, counted.builder(), [](const std::optional<int>& v) { return v && *v % 2 == 0; });
  data.set(3);
  QCoreApplication::processEvents();
  EXPECT_EQ(counted.builds, 1);
  EXPECT_EQ(shown(view), "1");
  view.markNeedsBuild();
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(view), "3");
  data.set(4);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(view), "4");
}

TEST(StateBuilder, ARemovedViewNeitherRebuildsNorStaysSubscribed) {
  ensure_application();
  StateData<int> data(1);
  Counted counted;
  auto* view = new StateBuilder<int>(data, counted.builder());
  EXPECT_EQ(data.listenerCount(), 1u);
  data.set(2);
  // Deleting the view has to drop the queued rebuild too, or the event loop would run it on a
  // destroyed object. The count stays at the one build made during construction.
  delete view;  // a rebuild was pending
  QCoreApplication::processEvents();
  EXPECT_EQ(counted.builds, 1);
  EXPECT_EQ(data.listenerCount(), 0u);
  // With the subscription gone, this set has no deleted view to call.
  data.set(3);
}
