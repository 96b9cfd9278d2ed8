// The upgrade action of a device card on the real window: a device that runs its application
// firmware is sent into its bootloader only once the image of its catalogue entry has been
// downloaded and checked, and the upgrade page then writes that image; a failure leaves the device
// running its firmware and says so. The catalogue and image come from servers on 127.0.0.1.
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_settings.h"
#include "bootloader_model.h"
#include "firmware_model.h"
#include "hidsim_control.h"
#include "shell/root_window.h"
#include "support/firmware_fixture.h"
#include "support/gate_http_server.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "utilitys/firmware/holding_http_server.h"
#include "utilitys/firmware/prepared_firmware.h"
#include "widgets/common/navigator.h"
#include "widgets/common/popups.h"
#include "widgets/firmware_upgrade/firmware_upgrade_page.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/welcome_library.h"
#include "widgets/welcome/welcome_page.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

namespace card_upgrade {

namespace fw_test = quvo::app::testing;
using fw_test::GateHttpServer;
using fw_test::HttpTestServer;
using welcome_test::waitFor;

constexpr std::uint16_t kModelCode = 0x0101;  // the simulated bootloader's model code
constexpr std::uint16_t kRunning = 0x0842;    // 1.1.2, an even version: the stable channel
constexpr int kNewer = 0x0843;                // 1.1.3
const QString kCatalogue = "/firmware/update/1/config.json";
const QString kImage = "/firmware/update/1/fw.bin";

// `extra`: more keys of the entry; `top`: more keys of the catalogue, each with its comma.
QByteArray catalogue(int modelCode, const QString& extra = {}, const QString& top = {}) {
  return QString(R"({"addr_len":4,"erase_flash":1,%4"data":[{"model":"Sim","model_code":%1,"version":%2,)"
                 R"("file_path":"fw.bin"%3}]})")
      .arg(modelCode)
      .arg(kNewer)
      .arg(extra)
      .arg(top)
      .toUtf8();
}

// Application firmware of the device protocol (report 0x21, product id 1) that accepts the
// bootloader command and stays until the test restarts it into its bootloader.
struct AppDevice {
  hidsim::DeviceId sim = 0;
  std::unique_ptr<hidsim::FirmwareModel> fw;
  std::optional<QuvoDevice> device;

