// The device lock as a user meets it in the window, on the demo keyboard: a password set on the
// Device Options page goes out once, the host leaves the device that now answers nothing but its
// unlock, and the keyboard's card reads it again and offers "Unlock", which gives the device back.
#include "shell/app_window_fixture.h"
#include "support/sent_requests.h"
#include "widgets/device/device_lock_dialog.h"

namespace quvo::app::test {

namespace {

class DeviceLockFlow : public ShellPages {
 protected:
  // The keyboard's card once it has loaded and shows its main button.
  DeviceCard* keyboardCard() {
    const QuvoDevice keyboard = *byName(kKeyboard);
    DeviceCard* found = nullptr;
    process_events_until([&] {
      found = nullptr;
      for (DeviceCard* card : window_->findChildren<DeviceCard*>()) {
        if (card->device().uuid() == keyboard.uuid() && !card->isLoading() && shown<QPushButton>(card, "mainButton"))
          found = card;
      }
      return found != nullptr;
    }, 15s);
    return found;
  }
  // The text of that main button.
  QString mainButtonText() {
    DeviceCard* card = keyboardCard();
    return card != nullptr ? shown<QPushButton>(card, "mainButton")->text() : QString();
  }
  bool onStartPage() const { return navigator()->currentIndex() == 0; }

  // The password typed into the card's unlock dialog and confirmed there.
  void unlockOnTheCard(const QString& password) {
    const Answering unlocking = answerNext([password](QWidget* shown) {
      if (shown->objectName() != "unlockDialog") return false;
      QTest::keyClicks(shown->findChild<QLineEdit*>("password"), password);
      QTest::mouseClick(shown->findChild<QPushButton*>("unlock"), Qt::LeftButton);
      return true;
    });
    click(shown<QPushButton>(keyboardCard(), "mainButton"));
  }

  std::vector<SentRequest> sent(std::size_t from, std::uint8_t cmd) const {
    std::vector<SentRequest> out;
    for (const SentRequest& r : sentRequests(demoDevices_[0], from)) {
      if (r.cmd == cmd) out.push_back(r);
    }
    return out;
  }
};

TEST_F(DeviceLockFlow, ALockTakenOnTheOptionsPageLeavesForTheCardsUnlock) {
  ASSERT_NE(openKeyboard(), nullptr);
  QWidget* page = showPage(ConfigPage::deviceOption);
  ASSERT_NE(page, nullptr);
  QPushButton* lock = shownSoon<QPushButton>(page, "deviceLock");
  ASSERT_NE(lock, nullptr);
  const std::size_t from = hidsim::written_total();
  const Answering locking = answerNext([](QWidget* shown) {
    auto* dialog = qobject_cast<DeviceLockDialog*>(shown);
    if (dialog == nullptr) return false;
    QTest::keyClicks(dialog->passwordField(), "abcd");
    QTest::keyClicks(dialog->confirmField(), "abcd");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    return true;
  });
  click(lock);

  // The host has gone; the card tells the device as it is now.
  ASSERT_TRUE(process_events_until([&] { return onStartPage(); }, 10s)) << "the host stays on a locked device";
  EXPECT_EQ(mainButtonText(), "Unlock");
  ASSERT_EQ(sent(from, 0x05).size(), 1u);
  EXPECT_EQ(sent(from, 0x05)[0].payload, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 0}));

  // A wrong password leaves it locked; the right one gives the device back, pages and all.
  unlockOnTheCard("abce");
  ASSERT_TRUE(process_events_until([&] { return sent(from, 0x06).size() == 1; }, 10s));
  EXPECT_EQ(mainButtonText(), "Unlock");
  unlockOnTheCard("abcd");
  ASSERT_TRUE(process_events_until([&] { return sent(from, 0x06).size() == 2; }, 10s));
  ASSERT_TRUE(process_events_until([&] { return mainButtonText() == "Connect"; }, 10s));
  ASSERT_NE(openKeyboard(), nullptr);
  EXPECT_NE(host()->sideMenu()->entry(ConfigPage::deviceOption), nullptr);
  // Nothing asked the device to lock again.
  EXPECT_EQ(sent(from, 0x05).size(), 1u);
}

// Locked behind the card's back (here through the library, as another program would): Connect
// finds the device locked and comes back, and the card offers its unlock.
TEST_F(DeviceLockFlow, AHostOpenedOnADeviceLockedMeanwhileComesBackToTheUnlock) {
  ASSERT_EQ(mainButtonText(), "Connect");
  const QuvoDevice keyboard = *byName(kKeyboard);
  auto content = [](std::initializer_list<int> bytes) { return StringContent::create(RwBytes::create(bytes)); };
  ASSERT_EQ(await(keyboard.lockDevice(content({4, 'w', 'x', 'y', 'z', 0}))), true);
  ASSERT_EQ(mainButtonText(), "Connect") << "the card still tells what it read before";

  int opened = 0;
  QObject::connect(navigator(), &QStackedWidget::currentChanged, window_.get(), [&opened](int index) { opened += index > 0; });
  click(shown<QPushButton>(keyboardCard(), "mainButton"));
  ASSERT_TRUE(process_events_until([&] { return opened > 0 && onStartPage(); }, 10s)) << "a host whose pages could only wait";
  EXPECT_EQ(mainButtonText(), "Unlock");
  unlockOnTheCard("wxyz");
  ASSERT_TRUE(process_events_until([&] { return mainButtonText() == "Connect"; }, 10s));
}

}  // namespace

}  // namespace quvo::app::test
