// Test support: the root window of the demo application at the size a parameterised test gives,
// in the light theme, with the accessors the walks over its pages use.
#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QSize>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "app_settings.h"
#include "bridge/future.h"
#include "shell/root_window.h"
#include "support/dialog_answers.h"
#include "widgets/common/navigator.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/settings_page.h"
#include "widgets/welcome/welcome_page.h"

namespace quvo::app::testing {

class DemoWindowTest : public ::testing::TestWithParam<QSize> {
 protected:
  void SetUp() override {
    unanswered_.emplace(quvo::app::test::failUnansweredDialogs());
    AppSettings::darkMode = 1;
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(GetParam());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    window_.reset();
    QCoreApplication::processEvents();
    unanswered_.reset();
  }

  Navigator* navigator() const { return window_->findChild<Navigator*>(); }
  DeviceConfiguration* host() const { return qobject_cast<DeviceConfiguration*>(navigator()->top()); }
  static bool dark() { return QuvoDriverApp::theme().value() && QuvoDriverApp::theme().value()->dark; }

  // The shown card of the device named `product`.
  DeviceCard* card(const QString& product) const {
    for (DeviceCard* c : window_->findChildren<DeviceCard*>()) {
      auto* name = c->findChild<QLabel*>("productName");
      if (name && name->text() == product && c->isVisible()) return c;
    }
    return nullptr;
  }

  // The card of `product` pressed once it has loaded: its host opens and has read the device.
  void openDevice(const QString& product) {
    using namespace std::chrono_literals;
    DeviceCard* c = nullptr;
    ASSERT_TRUE(process_events_until([&] { return (c = card(product)) && !c->isLoading(); }, 30s)) << product.toStdString();
    QTest::mouseClick(c->findChild<QPushButton*>("mainButton"), Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return host() != nullptr && host()->loaded(); }, 20s))
        << product.toStdString() << ": the host did not load";
  }

  // The app bar's settings button pressed: the settings page is on top.
  void openSettings() {
    using namespace std::chrono_literals;
    auto* settings = window_->findChild<QToolButton*>("settingsButton");
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    ASSERT_TRUE(process_events_until([&] { return qobject_cast<AppSettingsPage*>(navigator()->top()) != nullptr; }, 10s));
  }

  // The side-menu entry of `page` clicked and its page shown: answers the entry's text, read before
  // the click (the menu may be built anew for the page); none where the menu has no such entry, or
  // (a failure) where the page did not show.
  std::optional<QString> showEntry(ConfigPage page) {
    using namespace std::chrono_literals;
    SideMenu* menu = host()->sideMenu();
    if (menu == nullptr) {
      ADD_FAILURE() << "the host has no side menu";
      return std::nullopt;
    }
    QToolButton* entry = menu->entry(page);
    if (entry == nullptr) return std::nullopt;
    const QString text = entry->text();
    QTest::mouseClick(entry, Qt::LeftButton);
    if (!process_events_until([&] { return host()->pageWidget() && host()->selectedPage() == page; }, 10s)) {
      ADD_FAILURE() << text.toStdString() << ": the page did not show";
      return std::nullopt;
    }
    return text;
  }

  std::unique_ptr<QuvoDriverApp> window_;
  // A dialog that the test does not answer fails it instead of holding it.
  std::optional<quvo::app::test::Answering> unanswered_;
};

}  // namespace quvo::app::testing