  explicit AppDevice(const std::string& serial) {
    const auto listed = [] { return DeviceList::devices().value().value_or(std::vector<QuvoDevice>{}); };
    const std::vector<QuvoDevice> before = listed();
    hidsim::DeviceSpec spec;
    spec.serial_number = serial;
    spec.product = "Sim " + serial;
    spec.product_id = 0x0001;
    hidsim::InterfaceSpec iface;
    iface.report_descriptor = hidsim::descriptors::protocol_21();
    spec.interfaces.push_back(iface);
    sim = hidsim::add_device(spec);
    fw = std::make_unique<hidsim::FirmwareModel>(sim);
    hidsim::Bytes info(12, 0);
    info[0] = kModelCode & 0xFF;
    info[1] = kModelCode >> 8;
    info[2] = kRunning & 0xFF;
    info[3] = kRunning >> 8;
    info.insert(info.end(), {0x01, 0x02, 0x03, 0x10});
    fw->set_record(0x00, 0, info);
    hidsim::Bytes system(42, 0);
    system[5] = 1 << 4;  // one profile
    system[14] = 0x01;   // product id 1, the catalogue's
    fw->set_record(0x02, 0, system);
    hidsim::Bytes options(38, 0);
    options[22] = 1;
    fw->set_record(0x03, 0, options);
    fw->emulate_firmware();
    fw->set_handler(0x0E, [](const hidsim::FirmwareModel::Request&) {
      return std::optional<hidsim::FirmwareModel::Reply>(hidsim::FirmwareModel::Reply{0, {}});
    });
    if (!waitFor([&] {
          for (const QuvoDevice& d : listed()) {
            if (std::find(before.begin(), before.end(), d) == before.end()) device = d;
          }
          return device.has_value();
        })) {
      throw std::runtime_error("the simulated device was not announced");
    }
  }
  ~AppDevice() { unplug(); }
  void unplug() {
    if (sim == 0) return;
    hidsim::unplug(sim);
    waitFor([&] {
      const auto& list = DeviceList::devices().value();
      return !list || std::find(list->begin(), list->end(), *device) == list->end();
    });
    fw.reset();
    hidsim::remove_device(sim);
    sim = 0;
  }
  // The bootloader commands (0x0E with 0xFF) the device received.
  std::size_t bootloaderRequests() const {
    std::size_t count = 0;
    for (const auto& r : fw->requests()) count += r.cmd == 0x0E && r.payload.size() > 2 && r.payload[2] == 0xFF;
    return count;
  }
};

void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

class DeviceCardUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    welcome_test::ensureLibrary(false);
    AppSettings::devMode = false;
    FirmwareConfigCache::clear();
    DeviceList::deviceConnectionInfos().clear();
    firmware::pendingFirmware().reset();
  }
  void TearDown() override {
    closeAll();
    screenUpgradeTiming() = {};
    AppSettings::devMode = false;
    AppSettings::firmwareServer = AppSettings::kDefaultFirmwareServer;
    AppSettings::firmwareDevServer = AppSettings::kDefaultFirmwareDevServer;
    FirmwareConfigCache::clear();
    firmware::pendingFirmware().reset();
  }

  // The window and every simulated device gone, and the device list empty.
  void closeAll() {
    window_.reset();
    app_.reset();
    bootloader_.reset();
    other_.reset();
    waitFor([] { return DeviceList::devices().value().value_or(std::vector<QuvoDevice>{}).empty(); });
  }

  FirmwareUpgrade* upgradePage() const { return qobject_cast<FirmwareUpgrade*>(navigator()->top()); }
  QString pageLog() const {
    FirmwareUpgrade* page = upgradePage();
    return page != nullptr ? page->model().state().logLines().value()->join("\n") : QString();
  }

  // The device's card on the start page, once it offers the upgrade of the catalogue at `root`.
  QToolButton* openWithUpgradeOffered(const QString& root, const std::string& serial) {
    AppSettings::firmwareServer = root;
    app_ = std::make_unique<AppDevice>(serial);
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(1200, 800);
    window_->show();
    QToolButton* icon = nullptr;
    const bool offered = waitFor([&] {
      DeviceCard* c = card();
      icon = c != nullptr && !c->isLoading() ? c->findChild<QToolButton*>("upgradeIcon") : nullptr;
      return icon != nullptr && icon->isVisible();
    });
    EXPECT_TRUE(offered) << "the card offers no upgrade";
    return offered ? icon : nullptr;
  }

  // The window, once a loaded card shows its child `name` (of the bootloader model's device).
  template <class W>
  W* openWithLoadedCardChild(const char* name) {
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(1200, 800);
    window_->show();
    W* child = nullptr;
    EXPECT_TRUE(waitFor([&] {
      for (DeviceCard* c : window_->findChildren<DeviceCard*>()) {
        if (!c->isLoading()) child = c->findChild<W*>(name);
      }
      return child != nullptr && child->isVisible();
    })) << name << " not shown";
    return child;
  }

  DeviceCard* card() const {
    auto* list = window_->findChild<DeviceListWidget*>();
    return list != nullptr && app_ && app_->device ? list->card(*app_->device) : nullptr;
  }
  Navigator* navigator() const { return window_->findChild<Navigator*>(); }

  std::unique_ptr<AppDevice> app_;
  std::unique_ptr<hidsim::BootloaderModel> bootloader_;
  std::unique_ptr<hidsim::BootloaderModel> other_;  // another device, waiting in its bootloader
  std::unique_ptr<QuvoDriverApp> window_;
};

