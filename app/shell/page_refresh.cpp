#include "shell/page_refresh.h"

#include <QPointer>
#include <QTimer>

#include "widgets/common/navigator.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/welcome/settings_page.h"
#include "widgets/welcome/welcome_page.h"

namespace quvo::app {

namespace {

constexpr const char* kStale = "quvoTextsStale";

// A new start page in place of the old one, while nothing above it depends on the old one (the
// cards of an open device's host listen for its connection changes).
void renewStartPage(Navigator* navigator) {
  QWidget* old = navigator->widget(0);
  if (old == nullptr || navigator->currentIndex() != 0) return;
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
      // The same page of the same device, built again with the texts of now.
      host->handlePageChange(host->selectedPage());
    } else if (auto* settings = qobject_cast<AppSettingsPage*>(page)) {
      settings->rebuild();
    } else if (qobject_cast<WelcomePage*>(page) != nullptr && i == 0) {
      navigator->setProperty(kStale, true);
    }
  }
  if (!navigator->property(kStale).toBool()) return;
  if (navigator->currentIndex() == 0) {
    navigator->setProperty(kStale, false);
    renewStartPage(navigator);
    return;
  }
  if (navigator->property("quvoFollowsStale").toBool()) return;
  navigator->setProperty("quvoFollowsStale", true);
  QPointer<Navigator> guarded(navigator);
  QObject::connect(navigator, &QStackedWidget::currentChanged, navigator, [guarded](int index) {
    if (index != 0 || !guarded || !guarded->property(kStale).toBool()) return;
    // After the page above has finished closing (its closed-callback ran).
    QTimer::singleShot(0, guarded.data(), [guarded] {
      if (!guarded || !guarded->property(kStale).toBool() || guarded->currentIndex() != 0) return;
      guarded->setProperty(kStale, false);
      renewStartPage(guarded);
    });
  });
}

}  // namespace

void refreshPageTexts(QWidget* root) {
  if (root == nullptr) return;
  auto* navigator = qobject_cast<Navigator*>(root);
  if (navigator == nullptr) navigator = root->findChild<Navigator*>();
  if (navigator != nullptr) refreshNavigator(navigator);
}

}  // namespace quvo::app
