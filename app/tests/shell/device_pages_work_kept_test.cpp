// The Device Options page in the application window across a language switch, which makes the
// page anew: it comes back in the new language where the user had scrolled to, without reading
// the device again.
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "shell/app_window_fixture.h"
#include "support/sent_requests.h"
#include "widgets/device/device_options_page.h"

using namespace quvo::app;
using namespace quvo::app::test;

namespace {

class DevicePagesWorkKept : public ShellPages {
 protected:
  DeviceOptions* optionsPage() const { return host() ? qobject_cast<DeviceOptions*>(host()->pageWidget()) : nullptr; }
  static QScrollBar* scrollBar(QWidget* page) { return page->findChild<QScrollArea*>()->verticalScrollBar(); }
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
  for (const SentRequest& r : sentRequests(demoDevices_[0], from)) {
    EXPECT_FALSE(r.cmd == 0x03 && r.payload.empty()) << "the option record was read again";
    EXPECT_NE(r.cmd, 0x00) << "the device information was read again";
  }
}

}  // namespace