// The catalogue the click finds (another server than the one the card was shown) fails it: the
// device is not sent away, the card says so and can be used again.
TEST_F(DeviceCardUpgrade, AFailedImageLeavesTheDeviceRunningItsFirmware) {
  HttpTestServer shown;
  shown.route(kCatalogue, {200, catalogue(kModelCode)});
  QToolButton* icon = openWithUpgradeOffered(shown.root(), "CARD-FW-1");
  ASSERT_NE(icon, nullptr);
  const QString keeps = " The device keeps running its firmware.";
  struct Case {
    const char* what;
    bool refused;
    QByteArray catalogue;
    int imageStatus;
    QString message;
  } cases[] = {
      {"the server refuses connections", true, {}, 0, "The firmware catalogue could not be read." + keeps},
      {"no entry for the device", false, catalogue(0x0999), 200,
       "The firmware catalogue lists no firmware for this device." + keeps},
      {"the image is missing", false, catalogue(kModelCode), 404,
       "Firmware download failed: the server answered 404." + keeps},
      {"the image's digest differs", false, catalogue(kModelCode, R"(,"sha256":"00ff")"), 200,
       "Firmware download failed: Firmware checksum mismatch." + keeps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpTestServer server;
    server.route(kCatalogue, {200, c.catalogue});
    if (c.imageStatus == 200) server.route(kImage, {200, fw_test::testImage(4096)});
    AppSettings::firmwareServer = c.refused ? fw_test::closedPortRoot() : server.root();
    click(icon);
    ASSERT_TRUE(waitFor([&] { return SnackBar::current() == c.message; })) << SnackBar::current().value_or("").toStdString();
    EXPECT_FALSE(card()->upgrade().underWay());
    EXPECT_TRUE(icon->isEnabled());
    EXPECT_TRUE(card()->findChild<QPushButton*>("mainButton")->isEnabled());
    EXPECT_FALSE(card()->findChild<QLabel*>("upgradeStatus")->isVisible());
    EXPECT_EQ(app_->bootloaderRequests(), 0u);
    EXPECT_FALSE(firmware::pendingFirmware());
    EXPECT_FALSE(navigator()->canPop()) << "no upgrade page";
  }
}

// The image is downloaded while the device keeps running; only then does the bootloader command
// go out, the upgrade page opens and writes the image it was handed, without a download of its own.
TEST_F(DeviceCardUpgrade, TheImageComesBeforeTheBootloaderAndTheUpgradePageWritesIt) {
  const QByteArray image = fw_test::testImage(4096, 5);
  GateHttpServer server;
  server.route(kCatalogue, 200, catalogue(kModelCode));
  server.route(kImage, 200, image);
  server.hold(kImage);
  QToolButton* icon = openWithUpgradeOffered(server.root(), "CARD-FW-2");
  ASSERT_NE(icon, nullptr);

  click(icon);
  ASSERT_TRUE(waitFor([&] { return server.holding(); })) << "the image was not asked for";
  auto* status = card()->findChild<QLabel*>("upgradeStatus");
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->text(), "Downloading firmware 1.1.3...");
  EXPECT_FALSE(icon->isEnabled()) << "one upgrade at a time";
  EXPECT_FALSE(card()->findChild<QPushButton*>("mainButton")->isEnabled());
  click(icon);
  EXPECT_EQ(server.hits(kImage), 1);
  EXPECT_EQ(app_->bootloaderRequests(), 0u) << "the device was sent away before its image was there";
  EXPECT_FALSE(navigator()->canPop());

  server.release();
  ASSERT_TRUE(waitFor([&] { return app_->bootloaderRequests() == 1; }));
  ASSERT_TRUE(waitFor([&] { return navigator()->top()->objectName() == "FirmwareUpgrade"; }));
  auto* page = qobject_cast<FirmwareUpgrade*>(navigator()->top());
  ASSERT_NE(page, nullptr);
  const auto& handed = page->model().state().preparedFirmware();
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->image, image);
  EXPECT_FALSE(handed->nightly);
  EXPECT_FALSE(firmware::pendingFirmware()) << "taken by the page";

  // The device restarts into its bootloader.
  app_->unplug();
  hidsim::BootloaderModel::Config config;
  config.serial_number = "CARD-FW-2-BL";
  config.product_id = 0x0001;
  config.model_code = kModelCode;
  config.version = kRunning;
  config.new_version = kNewer;
  config.start_in_bootloader = true;
  config.application_has_protocol_21 = true;
  config.expected_image = hidsim::Bytes(image.begin(), image.end());
  bootloader_ = std::make_unique<hidsim::BootloaderModel>(config);
  ASSERT_TRUE(waitFor([&] { return !bootloader_->frames_of(config.execute_app).empty(); }, 60s))
      << page->model().state().logLines().value()->join("\n").toStdString();
  EXPECT_EQ(bootloader_->flash(), *config.expected_image);
  EXPECT_EQ(server.hits(kImage), 1) << "the page wrote the image it was handed";
  EXPECT_EQ(server.hits(kCatalogue), 1) << "the card's lookup was the cached one";
}

