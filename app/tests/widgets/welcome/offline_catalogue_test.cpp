// The demo profile of `make run` with a firmware catalogue that does not answer: a server on
// 127.0.0.1 that accepts connections and stays silent, and a port that nothing listens on. The
// keyboard's card offers Connect and its Device Options page shows its rows from the device's
// records at once; only the upgrade entries wait for the catalogue, and they appear once it
// answers. Driven with clicks on the real window.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app_settings.h"
#include "widgets/welcome/welcome_library.h"
#include "bridge/core_lib.h"
#include "hidsim_control.h"
#include "shell/root_window.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/firmware/firmware_http.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "utilitys/firmware/holding_http_server.h"
#include "widgets/common/navigator.h"
#include "widgets/device/config_pages.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/device_options_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace quvo::app::testing;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

using welcome_test::waitFor;

namespace {

void ensureLibrary() { welcome_test::ensureLibrary(true); }

std::optional<QuvoDevice> byName(const QString& name) {
  for (const QuvoDevice& d : DeviceList::devices().value().value_or(std::vector<QuvoDevice>{})) {
    if (d.getProductName() == name) return d;
  }
  return std::nullopt;
}

// The demo devices for one case; their departure drops every classification the device list kept.
struct DemoDevices {
  std::vector<hidsim::DeviceId> ids;
  DemoDevices() {
    const char* profile = std::getenv("QUVO_DEMO_PROFILE");
    if (profile == nullptr) throw std::runtime_error("QUVO_DEMO_PROFILE is not set");
    ids = hidsim::load_profile(profile);
  }
  ~DemoDevices() {
    for (auto id : ids) hidsim::unplug(id);
    waitFor([] { return !byName("Quvo K75 Keyboard") && !byName("Quvo R1 Receiver"); });
    for (auto id : ids) hidsim::remove_device(id);
  }
};

// A catalogue that offers 1.2.1 (0x0881) for the demo keyboard's model code 0x0123.
const QByteArray kCatalogue = R"({"data":[{"model":"K75 Test","model_code":291,"version":2177,"file_path":"k75.bin"}]})";

const char* const kRows[] = {"language",    "screenArea",   "screenOvertime", "usbSpeed",     "devFeature0",
                             "hidFeature0", "releaseDelay", "keyboardLayout", "multisampling"};

void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

class Offline : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureLibrary();
    saved_ = firmware::httpLimits();
    // Far beyond every wait below: a card or page that waited for the catalogue would still wait.
    firmware::httpLimits() = {600000, 600000};
    AppSettings::devMode = false;
    AppSettings::useSpeedNotification = false;
    FirmwareConfigCache::clear();
  }
  void TearDown() override {
    firmware::httpLimits() = saved_;
    useServer(AppSettings::kDefaultFirmwareServer);
    FirmwareConfigCache::clear();
  }

  static void useServer(const QString& root) {
    AppSettings::firmwareServer = root;
    AppSettings::firmwareDevServer = root;
  }

  // Nothing found before this case is served to it.
  static void forgetLookups() {
    FirmwareConfigCache::clear();
    DeviceList::deviceConnectionInfos().clear();
  }

  static std::unique_ptr<QuvoDriverApp> openWindow() {
    auto window = std::make_unique<QuvoDriverApp>(makeRootPage);
    window->resize(1200, 800);
    window->show();
    return window;
  }

  static DeviceCard* keyboardCard(QuvoDriverApp& window) {
    auto* list = window.findChild<DeviceListWidget*>();
    const auto keyboard = byName("Quvo K75 Keyboard");
    return list != nullptr && keyboard ? list->card(*keyboard) : nullptr;
  }

  static QPushButton* connectOffered(DeviceCard* card) {
    if (card == nullptr || card->isLoading()) return nullptr;
    auto* main = card->findChild<QPushButton*>("mainButton");
    return main != nullptr && main->isVisible() && main->text() == "Connect" ? main : nullptr;
  }

  static QString infoText(DeviceCard* card) {
    auto* label = card->findChild<QLabel*>("infoText");
    return label != nullptr ? label->text() : QString();
  }

  // Connect on the card, then the options entry of the side menu; the page once the device's
  // records are read, and the time since then in `sinceRead`.
  static DeviceOptions* openOptions(QuvoDriverApp& window, QPushButton* connect, QElapsedTimer& sinceRead) {
    click(connect);
    DeviceConfiguration* host = nullptr;
    QToolButton* entry = nullptr;
    EXPECT_TRUE(waitFor([&] {
      auto* navigator = window.findChild<Navigator*>();
      host = navigator != nullptr ? qobject_cast<DeviceConfiguration*>(navigator->top()) : nullptr;
      entry = host != nullptr && host->loaded() && host->sideMenu() != nullptr
                  ? host->sideMenu()->entry(ConfigPage::deviceOption)
                  : nullptr;
      return entry != nullptr && entry->isVisible();
    })) << "Connect opened no configuration host with an options entry";
    if (entry == nullptr) return nullptr;
    click(entry);
    DeviceOptions* page = nullptr;
    EXPECT_TRUE(waitFor([&] {
      page = host->findChild<DeviceOptions*>();
      return page != nullptr && page->model().loaded();
    })) << "the options page never read the device's records";
    sinceRead.start();
    return page;
  }

  static bool rowsShown(DeviceOptions* page) {
    for (const char* row : kRows) {
      auto* widget = page->findChild<QWidget*>(row);
      if (widget == nullptr || !widget->isVisible()) return false;
    }
    return true;
  }

  static QPushButton* upgradeButton(DeviceOptions* page, const char* name) {
    auto* button = page->findChild<QPushButton*>(name);
    return button != nullptr && button->isVisible() ? button : nullptr;
  }

  firmware::HttpLimits saved_;
};

