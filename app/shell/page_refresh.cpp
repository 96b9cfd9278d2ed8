#include "shell/page_refresh.h"

#include <QPointer>
#include <QTimer>

#include "widgets/common/kept_work.h"
#include "widgets/common/navigator.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/settings_page.h"
#include "widgets/welcome/welcome_page.h"

namespace quvo::app {

namespace {

constexpr const char* kStale = "quvoTextsStale";
constexpr const char* kFollowsStale = "quvoFollowsStale";

// A card of the start page whose connect (or upgrade) still waits for its device.
DeviceCard* busyCard(QWidget* page) {
  for (DeviceCard* card : page->findChildren<DeviceCard*>()) {
    if (card->actionPending()) return card;
  }
  return nullptr;
}

// A new start page in place of the old one, once it is shown and nothing depends on the old one:
// the cards of an open device's host listen for its connection changes, and a card whose connect
// waits for its device opens that host when the device answers.
void renewWhenShown(Navigator* navigator) {
  if (!navigator->property(kStale).toBool()) return;
  QPointer<Navigator> guarded(navigator);
  if (navigator->currentIndex() != 0) {
    if (navigator->property(kFollowsStale).toBool()) return;
    navigator->setProperty(kFollowsStale, true);
    QObject::connect(navigator, &QStackedWidget::currentChanged, navigator, [guarded](int index) {
      if (index != 0 || !guarded || !guarded->property(kStale).toBool()) return;
      // After the page above has finished closing (its closed-callback ran).
      QTimer::singleShot(0, guarded.data(), [guarded] {
        if (guarded) renewWhenShown(guarded);
      });
    });
    return;
  }
  QWidget* old = navigator->widget(0);
  if (old == nullptr) return;
  if (DeviceCard* busy = busyCard(old)) {
    QObject::connect(
        busy, &DeviceCard::actionSettled, navigator,
        [guarded] {
          if (guarded) renewWhenShown(guarded);
        },
        Qt::SingleShotConnection);
    return;
  }
  navigator->setProperty(kStale, false);
  auto* fresh = new WelcomePage(navigator);
  navigator->insertWidget(0, fresh);
  navigator->setCurrentWidget(fresh);
  navigator->removeWidget(old);
  old->hide();
  old->deleteLater();
}

void refreshNavigator(Navigator* navigator) {
  for (int i = navigator->count() - 1; i >= 0; --i) {
    QWidget* page = navigator->widget(i);
    if (auto* host = qobject_cast<DeviceConfiguration*>(page)) {
      // The same page of the same device, built again with the texts of now; what the user was
      // doing there goes to the new page.
      setWorkAside(host->pageWidget(), host);
      host->handlePageChange(host->selectedPage());
    } else if (auto* settings = qobject_cast<AppSettingsPage*>(page)) {
      settings->rebuild();
    } else if (qobject_cast<WelcomePage*>(page) != nullptr && i == 0) {
      navigator->setProperty(kStale, true);
    }
  }
  renewWhenShown(navigator);
}

}  // namespace

void refreshPageTexts(QWidget* root) {
  if (root == nullptr) return;
  auto* navigator = qobject_cast<Navigator*>(root);
  if (navigator == nullptr) navigator = root->findChild<Navigator*>();
  if (navigator != nullptr) refreshNavigator(navigator);
}

}  // namespace quvo::app