// Application firmware that speaks only the report-2 channel: its card is made and loaded (it is
// classified, with its retries), a second window lists it again, and after both are closed the
// device still runs its firmware: looking at it never sends it into its bootloader.
TEST_F(DeviceCardUpgrade, AReport2DeviceListedAndLeftStaysInItsFirmware) {
  HttpTestServer server;
  server.route(kCatalogue, {200, catalogue(kModelCode)});
  AppSettings::firmwareServer = server.root();
  hidsim::BootloaderModel::Config config;
  config.serial_number = "CARD-FW-R2";
  config.model_code = kModelCode;
  config.version = kRunning;
  bootloader_ = std::make_unique<hidsim::BootloaderModel>(config);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    DeviceList::deviceConnectionInfos().clear();
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(1200, 800);
    window_->show();
    ASSERT_TRUE(waitFor([&] {
      const auto cards = window_->findChildren<DeviceCard*>();
      return !cards.isEmpty() && !cards.front()->isLoading();
    })) << "the card did not load";
    window_.reset();
  }
  EXPECT_TRUE(bootloader_->frames_of(hidsim::BootloaderModel::kEnterBootloader).empty());
  EXPECT_GE(bootloader_->frames_of(hidsim::BootloaderModel::kRequestInfo).size(), 2u) << "it was looked at";
  EXPECT_EQ(bootloader_->mode(), hidsim::BootloaderModel::Mode::application);
  EXPECT_TRUE(hidsim::is_plugged(bootloader_->application_device()));
}

// A device already in its bootloader: the card opens the upgrade page at once, which downloads
// the image and writes it.
TEST_F(DeviceCardUpgrade, ABootloaderOpensTheUpgradePageAtOnce) {
  const QByteArray image = fw_test::testImage(4096, 9);
  HttpTestServer server;
  server.route(kCatalogue, {200, catalogue(kModelCode)});
  server.route(kImage, {200, image});
  AppSettings::firmwareServer = server.root();
  hidsim::BootloaderModel::Config config;
  config.serial_number = "CARD-FW-4-BL";
  config.model_code = kModelCode;
  config.start_in_bootloader = true;
  config.expected_image = hidsim::Bytes(image.begin(), image.end());
  bootloader_ = std::make_unique<hidsim::BootloaderModel>(config);
  auto* upgrade = openWithLoadedCardChild<QPushButton>("upgradeButton");
  ASSERT_NE(upgrade, nullptr);
  click(upgrade);
  ASSERT_TRUE(waitFor([&] { return navigator()->top()->objectName() == "FirmwareUpgrade"; }));
  ASSERT_TRUE(waitFor([&] { return !bootloader_->frames_of(config.execute_app).empty(); }, 60s));
  EXPECT_EQ(bootloader_->flash(), *config.expected_image);
}

// Developer mode forces the upgrade of a device that the catalogue does not offer: once the
// catalogue was read the device goes into its bootloader and the upgrade page opens, where a local
// image can be chosen. Without a catalogue nothing could be written there: the device keeps
// running its firmware and the card says so.
TEST_F(DeviceCardUpgrade, DeveloperModeForcesTheUpgradeOfADeviceTheCatalogueDoesNotOffer) {
  AppSettings::devMode = true;
  AppSettings::firmwareDevServer = fw_test::closedPortRoot();
  QToolButton* icon = openWithUpgradeOffered(fw_test::closedPortRoot(), "CARD-FW-6");
  ASSERT_NE(icon, nullptr);
  // Over the card's top right corner, 5 from the top and 10 from the right, and whole.
  const QRect inCard(icon->mapTo(card(), QPoint(0, 0)), icon->size());
  EXPECT_EQ(inCard.top(), 5);
  EXPECT_EQ(card()->width() - 1 - inCard.right(), 10);
  EXPECT_EQ(icon->visibleRegion().boundingRect(), icon->rect()) << "cut by the card's inset content";
  EXPECT_GE(icon->width(), 20);

  click(icon);  // no catalogue reachable
  ASSERT_TRUE(waitFor([&] {
    return SnackBar::current() == "The firmware catalogue could not be read. The device keeps running its firmware.";
  })) << SnackBar::current().value_or("").toStdString();
  EXPECT_EQ(app_->bootloaderRequests(), 0u);
  EXPECT_FALSE(navigator()->canPop()) << "no upgrade page";
  EXPECT_TRUE(icon->isEnabled());

  HttpTestServer server;  // a catalogue without the device's entry
  server.route(kCatalogue, {200, catalogue(0x0999)});
  AppSettings::firmwareDevServer = server.root();
  click(icon);
  ASSERT_TRUE(waitFor([&] { return app_->bootloaderRequests() == 1; }));
  ASSERT_TRUE(waitFor([&] { return navigator()->top()->objectName() == "FirmwareUpgrade"; }));
  EXPECT_FALSE(firmware::pendingFirmware());
  EXPECT_EQ(server.hits(kImage), 0);
}

