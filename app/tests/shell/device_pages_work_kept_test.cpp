// The Device Options and radio pages in the application window across a language switch, which
// makes the page anew: each comes back in the new language where the user had scrolled to, without
// reading the device again, and an address typed but not yet committed stays typed and goes out
// once, when the user commits it.
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "shell/app_window_fixture.h"
#include "support/sent_requests.h"
#include "utilitys/state/app_state.h"
#include "widgets/common/number_options.h"
#include "widgets/device/device_options_page.h"
#include "widgets/device/rf_options_page.h"

using namespace quvo::app;
using namespace quvo::app::test;

namespace {

class DevicePagesWorkKept : public ShellPages {
 protected:
  void TearDown() override {
    AppSettings::devMode = false;
    ShellPages::TearDown();
  }
  template <class Page>
  Page* page() const {
    return host() ? qobject_cast<Page*>(host()->pageWidget()) : nullptr;
  }
  DeviceOptions* optionsPage() const { return page<DeviceOptions>(); }
  static QScrollBar* scrollBar(QWidget* page) { return page->findChild<QScrollArea*>()->verticalScrollBar(); }
  // The keyboard's requests of command `cmd` since report `from`: reads (empty payload) or writes.
  static std::vector<SentRequest> sent(std::size_t from, std::uint8_t cmd, bool reads) {
    std::vector<SentRequest> out;
    for (const SentRequest& r : sentRequests(demoDevices_[0], from)) {
      if (r.cmd == cmd && r.payload.empty() == reads) out.push_back(r);
    }
    return out;
  }
};

TEST_F(DevicePagesWorkKept, DeviceOptionsKeepsItsPlaceAndReadsNothingAgain) {
  window_->resize(1024, 700);
  ASSERT_NE(openKeyboard(), nullptr);
  ASSERT_NE(showPage(ConfigPage::deviceOption), nullptr);
  QPointer<DeviceOptions> old = optionsPage();
  ASSERT_NE(old, nullptr);
  ASSERT_TRUE(process_events_until([&] { return old->content() != nullptr && scrollBar(old)->maximum() > 0; }, 15s))
      << "the page's rows fit the window: nothing to scroll";
  // Two wheel turns down over the page.
  QWidget* viewport = old->findChild<QScrollArea*>()->viewport();
  for (int turn = 0; turn < 2; ++turn) {
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
  }
  const int scrolled = scrollBar(old)->value();
  ASSERT_GT(scrolled, 0);
  const std::size_t from = hidsim::written_total();

  chooseLanguage("Español");
  DeviceOptions* page = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    page = optionsPage();
    return old.isNull() && page != nullptr && page->isVisible() && page->content() != nullptr;
  }, 15s));
  auto* lock = page->findChild<QPushButton*>("deviceLock");
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->text(), "bloqueo del dispositivo");
  EXPECT_TRUE(process_events_until([&] { return scrollBar(page)->value() == scrolled; }, 5s))
      << "scrolled to " << scrollBar(page)->value() << " instead of " << scrolled;
  EXPECT_TRUE(sent(from, 0x03, true).empty()) << "the option record was read again";
  EXPECT_TRUE(sent(from, 0x00, true).empty()) << "the device information was read again";
}

// A reload of the translations file makes the page anew while the user types: the address stays
// typed, in the field that keeps the focus, and goes out once, on Enter. A language switch after
// that shows the page in the new language without reading the device again.
TEST_F(DevicePagesWorkKept, TheRadioPageKeepsATypedAddressUntilItIsCommitted) {
  AppSettings::devMode = true;
  ASSERT_NE(openKeyboard(), nullptr);
  const QuvoDevice keyboard = *byName(kKeyboard);
  const std::optional<RfConfig> before = await(keyboard.getRfConfig());
  ASSERT_TRUE(before.has_value());
  ASSERT_NE(showPage(ConfigPage::rfSetting), nullptr);
  QPointer<RFOptions> old = page<RFOptions>();
  ASSERT_NE(old, nullptr);
  NumberOptions* address = shownSoon<NumberOptions>(old, "rfAddressField");
  ASSERT_NE(address, nullptr);
  QTest::mouseClick(address->lineEdit(), Qt::LeftButton);
  address->lineEdit()->selectAll();
  const std::size_t from = hidsim::written_total();
  QTest::keyClicks(address->lineEdit(), "0x1A");
  ASSERT_EQ(address->lineEdit()->text(), "0x1A");

  // What the app bar's "Load" does after each change of the file.
  AppState::locale().notify();
  auto madeAnew = [&](QPointer<RFOptions>& before) {
    RFOptions* now = nullptr;
    process_events_until([&] {
      now = page<RFOptions>();
      return before.isNull() && now != nullptr && now->isVisible() && now->content() != nullptr;
    }, 15s);
    before = before.isNull() ? now : nullptr;
    return before.data();
  };
  RFOptions* now = madeAnew(old);
  ASSERT_NE(now, nullptr);
  address = now->findChild<NumberOptions*>("rfAddressField");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->lineEdit()->text(), "0x1A") << "the typed address was lost";
  EXPECT_TRUE(process_events_until([&] { return address->lineEdit()->hasFocus(); }, 5s))
      << "the field typed in lost the keyboard focus";
  EXPECT_TRUE(sent(from, 0x04, false).empty()) << "the page made anew sent the address nobody committed";

  QTest::keyClick(address->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(process_events_until([&] { return sent(from, 0x04, false).size() == 1; }, 5s));
  const std::vector<std::uint8_t> written = sent(from, 0x04, false)[0].payload;
  ASSERT_GE(written.size(), 4u);
  EXPECT_EQ((std::vector<std::uint8_t>(written.begin(), written.begin() + 4)), (std::vector<std::uint8_t>{0x1A, 0, 0, 0}))
      << "the address, little-endian";

  chooseLanguage("Español");
  now = madeAnew(old);
  ASSERT_NE(now, nullptr);
  address = now->findChild<NumberOptions*>("rfAddressField");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->caption(), "dirección (0, 4294967295)");
  EXPECT_EQ(address->lineEdit()->text(), "0x1A");
  EXPECT_EQ(sent(from, 0x04, false).size(), 1u);
  EXPECT_TRUE(sent(from, 0x04, true).empty()) << "the radio record was read again";
  await(keyboard.setRfConfig(before->deepClone()));
}

}  // namespace
