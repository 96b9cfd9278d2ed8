// Work set aside from a page made anew: the page made next below the same owner takes it once;
// work that no page took is dropped once the old page is gone, so a page opened later does not
// take it.
#include <QWidget>
#include <gtest/gtest.h>

#include "support/sim_device.h"
#include "widgets/common/kept_work.h"

using namespace quvo::app;
using namespace std::chrono_literals;

namespace {

struct Typed {
  QString text;
};

class Keeper : public QWidget, public KeepsWork {
 public:
  Keeper(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {}
  std::any workInProgress() override { return Typed{text_}; }

 private:
  QString text_;
};

TEST(KeptWork, ThePageMadeNextTakesItAndWorkNobodyTookIsDropped) {
  test::ensureApplication();
  QWidget owner;
  owner.show();
  // Taken by the page made in the old one's place, once.
  auto* page = new QWidget(&owner);
  new Keeper("abc", page);
  setWorkAside(page, &owner);
  delete page;
  QWidget next(&owner);
  const auto taken = takeWorkAside<Typed>(&next);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->text, "abc");
  EXPECT_FALSE(takeWorkAside<Typed>(&next).has_value()) << "taken once";

  // Not taken before the old page went: a page made later starts afresh.
  auto* left = new QWidget(&owner);
  new Keeper("old", left);
  testing::internal::CaptureStderr();
  setWorkAside(left, &owner);
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(warnings.find("QObject::connect"), std::string::npos) << warnings;
  delete left;
  process_events_until([] { return false; }, 50ms);
  QWidget later(&owner);
  EXPECT_FALSE(takeWorkAside<Typed>(&later).has_value());
}

}  // namespace