// In developer mode a device that speaks only the bootloader exchange is sent nowhere by its card,
// with or without a catalogue: the upgrade page opens and looks at it.
TEST_F(DeviceCardUpgrade, DeveloperModeOpensTheUpgradePageOfAReport2DeviceWithoutACatalogue) {
  AppSettings::devMode = true;
  AppSettings::firmwareServer = AppSettings::firmwareDevServer = fw_test::closedPortRoot();
  hidsim::BootloaderModel::Config config;
  config.serial_number = "CARD-FW-R2-DEV";
  config.model_code = kModelCode;
  config.version = kRunning;
  bootloader_ = std::make_unique<hidsim::BootloaderModel>(config);
  auto* icon = openWithLoadedCardChild<QToolButton>("upgradeIcon");
  ASSERT_NE(icon, nullptr);
  click(icon);
  ASSERT_TRUE(waitFor([&] { return navigator()->top()->objectName() == "FirmwareUpgrade"; }))
      << SnackBar::current().value_or("").toStdString();
  EXPECT_TRUE(bootloader_->frames_of(hidsim::BootloaderModel::kEnterBootloader).empty());
  EXPECT_EQ(bootloader_->mode(), hidsim::BootloaderModel::Mode::application);
}

// The card is rebuilt while its download runs and keeps showing it; closing the window then ends
// the download, and nothing reaches the device.
TEST_F(DeviceCardUpgrade, RebuildingOrClosingTheCardDuringTheDownloadIsSafe) {
  GateHttpServer server;
  server.route(kCatalogue, 200, catalogue(kModelCode));
  server.route(kImage, 200, fw_test::testImage(4096));
  server.hold(kImage);
  QToolButton* icon = openWithUpgradeOffered(server.root(), "CARD-FW-3");
  ASSERT_NE(icon, nullptr);
  click(icon);
  ASSERT_TRUE(waitFor([&] { return server.holding(); }));

  // The card builds its content anew (the old one goes hidden).
  auto shown = [&](const char* name) -> QWidget* {
    for (QWidget* w : card()->findChildren<QWidget*>(name)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  };
  const QPointer<QWidget> before = shown("upgradeStatus");
  ASSERT_NE(before, nullptr);
  DeviceList::hasUnsavedChanges().notify();
  ASSERT_TRUE(waitFor([&] { return shown("upgradeStatus") != nullptr && shown("upgradeStatus") != before; }));
  EXPECT_EQ(static_cast<QLabel*>(shown("upgradeStatus"))->text(), "Downloading firmware 1.1.3...");
  EXPECT_FALSE(shown("upgradeIcon")->isEnabled());
  EXPECT_FALSE(shown("mainButton")->isEnabled());

  window_.reset();
  EXPECT_TRUE(waitFor([&] { return !server.holding(); })) << "the download went on";
  server.release();
  EXPECT_EQ(app_->bootloaderRequests(), 0u);
  EXPECT_FALSE(firmware::pendingFirmware());
}

// An upgrade asked for on a card writes that device alone. Another device left waiting in its
// bootloader (whose firmware the server offers too) is not taken for it: when the card's device
// does not come back as its bootloader (this one has none), the run fails after a while with
// nothing written, and the developer list says no bootloader came; either way the page can be
// left or tried again.
TEST_F(DeviceCardUpgrade, AnUpgradeWritesOnlyTheDeviceItWasStartedFor) {
  screenUpgradeTiming().devicePollMs = 100;
  screenUpgradeTiming().bootloaderEntryMs = 2000;
  const QString otherCatalogue = "/firmware/update/2/config.json";
  const QString otherImage = "/firmware/update/2/fw.bin";
  struct Case {
    const char* what;
    bool devMode;
  };
  int serial = 0;
  for (const Case& c : {Case{"an ordinary run", false}, Case{"the developer list", true}}) {
    SCOPED_TRACE(c.what);
    AppSettings::devMode = c.devMode;
    HttpTestServer server;
    server.route(kCatalogue, {200, catalogue(kModelCode)});
    server.route(kImage, {200, fw_test::testImage(4096, 5)});
    server.route(otherCatalogue, {200, catalogue(0x0202)});
    server.route(otherImage, {200, fw_test::testImage(4096, 7)});
    AppSettings::firmwareDevServer = server.root();
    hidsim::BootloaderModel::Config waiting;
    waiting.serial_number = "CARD-FW-WAITING-" + std::to_string(serial);
    waiting.product_id = 0x0002;
    waiting.model_code = 0x0202;
    waiting.start_in_bootloader = true;
    other_ = std::make_unique<hidsim::BootloaderModel>(waiting);
    ASSERT_TRUE(waitFor([] { return DeviceList::devices().value().value_or(std::vector<QuvoDevice>{}).size() == 1; }));
    QToolButton* icon = openWithUpgradeOffered(server.root(), "CARD-FW-ONLY-" + std::to_string(serial++));
    ASSERT_NE(icon, nullptr);

    click(icon);
    ASSERT_TRUE(waitFor([&] { return upgradePage() != nullptr; })) << SnackBar::current().value_or("").toStdString();
    EXPECT_EQ(app_->bootloaderRequests(), 1u);
    const QPointer<FirmwareUpgrade> page = upgradePage();
    const QPointer<QPushButton> shownEnd = page->findChild<QPushButton*>(c.devMode ? "reloadList" : "retry");
    ASSERT_TRUE(waitFor([&] { return shownEnd && shownEnd->isVisible(); }, 60s)) << pageLog().toStdString();
    EXPECT_TRUE(shownEnd->isEnabled());
    EXPECT_TRUE(page->findChild<QToolButton*>("back")->isEnabled());
    EXPECT_TRUE(pageLog().contains("The device did not restart into its bootloader")) << pageLog().toStdString();
    EXPECT_FALSE(pageLog().contains("Firmware Upgrade Complete"));
    EXPECT_EQ(page->findChild<QLabel*>("deviceInfoValue2")->text(), "--") << "the page took another device";
    if (c.devMode) {
      auto* error = page->findChild<QLabel*>("manualError");
      EXPECT_TRUE(error->isVisible());
      EXPECT_EQ(error->text(), "No bootloader device found");
      EXPECT_EQ(page->findChild<QComboBox*>("firmwareOptions")->count(), 0);
    } else {
      EXPECT_EQ(page->model().state().steps().front().state, firmware::UpgradeStepState::failure);
    }
    // The waiting bootloader got nothing but the start page's look at it.
    for (std::uint8_t command : {hidsim::BootloaderModel::kEraseFlash, waiting.write_data, waiting.verify,
                                 waiting.execute_app}) {
      EXPECT_TRUE(other_->frames_of(command).empty()) << "command " << int(command);
    }
    EXPECT_EQ(server.hits(otherImage), 0);
    EXPECT_EQ(other_->mode(), hidsim::BootloaderModel::Mode::bootloader);
    closeAll();
  }
}

// Retry reads the catalogue anew: a run that failed with the settings of the catalogue it was
// handed (frames without the checksum the bootloader wants) completes once the server's catalogue
// is mended.
TEST_F(DeviceCardUpgrade, RetryReadsTheCatalogueAnew) {
  const QByteArray image = fw_test::testImage(4096, 11);
  HttpTestServer server;
  server.route(kCatalogue, {200, catalogue(kModelCode, {}, R"("hid_checksum":0,)")});
  server.route(kImage, {200, image});
  QToolButton* icon = openWithUpgradeOffered(server.root(), "CARD-FW-RETRY");
  ASSERT_NE(icon, nullptr);
  click(icon);
  ASSERT_TRUE(waitFor([&] { return app_->bootloaderRequests() == 1 && upgradePage() != nullptr; }));
  FirmwareUpgrade* page = upgradePage();

  app_->unplug();
  hidsim::BootloaderModel::Config config;
  config.serial_number = "CARD-FW-RETRY-BL";
  config.model_code = kModelCode;
  config.version = kRunning;
  config.new_version = kNewer;
  config.start_in_bootloader = true;
  config.expected_image = hidsim::Bytes(image.begin(), image.end());
  bootloader_ = std::make_unique<hidsim::BootloaderModel>(config);
  auto* retry = page->findChild<QPushButton*>("retry");
  ASSERT_TRUE(waitFor([&] { return retry->isVisible(); }, 60s)) << pageLog().toStdString();
  EXPECT_TRUE(pageLog().contains("Failed to write flash, res == 1")) << pageLog().toStdString();
  EXPECT_EQ(server.hits(kCatalogue), 1);

  server.route(kCatalogue, {200, catalogue(kModelCode)});
  click(retry);
  ASSERT_TRUE(waitFor([&] { return !bootloader_->frames_of(config.execute_app).empty(); }, 60s)) << pageLog().toStdString();
  EXPECT_EQ(bootloader_->flash(), *config.expected_image);
  EXPECT_EQ(server.hits(kCatalogue), 2) << "Retry asked for the catalogue";
}

// A device just back as its bootloader can miss the first request it is sent: the start page asks
// it again, and its card offers the upgrade instead of the old driver.
TEST_F(DeviceCardUpgrade, ABootloaderThatMissesTheFirstRequestOffersItsUpgrade) {
  HttpTestServer server;
  server.route(kCatalogue, {200, catalogue(kModelCode)});
  AppSettings::firmwareServer = server.root();
  hidsim::DeviceSpec spec;
  spec.serial_number = "CARD-FW-MISSES-BL";
  spec.product = "Quvo Bootloader";
  spec.interfaces.push_back({0, hidsim::descriptors::bootloader_02(), {}});
  const hidsim::DeviceId sim = hidsim::add_device(spec);
  const std::string path = hidsim::interface_path(sim, 0);
  // The bootloader, played here: the first REQUEST_INFO gets no answer.
  auto asked = std::make_shared<std::atomic<int>>(0);
  hidsim::set_write_handler(path, [asked, path](const hidsim::WrittenReport& written) {
    const hidsim::Bytes& frame = written.data;
    if (frame.size() < 3 || frame[0] != 0x02) return;
    hidsim::Bytes reply;
    if (frame[1] == hidsim::BootloaderModel::kRequestInfo) {
      if ((*asked)++ == 0) return;
      const std::string identification = "Bootloader V1.0";
      reply = {0x02, 0x02, static_cast<std::uint8_t>(identification.size())};
      reply.insert(reply.end(), identification.begin(), identification.end());
    } else if (frame[1] == 0x01) {  // CHECK_FW: version and model code
      reply = {0x02, 0x00, 0x04, kRunning >> 8, kRunning & 0xFF, kModelCode >> 8, kModelCode & 0xFF};
    } else {
      return;
    }
    reply.push_back(hidsim::BootloaderModel::checksum(reply, reply.size()));
    reply.resize(64, 0);
    hidsim::push_input(path, reply);
  });
  auto* upgrade = openWithLoadedCardChild<QPushButton>("upgradeButton");
  EXPECT_NE(upgrade, nullptr) << "the card does not offer the upgrade";
  EXPECT_GE(asked->load(), 2);
  for (DeviceCard* c : window_->findChildren<DeviceCard*>()) {
    for (QPushButton* old : c->findChildren<QPushButton*>("oldSiteButton")) EXPECT_FALSE(old->isVisible());
  }
  window_.reset();
  hidsim::remove_device(sim);
}

}  // namespace card_upgrade

}  // namespace
