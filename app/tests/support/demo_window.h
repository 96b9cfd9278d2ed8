// Test support: the root window of the demo application at the size a parameterised test gives,
// in the light theme, with the accessors the walks over its pages use.
#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSize>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app_settings.h"
#include "bridge/future.h"
#include "shell/root_window.h"
#include "widgets/common/navigator.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/welcome_page.h"

namespace quvo::app::testing {

class DemoWindowTest : public ::testing::TestWithParam<QSize> {
 protected:
  void SetUp() override {
    AppSettings::darkMode = 1;
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(GetParam());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    window_.reset();
    QCoreApplication::processEvents();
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

  std::unique_ptr<QuvoDriverApp> window_;
};

}  // namespace quvo::app::testing
