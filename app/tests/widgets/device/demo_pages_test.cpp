// The demo profile of `make run` through the pages of this folder: the keyboard's options, pairing
// the receiver with the keyboard, a lock that a restart keeps (its card offers "Unlock"), and the
// third device, whose vendor the settings page adds.
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app_settings.h"
#include "hidsim_control.h"
#include "l10n/l10n_scope.h"
#include "shell/root_window.h"
#include "support/demo_app.h"
#include "utilitys/devices/device_list.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/device_dialogs.h"
#include "widgets/device/device_lock_model.h"
#include "widgets/device/device_options_page.h"
#include "widgets/device/rf_options_page.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/settings_page.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

template <class T>
T await(const Future<T>& future) {
  if (!future.waitFor(10s)) throw std::runtime_error("no answer in time");
  return future.result();
}

std::optional<QuvoDevice> byName(const QString& name) {
  for (const QuvoDevice& d : DeviceList::devices().value().value_or(std::vector<QuvoDevice>{})) {
    if (d.getProductName() == name) return d;
  }
  return std::nullopt;
}

TEST(DemoProfile, OptionsPairingLockAndTheThirdVendor) {
  QTemporaryDir settings;
  std::vector<hidsim::DeviceId> ids;
  ASSERT_NO_FATAL_FAILURE(quvo::app::testing::startDemoApplication(settings.filePath("settings.ini"), ids));
  ASSERT_EQ(ids.size(), 3u);

  QuvoDriverApp window(makeRootPage);
  window.resize(1200, 900);
  window.show();
  auto cards = [&] { return window.findChildren<DeviceCard*>(); };
  ASSERT_TRUE(process_events_until([&] { return byName("Quvo K75 Keyboard") && byName("Quvo R1 Receiver"); }, 10s));
  const QuvoDevice keyboard = *byName("Quvo K75 Keyboard");
  QWidget* scope = window.page();

  // The keyboard's options.
  DeviceConfiguration::currentDevice = keyboard;
  auto* options = new DeviceOptions(keyboard, scope);
  ASSERT_TRUE(process_events_until([&] { return options->content() != nullptr; }, 10s));
  for (const char* row : {"language", "screenArea", "screenOvertime", "usbSpeed", "devFeature0", "hidFeature0",
                          "releaseDelay", "keyboardLayout", "multisampling"}) {
    EXPECT_NE(options->findChild<QWidget*>(row), nullptr) << row;
  }
  if (const char* picture = std::getenv("QUVO_SCREENSHOT")) {
    options->resize(1000, 1200);
    options->grab().save(QString(picture).replace(".png", "-options.png"));
  }
  delete options;

  // Pairing the receiver with the keyboard copies the keyboard's address and channel.
  auto* rf = new RFOptions(keyboard, scope);
  ASSERT_TRUE(process_events_until([&] { return rf->loaded(); }, 10s));
  ASSERT_TRUE(rf->record().has_value());
  auto* dialog = new RfPairDialog(keyboard, rf->record()->deepClone(), rf->modelCode(), scope);
  QPushButton* pair = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    for (auto* b : dialog->findChildren<QPushButton*>("probe")) pair = b->text() == "Pair" ? b : pair;
    return pair != nullptr;
  }, 10s));
  pair->click();
  ASSERT_TRUE(process_events_until([&] { return !dialog->pairing(); }, 10s));
  delete dialog;
  delete rf;
  std::optional<QuvoDevice> paired;
  ASSERT_TRUE(process_events_until([&] {
    paired = byName("Quvo R1 Receiver");  // it restarts to apply the address
    if (!paired || !await(paired->isActiveMode())) return false;
    const auto config = await(paired->getRfConfig());
    return config && config->rfAddr() == 0x1A2B3C4Du && config->rfCh() == 40;
  }, 10s));

  // Lock, then reboot: the keyboard's card offers "Unlock".
  ASSERT_TRUE(await(sendDeviceLock(keyboard, {DeviceLockAction::submit, QString("demo")})));
  ASSERT_EQ(await(keyboard.reboot()), true);
  auto unlockOffered = [&] {
    for (DeviceCard* card : cards()) {
      auto* main = card->findChild<QPushButton*>("mainButton");
      if (!card->isLoading() && main != nullptr && main->text() == "Unlock") return true;
    }
    return false;
  };
  EXPECT_TRUE(process_events_until(unlockOffered, 15s));

  // The third device appears once the settings page adds its vendor.
  askConfirmation = [](QWidget*, const ConfirmationText&) { return true; };
  auto* settingsPage = new AppSettingsPage(scope);
  settingsPage->setDevMode(true);
  QTest::keyClicks(settingsPage->vidField(), "4617");
  QTest::keyClicks(settingsPage->pidField(), "0");
  settingsPage->addVidPid();
  EXPECT_TRUE(process_events_until([&] { return byName("Partner Macro Pad").has_value(); }, 10s));
  EXPECT_TRUE(process_events_until([&] { return cards().size() == 3; }, 10s));
  if (const char* picture = std::getenv("QUVO_SCREENSHOT")) window.grab().save(picture);
  delete settingsPage;

  AppSettings::vidPids = AppSettings::defaultVidPids();
  AppSettings::devMode = false;
  DeviceConfiguration::currentDevice.reset();
  for (auto id : ids) hidsim::unplug(id);
  process_events_until([] { return DeviceList::devices().value()->empty(); }, 10s);
  for (auto id : ids) hidsim::remove_device(id);
}

}  // namespace