TEST_F(Offline, CardOffersConnectAndOptionsShowTheirRowsWithoutTheCatalogue) {
  struct Case {
    const char* what;
    bool silent;  // else the port is closed
  };
  for (const Case& c : {Case{"accepts and never answers", true}, Case{"port closed", false}}) {
    SCOPED_TRACE(c.what);
    DemoDevices demo;
    HoldingHttpServer silent;  // goes before the devices: the lookups it held end while they are there
    useServer(c.silent ? silent.root() : closedPortRoot());
    forgetLookups();
    auto window = openWindow();

    DeviceCard* card = nullptr;
    QPushButton* connect = nullptr;
    ASSERT_TRUE(waitFor([&] { return (connect = connectOffered(card = keyboardCard(*window))) != nullptr; }))
        << "the keyboard's card never offered Connect";
    if (c.silent) {
      ASSERT_TRUE(waitFor([&] { return silent.held() >= 1; })) << "the card asked the catalogue";
      EXPECT_TRUE(card->siteLookupPending()) << "Connect was offered while the catalogue had not answered";
    } else {
      ASSERT_TRUE(waitFor([&] { return !card->siteLookupPending(); })) << "a refused lookup ends at once";
    }
    EXPECT_EQ(infoText(card), "Model: Unknown\nFirmware Version: 1.1.3\nUSB Speed: 1000hz\n");
    EXPECT_EQ(card->findChild<QToolButton*>("upgradeIcon"), nullptr) << "no upgrade without a catalogue";

    QElapsedTimer sinceRead;
    DeviceOptions* page = openOptions(*window, connect, sinceRead);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return rowsShown(page); }, 2s)) << "the rows did not follow the device's records";
    EXPECT_LT(sinceRead.elapsed(), 2000);
    if (c.silent) {
      EXPECT_EQ(page->model().stableVersion(), std::nullopt) << "the rows came while the catalogue was silent";
      EXPECT_EQ(upgradeButton(page, "upgradeStable"), nullptr);
      EXPECT_EQ(upgradeButton(page, "upgradeNightly"), nullptr);
    } else {
      // A lookup that fails finds nothing, and nothing is offered.
      ASSERT_TRUE(waitFor([&] { return page->model().stableVersion() && page->model().nightlyVersion(); }));
      EXPECT_EQ(upgradeButton(page, "upgradeStable"), nullptr);
      EXPECT_EQ(upgradeButton(page, "upgradeNightly"), nullptr);
    }
    window.reset();
  }
}

TEST_F(Offline, UpgradeEntriesAppearWhenTheCatalogueAnswersAndLeaveTheRestInPlace) {
  DemoDevices demo;
  HoldingHttpServer cardServer;
  useServer(cardServer.root());
  forgetLookups();
  auto window = openWindow();

  // The card: Connect while the catalogue is held, then the model and the upgrade icon.
  DeviceCard* card = nullptr;
  QPointer<QPushButton> connect;
  ASSERT_TRUE(waitFor([&] { return (connect = connectOffered(card = keyboardCard(*window))) != nullptr; }));
  ASSERT_TRUE(waitFor([&] { return cardServer.held() >= 1; }));
  EXPECT_EQ(card->findChild<QToolButton*>("upgradeIcon"), nullptr);
  cardServer.answer(kCatalogue);
  ASSERT_TRUE(waitFor([&] {
    auto* icon = card->findChild<QToolButton*>("upgradeIcon");
    return icon != nullptr && icon->isVisible();
  })) << "the upgrade icon did not follow the catalogue's answer";
  EXPECT_EQ(infoText(card), "Model: K75 Test\nFirmware Version: 1.1.3\nUSB Speed: 1000hz\n");
  EXPECT_EQ(card->findChild<QToolButton*>("upgradeIcon")->toolTip(),
            "New firmware abaliable. Click to upgrade. Firmware Version 1.2.1");
  ASSERT_FALSE(connect.isNull()) << "the answer rebuilt the card's buttons";

  // The options page against a catalogue that holds its answer: rows first, upgrade buttons later,
  // the rows' controls kept.
  HoldingHttpServer pageServer;
  useServer(pageServer.root());
  FirmwareConfigCache::clear();
  QElapsedTimer sinceRead;
  DeviceOptions* page = openOptions(*window, connect, sinceRead);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitFor([&] { return rowsShown(page); }, 2s));
  ASSERT_TRUE(waitFor([&] { return pageServer.held() >= 2; })) << "both channels asked";
  EXPECT_EQ(upgradeButton(page, "upgradeStable"), nullptr);
  QPointer<QWidget> language = page->findChild<QWidget*>("language");
  pageServer.answer(kCatalogue);
  ASSERT_TRUE(waitFor([&] { return upgradeButton(page, "upgradeStable") && upgradeButton(page, "upgradeNightly"); }))
      << "the upgrade buttons did not follow the catalogue's answer";
  for (const char* name : {"upgradeStable", "upgradeNightly"}) {
    EXPECT_TRUE(upgradeButton(page, name)->property("newBadge").toBool()) << name << ": 1.1.3 runs, 1.2.1 is offered";
  }
  EXPECT_EQ(upgradeButton(page, "upgradeStable")->text(), "Upgrade to stable 1.2.1");
  EXPECT_EQ(upgradeButton(page, "upgradeNightly")->text(), "Upgrade to nightly 1.2.1");
  EXPECT_FALSE(language.isNull()) << "the answer rebuilt the rows";
  window.reset();
}

}  // namespace
