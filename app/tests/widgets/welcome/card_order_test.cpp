// The order of the device cards on the welcome page, on the demo devices of `make run`: the same at
// every start, and kept when a device leaves and comes back (with a new id).
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_settings.h"
#include "hidsim_control.h"
#include "shell/root_window.h"
#include "support/demo_app.h"
#include "utilitys/devices/device_list.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/welcome_page.h"

namespace quvo::app {
namespace {

using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

const QString kKeyboard = "Quvo K75 Keyboard";
const QString kReceiver = "Quvo R1 Receiver";
const QString kPad = "Partner Macro Pad";  // another vendor: sorts before the others by its identity

class CardOrder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static QTemporaryDir settings;
    ASSERT_NO_FATAL_FAILURE(testing::startDemoApplication(settings.filePath("settings.ini"), demo_));
    // The demo profile's devices in order: the keyboard, the receiver, the pad of another vendor,
    // which shows once its vendor is asked for.
    ASSERT_EQ(demo_.size(), 3u);
    AppSettings::vidPids.push_back({0x1209, {}});
    AppSettings::requestDevices();
    ASSERT_TRUE(process_events_until([] { return listed(kPad); }, 20s));
  }

  static bool listed(const QString& name) {
    for (const QuvoDevice& d : DeviceList::devices().value().value_or(std::vector<QuvoDevice>{})) {
      if (d.getProductName() == name) return true;
    }
    return false;
  }

  // Each test starts with the keyboard and the receiver present at start-up, the pad unplugged.
  void SetUp() override {
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(1200, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_NO_FATAL_FAILURE(setPlugged({keyboard(), receiver()}, true));
    ASSERT_NO_FATAL_FAILURE(setPlugged({pad()}, false));
    ASSERT_NO_FATAL_FAILURE(restart());
  }
  void TearDown() override {
    window_.reset();
    QCoreApplication::processEvents();
  }

  static hidsim::DeviceId keyboard() { return demo_[0]; }
  static hidsim::DeviceId receiver() { return demo_[1]; }
  static hidsim::DeviceId pad() { return demo_[2]; }
  static QString nameOf(hidsim::DeviceId id) { return id == keyboard() ? kKeyboard : id == receiver() ? kReceiver : kPad; }

  // The product names on the cards, row by row as the window's grid holds them, as one text.
  std::string order() const { return shown().join(" | ").toStdString(); }
  static std::string order(const QStringList& names) { return names.join(" | ").toStdString(); }

  QStringList shown() const {
    std::map<std::pair<int, int>, QString> cells;
    auto* list = window_->findChild<DeviceListWidget*>();
    if (list == nullptr) return {};
    auto* grid = list->findChild<QGridLayout*>();
    for (DeviceCard* card : list->findChildren<DeviceCard*>()) {
      const int index = grid->indexOf(card);
      auto* name = card->findChild<QLabel*>("productName");
      if (index < 0 || !card->isVisibleTo(list) || name == nullptr) continue;
      int row = 0, column = 0, rows = 0, columns = 0;
      grid->getItemPosition(index, &row, &column, &rows, &columns);
      cells[{row, column}] = name->text();
    }
    QStringList names;
    for (const auto& [cell, name] : cells) names << name;
    return names;
  }

  // Waits until the cards of exactly the plugged devices are shown, and answers their order.
  std::optional<QStringList> shownWhenPresent() const {
    QStringList names = present();
    names.sort();
    QStringList now;
    const bool arrived = process_events_until([&] {
      now = shown();
      QStringList sorted = now;
      sorted.sort();
      return sorted == names;
    }, 20s);
    if (!arrived) return std::nullopt;
    return now;
  }

  QStringList present() const {
    QStringList names;
    for (hidsim::DeviceId id : demo_) {
      if (hidsim::is_plugged(id)) names << nameOf(id);
    }
    return names;
  }

  // Plugs the devices in or out, in this order, and waits for their cards to come or go.
  void setPlugged(const std::vector<hidsim::DeviceId>& ids, bool plugged) {
    for (hidsim::DeviceId id : ids) {
      if (hidsim::is_plugged(id) != plugged) plugged ? hidsim::replug(id) : hidsim::unplug(id);
    }
    ASSERT_TRUE(shownWhenPresent()) << (plugged ? "a device never came: " : "a device never left: ") << order();
  }

  // The application starting again on the devices plugged in: the library reports them in an
  // order of its own.
  void restart() {
    DeviceList::dispose();
    ASSERT_TRUE(DeviceList::init().waitFor(10s));
    ASSERT_TRUE(shownWhenPresent()) << "the cards of a start: " << shown().join(", ").toStdString();
  }

  static std::vector<hidsim::DeviceId> demo_;
  std::unique_ptr<QuvoDriverApp> window_;
};

std::vector<hidsim::DeviceId> CardOrder::demo_;

// Devices present at start-up arrive together; they are ordered by what they are, whatever order
// the library reports them in (new ids at every plug-in: a new order each time).
TEST_F(CardOrder, EveryStartShowsTheSameOrder) {
  ASSERT_NO_FATAL_FAILURE(setPlugged({pad()}, true));
  for (int start = 0; start < 3; ++start) {
    ASSERT_NO_FATAL_FAILURE(setPlugged({keyboard(), receiver(), pad()}, false));
    ASSERT_NO_FATAL_FAILURE(setPlugged({receiver(), pad(), keyboard()}, true));
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(order(), order({kPad, kKeyboard, kReceiver})) << "start " << start;
  }
}

// A device plugged in later goes after those seen before it; one that leaves and comes back takes
// its place again, whichever of them it is and in whatever order they come back.
TEST_F(CardOrder, ADeviceThatComesBackKeepsItsPlace) {
  EXPECT_EQ(order(), order({kKeyboard, kReceiver}));
  ASSERT_NO_FATAL_FAILURE(setPlugged({pad()}, true));
  const std::string places = order({kKeyboard, kReceiver, kPad});
  EXPECT_EQ(order(), places);

  const std::vector<std::vector<hidsim::DeviceId>> comebacks{
      {keyboard()}, {receiver()}, {pad()}, {keyboard(), receiver()}, {pad(), keyboard()}};
  for (const auto& ids : comebacks) {
    ASSERT_NO_FATAL_FAILURE(setPlugged(ids, false));
    ASSERT_NO_FATAL_FAILURE(setPlugged(ids, true));
    EXPECT_EQ(order(), places) << "after " << nameOf(ids.front()).toStdString() << " came back";
  }
}

}  // namespace
}  // namespace quvo::app
