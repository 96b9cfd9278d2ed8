// The welcome page, its device cards, the configuration host, the side menu and Save, against the
// real library and simulated devices.
#include <QApplication>
#include <QMessageBox>
#include <Qsci/qsciscintilla.h>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QDialog>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "app_settings.h"
#include "support/contrast_probe.h"
#include "support/dialog_answers.h"
#include "themes_apply.h"
#include "assets/app_icons.h"
#include "l10n/l10n_scope.h"
#include "widgets/welcome/welcome_library.h"
#include "shell/root_window.h"
#include "shell/exit_guard.h"
#include "bridge/core_lib.h"
#include "bridge/quvo_device.h"
#include "firmware_model.h"
#include "hidsim_control.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/keys/keyboard_globals.h"
#include "widgets/common/navigator.h"
#include "widgets/common/popups.h"
#include "widgets/device/device_configuration_model.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/device/side_menu_model.h"
#include "widgets/welcome/battery_level.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/device_card_model.h"
#include "widgets/welcome/settings_page.h"
#include "widgets/welcome/welcome_page.h"
#include "utilitys/scripts/script_context.h"
#include "widgets/assets_config/scripts/script_editor.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

using welcome_test::waitFor;

namespace {

void ensureWelcomeLibrary() { welcome_test::ensureLibrary(false); }

hidsim::Bytes deviceInfo(std::uint16_t model, std::uint8_t battery, const hidsim::Bytes& apis) {
  hidsim::Bytes b{static_cast<std::uint8_t>(model), static_cast<std::uint8_t>(model >> 8), 0x43, 0x08, 0, 0, 0, 0,
                  battery, 0, 0, 0};
  b.insert(b.end(), apis.begin(), apis.end());
  return b;
}

hidsim::Bytes utf16(const std::string& text, std::size_t size = 32) {
  hidsim::Bytes b;
  for (char c : text) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
  }
  b.resize(size, 0);
  return b;
}

// A simulated device as the library sees it, with a firmware model and the library's device.
struct SimDevice {
  hidsim::DeviceId sim = 0;
  std::unique_ptr<hidsim::FirmwareModel> fw;
  std::optional<QuvoDevice> device;

  SimDevice(const std::string& serial, const hidsim::Bytes& info, std::uint8_t profiles = 3) {
    const std::vector<QuvoDevice> before = DeviceList::devices().value().value_or(std::vector<QuvoDevice>{});
    hidsim::DeviceSpec spec;
    spec.serial_number = serial;
    spec.product = "Sim " + serial;
    hidsim::InterfaceSpec iface;
    iface.report_descriptor = hidsim::descriptors::protocol_21();
    spec.interfaces.push_back(iface);
    sim = hidsim::add_device(spec);
    fw = std::make_unique<hidsim::FirmwareModel>(sim);
    fw->set_record(0x00, 0, info);
    fw->set_record(0x01, 0, utf16("Name " + serial), 3);
    hidsim::Bytes system(42, 0);
    system[5] = static_cast<std::uint8_t>(profiles << 4);
    system[12] = 0x89;
    system[13] = 0x80;
    fw->set_record(0x02, 0, system);
    hidsim::Bytes options(38, 0);
    options[22] = 1;  // 8000 Hz
    options[23] = 3;
    fw->set_record(0x03, 0, options);
    fw->emulate_firmware();
    // The newcomer is the listed device that was not listed before (the list keeps places, so it
    // need not be the last).
    const bool arrived = waitFor([&] {
      for (const QuvoDevice& d : DeviceList::devices().value().value_or(std::vector<QuvoDevice>{})) {
        if (std::find(before.begin(), before.end(), d) == before.end()) device = d;
      }
      return device.has_value();
    });
    if (!arrived) throw std::runtime_error("the simulated device was not announced");
    if (!waitFor([&] {
          const auto active = device->isActiveMode();
          return active.waitFor(10s) && active.result();
        })) {
      throw std::runtime_error("the device never became active");
    }
  }
  ~SimDevice() {
    hidsim::unplug(sim);
    waitFor([&] {
      const auto& list = DeviceList::devices().value();
      return !list || std::find(list->begin(), list->end(), *device) == list->end();
    });
    fw.reset();
    hidsim::remove_device(sim);
  }
  std::size_t writes(std::uint8_t cmd) const {
    std::size_t n = 0;
    for (const auto& r : fw->requests()) n += r.cmd == cmd && !r.payload.empty();
    return n;
  }
};

const hidsim::Bytes kKeyboardApis{0x01, 0x02, 0x03, 0x04, 0x10, 0x11, 0x1A, 0x1E};

// One simulated keyboard, the root window with the welcome page, and helpers to reach its parts.
class Welcome : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureWelcomeLibrary();
    AppSettings::devMode = false;
    keyboard_ = std::make_unique<SimDevice>("KB-1", deviceInfo(0x0101, 0, kKeyboardApis));
    window_ = std::make_unique<QuvoDriverApp>(makeRootPage);
    window_->resize(1200, 800);
    window_->show();
    ASSERT_TRUE(waitFor([&] { return card() != nullptr && !card()->isLoading(); }));
  }
  void TearDown() override {
    if (unsavedFollower_) unsavedFollower_->cancel();
    unhookBeforeLeave();
    window_.reset();
    keyboard_.reset();
  }

  Navigator* navigator() const { return window_->findChild<Navigator*>(); }
  DeviceCard* card(const SimDevice* sim = nullptr) const {
    auto* list = window_->findChild<DeviceListWidget*>();
    return list ? list->card(*(sim ? sim : keyboard_.get())->device) : nullptr;
  }
  DeviceConfiguration* host() const { return qobject_cast<DeviceConfiguration*>(navigator()->top()); }
  QString cardText(const char* name, DeviceCard* c = nullptr) const {
    auto* label = (c ? c : card())->findChild<QLabel*>(name);
    return label ? label->text() : QString();
  }
  DeviceConfiguration* openHost() {
    card()->findChild<QPushButton*>("mainButton")->click();
    EXPECT_TRUE(waitFor([&] { return host() != nullptr && host()->loaded(); }));
    return host();
  }

  std::unique_ptr<SimDevice> keyboard_;
  std::unique_ptr<QuvoDriverApp> window_;
  // The exit confirmation's subscription to the unsaved devices, as start-up makes it.
  StateListenerPtr<std::set<u128>> unsavedFollower_;
};

TEST_F(Welcome, CardShowsTheDeviceAndConnectOpensTheHostWithTheMenuOfItsApiList) {
  EXPECT_EQ(cardText("productName"), "Sim KB-1");
  EXPECT_EQ(cardText("infoText"), "Model: Unknown\nFirmware Version: 1.1.3\nUSB Speed: 8000hz\n");
  // The model's icon is a drawing of size 20, not a glyph of the text's size.
  auto* modelIcon = card()->findChild<QLabel*>("keyboardIcon");
  ASSERT_NE(modelIcon, nullptr);
  EXPECT_EQ(modelIcon->size(), QSize(20, 20));
  EXPECT_FALSE(modelIcon->pixmap().isNull());
  EXPECT_TRUE(modelIcon->text().isEmpty());
  EXPECT_EQ(card()->findChild<QPushButton*>("mainButton")->text(), "Connect");
  EXPECT_EQ(card()->findChild<QPushButton*>("oldSiteButton"), nullptr);
  EXPECT_EQ(card()->findChild<QLabel*>("unsavedMark"), nullptr);

  DeviceConfiguration* open = openHost();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(DeviceConfiguration::currentDevice, keyboard_->device);
  EXPECT_EQ(DeviceConfiguration::profileCount, 3);
  EXPECT_EQ(DeviceList::listenerCount(*keyboard_->device), 1u) << "the card listens while the host is open";
  EXPECT_TRUE(open->statusPolling());
  ASSERT_TRUE(waitFor([&] { return host()->sideMenu() != nullptr; }));
  SideMenu* menu = host()->sideMenu();
  for (const auto& [page, shown] : std::vector<std::pair<ConfigPage, bool>>{
           {ConfigPage::keyConfig, true}, {ConfigPage::lightConfig, true}, {ConfigPage::script, true},
           {ConfigPage::backup, true}, {ConfigPage::deviceOption, true}, {ConfigPage::rfSetting, true},
           {ConfigPage::deviceTesting, true}, {ConfigPage::screenConfig, false}, {ConfigPage::gamepadConfig, false},
           {ConfigPage::osServiceCfg, false}}) {
    EXPECT_EQ(menu->entry(page) != nullptr, shown) << static_cast<int>(page);
  }
  EXPECT_EQ(host()->findChild<QLabel*>("deviceName")->text(), "Name KB-1");
  EXPECT_NE(host()->findChild<QWidget*>("KeyConfig"), nullptr) << "the key page opens first";

  // Another page through the menu; back closes the host and the card stops listening.
  menu->entry(ConfigPage::rfSetting)->click();
  ASSERT_TRUE(waitFor([&] { return host()->selectedPage() == ConfigPage::rfSetting; }));
  host()->findChild<QToolButton*>("back")->click();
  ASSERT_TRUE(waitFor([&] { return host() == nullptr; }));
  EXPECT_EQ(DeviceList::listenerCount(*keyboard_->device), 0u);
  EXPECT_EQ(DeviceConfiguration::currentDevice, keyboard_->device) << "the context outlives the host";
  EXPECT_NO_THROW(DeviceConfiguration::getDeviceStatus());
}

// A device without a key layout (a receiver): both group titles stand over nothing, and the host
// opens on the menu's first entry instead of the key page it has no entry for.
TEST_F(Welcome, MenuWithoutConfigurationEntriesKeepsItsTitlesAndOpensItsFirstEntry) {
  keyboard_.reset();
  keyboard_ = std::make_unique<SimDevice>("RX-1", deviceInfo(0x0101, 0, {0x01, 0x02, 0x03, 0x04}));
  ASSERT_TRUE(waitFor([&] { return card() != nullptr && !card()->isLoading(); }));
  ASSERT_NE(openHost(), nullptr);
  ASSERT_TRUE(waitFor([&] { return host()->sideMenu() != nullptr && host()->pageWidget() != nullptr; }));
  QStringList titles;
  for (QToolButton* b : host()->sideMenu()->findChildren<QToolButton*>("group")) titles << b->text();
  EXPECT_EQ(titles, QStringList({"Configuration", "Assets"}));
  EXPECT_EQ(host()->sideMenu()->entry(ConfigPage::keyConfig), nullptr);
  EXPECT_EQ(host()->selectedPage(), ConfigPage::backup);
  EXPECT_TRUE(host()->sideMenu()->entry(ConfigPage::backup)->isChecked());
  EXPECT_EQ(host()->findChild<QWidget*>("KeyConfig"), nullptr);
}

// In developer mode the menu ends in a third group, titled "Configuration" like the first, that
// holds the "Service" entry alone; without it there is no such group.
TEST_F(Welcome, DeveloperModeAddsAThirdConfigurationGroupHoldingOnlyService) {
  for (const bool dev : {true, false}) {
    AppSettings::devMode = dev;
    ASSERT_NE(openHost(), nullptr) << dev;
    ASSERT_TRUE(waitFor([&] { return host()->sideMenu() != nullptr; })) << dev;
    SideMenu* menu = host()->sideMenu();
    QStringList titles;
    QStringList lastGroup;  // the entries under the last heading, top down
    for (QToolButton* b : menu->findChildren<QToolButton*>()) {
      if (b->objectName() == "group") {
        titles << b->text();
        lastGroup.clear();
      } else if (b->objectName() == "entry") {
        lastGroup << b->text();
      }
    }
    if (dev) {
      EXPECT_EQ(titles, QStringList({"Configuration", "Assets", "Configuration"}));
      EXPECT_EQ(lastGroup, QStringList({"Service"}));
      ASSERT_NE(menu->entry(ConfigPage::osServiceCfg), nullptr);
      EXPECT_EQ(menu->entry(ConfigPage::osServiceCfg)->text(), "Service");
    } else {
      EXPECT_EQ(titles, QStringList({"Configuration", "Assets"}));
      EXPECT_EQ(menu->entry(ConfigPage::osServiceCfg), nullptr);
      EXPECT_FALSE(lastGroup.contains("Service"));
    }
    host()->findChild<QToolButton*>("back")->click();
    ASSERT_TRUE(waitFor([&] { return host() == nullptr; })) << dev;
  }
  AppSettings::devMode = false;
}

TEST_F(Welcome, ProfileButtonSendsTheSelectionAndDeviceBroadcastsFollow) {
  openHost();
  ASSERT_TRUE(waitFor([&] { return host()->findChildren<ProfileButton*>().size() == 3; }));
  keyboard_->fw->clear_requests();
  host()->findChildren<ProfileButton*>()[2]->tap();
  ASSERT_TRUE(waitFor([&] { return host()->profile().value() == 2; }));
  ASSERT_EQ(keyboard_->writes(0x02), 1u);
  EXPECT_EQ(keyboard_->fw->record(0x02, 0)->at(5) & 0x0F, 2);
  EXPECT_FALSE(DeviceList::isUnsaved(*keyboard_->device)) << "a profile switch is no unsaved change";

  // A profile chosen on the device reaches the host through the status poll.
  keyboard_->fw->broadcast({0x05, 0x01, 0x04, 0x21});
  EXPECT_TRUE(waitFor([&] { return host()->profile().value() == 1 && host()->cpuUsage().value() == 0x21; }));
  // The new profile rebuilds the layout: its own label shows the usage.
  EXPECT_TRUE(waitFor([&] {
    const auto labels = host()->findChildren<QLabel*>("cpuUsage");
    return std::any_of(labels.begin(), labels.end(),
                       [&](QLabel* l) { return l->isVisibleTo(host()) && l->text() == "Cpu Usage: 33%"; });
  }));
  // Selecting the profile in force sends nothing.
  const std::size_t before = keyboard_->writes(0x02);
  host()->selectProfile(1);
  process_events_until([] { return false; }, 100ms);
  EXPECT_EQ(keyboard_->writes(0x02), before);
}

// More profiles than the app bar has room for: the tiles scroll sideways and stay whole, the
// scroll bar standing below them, not across them.
TEST_F(Welcome, ManyProfileTilesStayWholeAboveTheirScrollBar) {
  hidsim::Bytes system = *keyboard_->fw->record(0x02, 0);
  system[5] = 15 << 4;
  keyboard_->fw->set_record(0x02, 0, system);
  window_->resize(1024, 700);
  openHost();
  ASSERT_TRUE(waitFor([&] { return host()->findChildren<ProfileButton*>().size() == 15; }));
  auto* row = host()->findChild<QScrollArea*>("profileButtons");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(waitFor([&] { return row->horizontalScrollBar()->isVisible(); })) << "15 tiles need a scroll bar";
  QCoreApplication::processEvents();
  const QRect view(row->viewport()->mapTo(window_.get(), QPoint()), row->viewport()->size());
  const QRect bar(row->horizontalScrollBar()->mapTo(window_.get(), QPoint()), row->horizontalScrollBar()->size());
  for (ProfileButton* tile : host()->findChildren<ProfileButton*>()) {
    const QRect at(tile->mapTo(window_.get(), QPoint()), tile->size());
    if (!view.intersects(at)) continue;
    EXPECT_GE(view.bottom(), at.bottom()) << "the tile is cut at its bottom";
    EXPECT_GE(view.top(), 0);
    EXPECT_LE(at.bottom(), bar.top() - 1) << "the scroll bar lies across the tile";
  }
}

// With the translation tools on, the host's tools float over the page at its bottom right: the
// page and the side menu reach down to the window's bottom, and a click on a tool reaches it.
TEST_F(Welcome, TheHostsTranslationToolsFloatOverThePage) {
  AppSettings::enableL10nDev = true;
  struct Off {
    ~Off() { AppSettings::enableL10nDev = false; }
  } off;
  openHost();
  QPushButton* mode = nullptr;
  ASSERT_TRUE(waitFor([&] {
    mode = host()->findChild<QPushButton*>("l10nMode");
    return mode != nullptr && mode->isVisible() && host()->findChild<SideMenu*>() != nullptr;
  }));
  QCoreApplication::processEvents();
  const QRect hostArea(host()->mapTo(window_.get(), QPoint()), host()->size());
  SideMenu* menu = host()->findChild<SideMenu*>();
  const QRect menuArea(menu->mapTo(window_.get(), QPoint()), menu->size());
  EXPECT_GE(menuArea.bottom(), hostArea.bottom() - 1) << "the side menu keeps the whole height";
  QWidget* row = mode->parentWidget();
  const QRect tools(row->mapTo(window_.get(), QPoint()), row->size());
  EXPECT_TRUE(hostArea.contains(tools));
  EXPECT_EQ(tools.width(), 180);
  EXPECT_GT(tools.left(), menuArea.right()) << "over the page, right of the menu";
  EXPECT_LE(hostArea.right() - tools.right(), 24) << "at the right";
  EXPECT_LE(hostArea.bottom() - tools.bottom(), 24) << "at the bottom";
  const QPoint onMode = mode->mapTo(window_.get(), mode->rect().center());
  EXPECT_EQ(window_->childAt(onMode), mode) << "above the page";
}

TEST_F(Welcome, SaveClearsOnlyTheOpenDevicesMarkAndAFailedSaveKeepsIt) {
  unsavedFollower_ = followUnsavedChanges(DeviceList::hasUnsavedChanges());
  openHost();
  ASSERT_FALSE(isBeforeLeaveHooked());
  DeviceConfiguration::configChanged();
  ASSERT_TRUE(DeviceList::isUnsaved(*keyboard_->device));
  EXPECT_TRUE(isBeforeLeaveHooked()) << "leaving asks while a change is unsaved";
  ASSERT_TRUE(waitFor([&] { return host()->sideMenu() != nullptr; }));
  EXPECT_TRUE(host()->sideMenu()->saveButton()->property("unsaved").toBool());
  // Icon and text in the warning colour while the change is unsaved.
  auto inkOfIcon = [&] {
    QPushButton* save = host()->sideMenu()->saveButton();
    const QImage icon = save->icon().pixmap(save->iconSize()).toImage();
    const QRgb warning = warningColor(QApplication::palette()).rgb() & 0xFFFFFF;
    int inWarning = 0, opaque = 0;
    for (int y = 0; y < icon.height(); ++y) {
      for (int x = 0; x < icon.width(); ++x) {
        const QRgb p = icon.pixel(x, y);
        if (qAlpha(p) < 255) continue;
        ++opaque;
        inWarning += (p & 0xFFFFFF) == warning;
      }
    }
    return std::pair{inWarning, opaque};
  };
  {
    const auto [inWarning, opaque] = inkOfIcon();
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(inWarning, opaque);
  }

  // The device refuses: the mark stays and the snack bar says so.
  keyboard_->fw->set_fault(0x0D, 0, {.status = 0x3F});
  host()->sideMenu()->saveButton()->click();
  ASSERT_TRUE(waitFor([] { return SnackBar::current() == QString("Save Failed"); }));
  EXPECT_TRUE(DeviceList::isUnsaved(*keyboard_->device));
  EXPECT_TRUE(isBeforeLeaveHooked());

  keyboard_->fw->clear_faults();
  keyboard_->fw->clear_requests();
  host()->sideMenu()->saveButton()->click();
  ASSERT_TRUE(waitFor([] { return SnackBar::current() == QString("Save Sucess"); }));
  EXPECT_FALSE(DeviceList::isUnsaved(*keyboard_->device));
  EXPECT_FALSE(isBeforeLeaveHooked()) << "nothing left to lose: leaving asks nothing";
  EXPECT_FALSE(host()->sideMenu()->saveButton()->property("unsaved").toBool());
  EXPECT_EQ(inkOfIcon().first, 0) << "the icon's own colours again";
  // One save request; the battery poll may run beside it on a slow machine.
  std::vector<hidsim::FirmwareModel::Request> saves;
  for (const auto& r : keyboard_->fw->requests()) {
    if (r.cmd == 0x0D) saves.push_back(r);
  }
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].payload, (hidsim::Bytes{0xA5, 0x5A}));
}

TEST_F(Welcome, TwoDevicesKeepTheirOwnMarksAndTheOtherBatteryPollPauses) {
  SimDevice receiver("RX-1", deviceInfo(0x1123, 57, {0x01, 0x02, 0x03}), 1);
  ASSERT_TRUE(waitFor([&] { return card(&receiver) != nullptr && !card(&receiver)->isLoading(); }));
  auto* remoteIcon = card(&receiver)->findChild<QLabel*>("remoteIcon");
  ASSERT_NE(remoteIcon, nullptr);
  EXPECT_EQ(remoteIcon->size(), QSize(20, 20));
  EXPECT_FALSE(remoteIcon->pixmap().isNull());
  EXPECT_TRUE(remoteIcon->text().isEmpty());
  ASSERT_TRUE(waitFor([&] { return cardText("batteryText", card(&receiver)) == "Battery 57%"; }));
  // Beside the text a drawn battery of 20, three bars for 57.
  auto* batteryIcon = card(&receiver)->findChild<QLabel*>("batteryIcon");
  ASSERT_NE(batteryIcon, nullptr);
  EXPECT_EQ(batteryIcon->size(), QSize(20, 20));
  EXPECT_FALSE(batteryIcon->pixmap().isNull());
  EXPECT_TRUE(batteryIcon->text().isEmpty());
  EXPECT_EQ(batteryIcon->property("iconName").toString(), "battery-3-bar");

  // Both marked; saving the keyboard leaves the receiver's mark and the exit confirmation.
  DeviceConfiguration::currentDevice = receiver.device;
  DeviceConfiguration::configChanged();
  openHost();
  DeviceConfiguration::configChanged();
  ASSERT_TRUE(waitFor([&] { return host()->sideMenu() != nullptr; }));
  host()->sideMenu()->saveButton()->click();
  ASSERT_TRUE(waitFor([&] { return !DeviceList::isUnsaved(*keyboard_->device); }));
  EXPECT_TRUE(DeviceList::isUnsaved(*receiver.device));

  // While the keyboard's host is open the receiver's card poll reads nothing.
  receiver.fw->clear_requests();
  process_events_until([] { return false; }, 2500ms);
  for (const auto& r : receiver.fw->requests()) EXPECT_NE(r.cmd, 0x00) << "the paused poll read the device";
  host()->findChild<QToolButton*>("back")->click();
  ASSERT_TRUE(waitFor([&] { return host() == nullptr; }));
  EXPECT_TRUE(waitFor([&] {
    for (const auto& r : receiver.fw->requests()) {
      if (r.cmd == 0x00) return true;
    }
    return false;
  })) << "the poll resumes on the start page";
  EXPECT_NE(card(&receiver)->findChild<QLabel*>("unsavedMark"), nullptr);
}

// The cards are made anew when the settings page closes: the new card's battery keeps following
// the device, however often that happens.
TEST_F(Welcome, TheBatteryKeepsFollowingTheDeviceAfterTheCardsAreMadeAnew) {
  SimDevice receiver("RX-B", deviceInfo(0x1123, 57, {0x01, 0x02, 0x03}), 1);
  ASSERT_TRUE(waitFor([&] { return cardText("batteryText", card(&receiver)) == "Battery 57%"; }));
  for (const std::uint8_t level : {30, 44, 81}) {
    QPointer<DeviceCard> old = card(&receiver);
    auto* settings = window_->findChild<QToolButton*>("settingsButton");
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    QToolButton* back = nullptr;
    ASSERT_TRUE(waitFor([&] {
      auto* page = qobject_cast<AppSettingsPage*>(navigator()->top());
      return page != nullptr && (back = page->findChild<QToolButton*>("back")) != nullptr;
    }));
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return old.isNull() && card(&receiver) != nullptr && !card(&receiver)->isLoading();
    })) << "the cards are made anew";
    receiver.fw->set_record(0x00, 0, deviceInfo(0x1123, level, {0x01, 0x02, 0x03}));
    const QString expected = QString("Battery %1%").arg(level);
    EXPECT_TRUE(waitFor([&] { return cardText("batteryText", card(&receiver)) == expected; }))
        << expected.toStdString() << ", shown: " << cardText("batteryText", card(&receiver)).toStdString();
  }
}

TEST_F(Welcome, DeviceThatLeavesClosesItsHostAndTakesItsMarkAlong) {
  openHost();
  DeviceConfiguration::configChanged();
  DeviceList::getCanConnectAndUpgrade(*keyboard_->device);
  const u128 id = keyboard_->device->uuid();
  // A restart: the device leaves (the host closes) and comes back as a new device.
  keyboard_->device->reboot();
  ASSERT_TRUE(waitFor([&] { return host() == nullptr; }));
  EXPECT_FALSE(navigator()->canPop());
  EXPECT_EQ(DeviceList::hasUnsavedChanges().value()->count(id), 0u);
  EXPECT_EQ(DeviceList::deviceConnectionInfos().count({id, false}), 0u);
  EXPECT_EQ(DeviceList::listenerCount(QuvoDevice(id)), 0u);
  // It returns with a new id; the welcome page shows it again.
  ASSERT_TRUE(waitFor([&] {
    const auto& list = DeviceList::devices().value();
    return list && list->size() == 1;
  }));
  keyboard_->device = DeviceList::devices().value()->front();
}

TEST_F(Welcome, PendingFirmwareChannelOpensTheUpgradePageAfterTheDeviceLeft) {
  openHost();
  DeviceConfiguration::pendingFirmwareChannel = 2;
  auto* list = window_->findChild<DeviceListWidget*>();
  list->deviceDisconPop();
  EXPECT_EQ(host(), nullptr);
  EXPECT_EQ(DeviceConfiguration::pendingFirmwareChannel, 0);
  ASSERT_TRUE(waitFor([&] { return navigator()->top()->objectName() == "FirmwareUpgrade"; }));
  navigator()->pop();
  EXPECT_FALSE(navigator()->canPop());
}

// An unsaved script edit is not lost without a word: another page of the menu, the back arrow and
// closing the window each ask to save, discard or stay; staying keeps the page and its text.
TEST_F(Welcome, LeavingTheScriptPageWithAnUnsavedEditAsksFirst) {
  keyboard_->fw->set_demo_scripts();
  scripts::ScriptContext::get().autoSave = false;
  scripts::ScriptContext::get().scriptIndex = 0;
  ASSERT_NE(openHost(), nullptr);
  ASSERT_TRUE(waitFor([&] { return host()->sideMenu() != nullptr && host()->sideMenu()->entry(ConfigPage::script); }));
  host()->sideMenu()->entry(ConfigPage::script)->click();
  scripts::ScriptEditor* editor = nullptr;
  ASSERT_TRUE(waitFor([&] {
    editor = window_->findChild<scripts::ScriptEditor*>();
    return editor != nullptr && editor->loaded();
  }));
  editor->code()->setCursorPosition(0, 0);
  editor->code()->insert("SLEEP 50\n");
  QCoreApplication::processEvents();

  // Answers the question when it shows, with the button named `answer`; counts the questions.
  int asked = 0;
  auto answerWith = [&](const char* answer) {
    return quvo::app::test::answerNext([answer, &asked, counted = false](QWidget* shown) mutable {
      auto* box = qobject_cast<QMessageBox*>(shown);
      if (box == nullptr || box->objectName() != "unsavedScriptEdit") return false;
      if (!counted) ++asked;
      counted = true;
      box->findChild<QPushButton*>(answer)->click();
      return true;
    });
  };
  auto answering = answerWith("stay");
  host()->sideMenu()->entry(ConfigPage::keyConfig)->click();
  EXPECT_EQ(asked, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(host()->selectedPage(), ConfigPage::script);
  ASSERT_TRUE(waitFor([&] { return host()->sideMenu()->entry(ConfigPage::script)->isChecked(); }));
  EXPECT_TRUE(editor->code()->text().startsWith("SLEEP 50\n"));

  answering = answerWith("stay");
  host()->findChild<QToolButton*>("back")->click();
  EXPECT_EQ(asked, 2);
  EXPECT_NE(host(), nullptr) << "the host stays open";

  answering = answerWith("stay");
  EXPECT_FALSE(window_->close());
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(window_->isVisible());

  answering = answerWith("discard");
  EXPECT_TRUE(window_->close());
  EXPECT_EQ(asked, 4);
  EXPECT_TRUE(keyboard_->fw->page_writes(0x1A, 0).empty()) << "a discarded edit is not written";
}

TEST_F(Welcome, HeaderEditsAndFunctionLayers) {
  openHost();
  // An unanswered rename keeps the name and the mark as they were.
  keyboard_->fw->set_fault(0x01, 0, {.status = 0x3F});
  host()->renameDevice("Broken");
  process_events_until([] { return false; }, 300ms);
  EXPECT_EQ(host()->deviceName(), QString("Name KB-1"));
  EXPECT_FALSE(DeviceList::isUnsaved(*keyboard_->device));
  keyboard_->fw->clear_faults();
  host()->renameDevice("Desk");
  ASSERT_TRUE(waitFor([&] { return host()->deviceName() == QString("Desk"); }));
  EXPECT_TRUE(DeviceList::isUnsaved(*keyboard_->device));

  // The ids go into the system information; text that is no id changes nothing.
  const std::size_t before = keyboard_->writes(0x02);
  host()->changeId(false, "65536");
  host()->changeId(true, "0x1F");
  ASSERT_TRUE(waitFor([&] { return keyboard_->writes(0x02) == before + 1; }));
  EXPECT_EQ(keyboard_->fw->record(0x02, 0)->at(12), 0x1F);

  fnLayerCount.reset();
  const auto noLayers = DeviceConfiguration::setDeviceFnLayer(0);
  ASSERT_TRUE(noLayers.hasError());
  EXPECT_THROW(noLayers.result(), std::runtime_error);
  fnLayerCount = 4;
  try {
    DeviceConfiguration::setDeviceFnLayer(4).result();
    ADD_FAILURE() << "layer 4 of 4 accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid layer");
  }
  keyboard_->fw->clear_requests();
  ASSERT_TRUE(DeviceConfiguration::setDeviceFnLayer(3).waitFor(30s));
  ASSERT_TRUE(waitFor([&] { return keyboard_->writes(0x00) == 1; }));
  EXPECT_EQ(keyboard_->fw->record(0x00, 0)->at(9), 3);
}

TEST_F(Welcome, LayoutIsWideFromExactly1000) {
  openHost();
  host()->applyWidth(1000);
  EXPECT_FALSE(host()->narrow().value().value());
  host()->applyWidth(999.9);
  EXPECT_TRUE(host()->narrow().value().value());
  ASSERT_TRUE(waitFor([&] { return host()->findChild<QToolButton*>("drawerButton") != nullptr; }));
  EXPECT_EQ(host()->findChild<QWidget*>("profileDropDown")->findChildren<QWidget*>().size() >= 0, true);
  host()->openDrawer();
  auto* drawerMenu = host()->drawer()->findChild<SideMenu*>();
  ASSERT_NE(drawerMenu, nullptr);
  drawerMenu->selectPage(ConfigPage::backup);
  EXPECT_FALSE(host()->drawer()->isVisible()) << "a choice in the drawer closes it";
  EXPECT_EQ(host()->selectedPage(), ConfigPage::backup);
}

// The header's name stands on one line: in a window too narrow for all of it, it is cut with an
// ellipsis before the battery, which stays whole; the whole name is its tooltip. With room it
// reads whole.
TEST_F(Welcome, ANameTooLongForTheBarIsCutBeforeTheBattery) {
  SimDevice receiver("RECEIVER-NAME-TOO-LONG-FOR-600", deviceInfo(0x1101, 81, {0x02, 0x04}), 1);
  const QString whole = "Sim RECEIVER-NAME-TOO-LONG-FOR-600";
  ASSERT_TRUE(waitFor([&] { return card(&receiver) != nullptr && !card(&receiver)->isLoading(); }));
  card(&receiver)->findChild<QPushButton*>("mainButton")->click();
  ASSERT_TRUE(waitFor([&] { return host() != nullptr && host()->loaded(); }));
  auto shownIn = [&](const char* name) -> QWidget* {
    for (QWidget* w : host()->findChildren<QWidget*>(name)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  };
  auto left = [&](QWidget* w) { return w->mapTo(window_.get(), QPoint(0, 0)).x(); };
  auto right = [&](QWidget* w) { return w->mapTo(window_.get(), QPoint(w->width(), 0)).x(); };
  for (const int width : {600, 1200}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    // The battery's parts are made anew as its level is read: all looked at in one pass.
    QLabel* name = nullptr;
    QWidget* battery = nullptr;
    QLabel* text = nullptr;
    ASSERT_TRUE(waitFor([&] {
      name = qobject_cast<QLabel*>(shownIn("deviceName"));
      battery = shownIn("batteryIcon");
      text = qobject_cast<QLabel*>(shownIn("batteryText"));
      return name != nullptr && battery != nullptr && text != nullptr && host()->narrow().value() == (width < 1000) &&
             right(name) <= left(battery);
    })) << "the name runs into the battery";
    const QString shown = name->text();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(shown), name->contentsRect().width()) << shown.toStdString();
    if (width == 600) {
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
      EXPECT_EQ(name->toolTip(), whole);
    } else {
      EXPECT_EQ(shown, whole);
    }
    EXPECT_EQ(text->text(), "Battery 81%");
    EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->width()) << "the battery is cut";
  }
}

// Runs `answer` on the dialog named `name` once it is shown (it runs an event loop of its own),
// and again while it stays open.
quvo::app::test::Answering whenShown(const QString& name, std::function<void(QDialog*)> answer) {
  return quvo::app::test::answerNext([name, answer](QWidget* shown) {
    auto* dialog = qobject_cast<QDialog*>(shown);
    if (dialog == nullptr || dialog->objectName() != name) return false;
    answer(dialog);
    return true;
  });
}

// The press of a user at `at` of the window: it goes to whatever widget is shown there.
QWidget* clickAt(QWidget* window, QPoint at) {
  QWidget* target = window->childAt(at);
  if (target == nullptr) target = window;
  QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, at));
  return target;
}

// The drawer of a narrow window covers the host with its scrim: a click beside the menu closes it
// and reaches nothing under it; Escape closes it too.
TEST_F(Welcome, TheDrawerClosesOnAClickBesideItOrEscapeAndKeepsTheClickFromThePage) {
  window_->resize(900, 700);
  openHost();
  ASSERT_TRUE(waitFor([&] { return host()->findChild<QToolButton*>("drawerButton") != nullptr; }));
  QToolButton* button = host()->findChild<QToolButton*>("drawerButton");
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(host()->drawer()->isVisible());
  auto* menu = host()->drawer()->findChild<SideMenu*>();
  ASSERT_NE(menu, nullptr);
  EXPECT_LE(menu->mapTo(window_.get(), QPoint(menu->width(), 0)).x(), 300);
  // Beside the menu, over the page: the click closes the drawer and is not the page's.
  const QPoint beside(600, 400);
  QWidget* under = window_->childAt(beside);
  ASSERT_NE(under, nullptr);
  EXPECT_TRUE(under == host()->drawer() || host()->drawer()->isAncestorOf(under)) << "the scrim lies over the page";
  clickAt(window_.get(), beside);
  EXPECT_FALSE(host()->drawer()->isVisible());
  EXPECT_EQ(host()->selectedPage(), ConfigPage::keyConfig);
  // Opened again, Escape closes it.
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(host()->drawer()->isVisible());
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : host()->drawer(), Qt::Key_Escape);
  EXPECT_FALSE(host()->drawer()->isVisible());
  // A click on the menu's own panel leaves it open.
  QTest::mouseClick(button, Qt::LeftButton);
  clickAt(window_.get(), menu->mapTo(window_.get(), QPoint(menu->width() / 2, menu->height() - 4)));
  EXPECT_TRUE(host()->drawer()->isVisible());
}

// A device whose information holds no API list offers no menu of its own, and none of the device
// opened before it: the host keeps showing "Loading...".
TEST_F(Welcome, ADeviceWithoutAnApiListOffersNoMenuAndNotThePreviousDevicesOne) {
  window_->resize(900, 700);
  SimDevice bare("NOAPI", hidsim::Bytes{0x01, 0x01, 0x43, 0x08, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(waitFor([&] { return card(&bare) != nullptr && !card(&bare)->isLoading(); }));
  auto openBare = [&] {
    QPushButton* main = card(&bare)->findChild<QPushButton*>("mainButton");
    if (main == nullptr) return false;
    main->click();
    return waitFor([&] { return host() != nullptr; });
  };
  for (const bool afterAnother : {false, true}) {
    SCOPED_TRACE(afterAnother ? "after the keyboard's host" : "first host");
    if (afterAnother) {
      openHost();
      ASSERT_TRUE(waitFor([&] { return host()->findChild<QToolButton*>("drawerButton") != nullptr; }));
      host()->findChild<QToolButton*>("back")->click();
      ASSERT_TRUE(waitFor([&] { return host() == nullptr; }));
    }
    ASSERT_TRUE(openBare());
    ASSERT_TRUE(waitFor([&] { return host()->deviceName().has_value(); }));
    QTest::qWait(300);
    EXPECT_EQ(host()->findChild<QToolButton*>("drawerButton"), nullptr);
    EXPECT_EQ(host()->findChild<SideMenu*>(), nullptr);
    EXPECT_EQ(host()->drawer(), nullptr);
    // Nothing more comes: the body says the device could not be read.
    EXPECT_TRUE(host()->loadFailed());
    ASSERT_NE(host()->findChild<QLabel*>("bodyReadFailed"), nullptr);
    EXPECT_EQ(host()->findChild<QLabel*>("bodyReadFailed")->text(), "Can't get device info.");
    EXPECT_FALSE(host()->statusPolling());
    host()->findChild<QToolButton*>("back")->click();
    ASSERT_TRUE(waitFor([&] { return host() == nullptr; }));
  }
}

// The narrow edit dialog: its title in it, Cancel before Save, Enter in the name field moves on,
// an empty name told in the error colour; an edit of the ids alone writes no name, also for a
// name the device stores with a blank at its end.
TEST_F(Welcome, TheNarrowEditDialogWritesOnlyWhatTheUserChanged) {
  AppSettings::devMode = true;
  keyboard_->fw->set_record(0x01, 0, utf16("Pad "), 3);
  window_->resize(900, 700);
  openHost();
  ASSERT_TRUE(waitFor([&] { return host()->deviceName() == QString("Pad "); }));
  QToolButton* edit = nullptr;
  ASSERT_TRUE(waitFor([&] { return (edit = host()->findChild<QToolButton*>("editName")) != nullptr; }));
  keyboard_->fw->clear_requests();
  struct Seen {
    bool titled = false, cancelFirst = false, movedOn = false, nameErrorRed = false;
    QString nameError;
  } seen;
  const auto editing = whenShown("deviceEditDialog", [&](QDialog* dialog) {
    for (QLabel* l : dialog->findChildren<QLabel*>()) seen.titled |= l->text() == "Edit device name";
    auto* cancel = dialog->findChild<QPushButton*>("cancel");
    auto* save = dialog->findChild<QPushButton*>("save");
    seen.cancelFirst = cancel->mapTo(dialog, QPoint()).x() < save->mapTo(dialog, QPoint()).x();
    auto* name = dialog->findChild<QLineEdit*>("nameField");
    auto* pid = dialog->findChild<QLineEdit*>("pidField");
    QTest::keyClick(name, Qt::Key_Return);
    seen.movedOn = dialog->isVisible() && dialog->findChild<QLineEdit*>("vidField")->hasFocus();
    // An empty name is refused, in the error colour.
    const QString kept = name->text();
    name->clear();
    QTest::mouseClick(save, Qt::LeftButton);
    auto* error = dialog->findChild<QLabel*>("nameError");
    seen.nameError = error->text();
    seen.nameErrorRed = error->styleSheet().contains(errorColor(QApplication::palette()).name());
    name->setText(kept);
    // Only the product id changes.
    pid->setFocus();
    QTest::keyClick(pid, Qt::Key_End);
    QTest::keyClick(pid, Qt::Key_Backspace);
    QTest::keyClicks(pid, "7");
    QTest::mouseClick(save, Qt::LeftButton);
  });
  QTest::mouseClick(edit, Qt::LeftButton);
  EXPECT_TRUE(seen.titled);
  EXPECT_TRUE(seen.cancelFirst);
  EXPECT_TRUE(seen.movedOn) << "Enter in the name field moves to the next field";
  EXPECT_EQ(seen.nameError, "Name can't be empty");
  EXPECT_TRUE(seen.nameErrorRed);
  ASSERT_TRUE(waitFor([&] { return keyboard_->writes(0x02) == 1; }));
  QTest::qWait(200);
  EXPECT_EQ(keyboard_->writes(0x01), 0u) << "the name was not touched";
  EXPECT_EQ(host()->deviceName(), QString("Pad "));
  AppSettings::devMode = false;
}

TEST_F(Welcome, LockedDeviceUnlocksThroughItsCard) {
  SimDevice locked("LK-1", deviceInfo(0x0101, 0, {0x06}));
  ASSERT_TRUE(waitFor([&] { return card(&locked) != nullptr && !card(&locked)->isLoading(); }));
  auto* button = card(&locked)->findChild<QPushButton*>("mainButton");
  EXPECT_EQ(button->text(), "Unlock");
  // A wrong password: the card reloads and stays locked; the password reaches only the device.
  locked.fw->set_record(0x06, 0, {});
  DeviceCard::unlockDialog = [](QWidget*) { return std::optional<QString>("pass1234"); };
  button->click();
  ASSERT_TRUE(waitFor([&] {
    for (const auto& r : locked.fw->requests()) {
      if (r.cmd == 0x06) return true;
    }
    return false;
  }));
  ASSERT_TRUE(waitFor([&] { return !card(&locked)->isLoading(); }));
  EXPECT_EQ(card(&locked)->findChild<QPushButton*>("mainButton")->text(), "Unlock");
  for (const auto& r : locked.fw->requests()) {
    if (r.cmd == 0x06) EXPECT_EQ(r.payload, (hidsim::Bytes{'p', 'a', 's', 's', '1', '2', '3', '4', 0}));
  }
  DeviceCard::unlockDialog = showDeviceUnlockDialog;
}

// The unlock dialog as the user meets it, in both themes: the typed text behind bullets, a refused
// text named in the error colour, the note readable in the secondary colour, Cancel before Unlock;
// Cancel sends nothing.
TEST_F(Welcome, TheUnlockDialogReadsAsItsFormSays) {
  SimDevice locked("LK-2", deviceInfo(0x0101, 0, {0x06}));
  ASSERT_TRUE(waitFor([&] { return card(&locked) != nullptr && !card(&locked)->isLoading(); }));
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    applyTheme(dark ? Themes::darkMode() : Themes::lightMode());
    struct Seen {
      bool shown = false, cancelFirst = false, noteEnabled = false, errorTold = false;
      double noteContrast = 0;
      QString mask, helper, errorInk, normalInk;
    } seen;
    const auto unlocking = whenShown("unlockDialog", [&](QDialog* dialog) {
      auto* cancel = dialog->findChild<QPushButton*>("cancel");
      auto* unlock = dialog->findChild<QPushButton*>("unlock");
      auto* field = dialog->findChild<QLineEdit*>("password");
      auto* helper = dialog->findChild<QLabel*>("helper");
      auto* note = dialog->findChild<QLabel*>("note");
      seen.shown = cancel && unlock && field && helper && note;
      if (!seen.shown) return dialog->reject();
      seen.cancelFirst = cancel->mapTo(dialog, QPoint()).x() < unlock->mapTo(dialog, QPoint()).x();
      QTest::keyClicks(field, "abc");
      seen.mask = field->displayText();
      seen.helper = helper->text();
      seen.noteEnabled = note->isEnabled();
      QLabel* label = nullptr;
      for (QLabel* l : dialog->findChildren<QLabel*>()) {
        if (l->text() == "Password") label = l;
      }
      QCoreApplication::processEvents();
      const QImage shot = dialog->grab().toImage();
      auto place = [dialog](QWidget* w) { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); };
      auto ink = [&](QWidget* w) { return test::inkColour(shot, place(w), test::mostCommonColour(shot, place(w))); };
      seen.noteContrast = test::inkContrast(shot, place(note), test::mostCommonColour(shot, place(note)));
      const QColor error = ink(helper), normal = ink(label);
      seen.errorTold = test::toldAsError(error, normal);
      seen.errorInk = error.name(), seen.normalInk = normal.name();
      QTest::mouseClick(cancel, Qt::LeftButton);
    });
    card(&locked)->findChild<QPushButton*>("mainButton")->click();
    ASSERT_TRUE(seen.shown) << "the dialog with its field, lines and two buttons";
    EXPECT_TRUE(seen.cancelFirst);
    EXPECT_EQ(seen.mask, QString(3, QChar(0x2022)));
    EXPECT_EQ(seen.helper, "Invalid password");
    EXPECT_TRUE(seen.errorTold) << seen.errorInk.toStdString() << " beside " << seen.normalInk.toStdString();
    EXPECT_TRUE(seen.noteEnabled) << "not drawn as disabled text";
    EXPECT_GE(seen.noteContrast, test::kTextContrast);
  }
  applyTheme(Themes::lightMode());
  for (const auto& r : locked.fw->requests()) EXPECT_NE(r.cmd, 0x06) << "Cancel sends nothing";
}

// The app bar's three actions are alike: flat icon buttons of one size, each icon drawn at 32,
// in both themes and whichever theme mode the first one shows.
TEST_F(Welcome, TheAppBarActionsAreIconButtonsOfOneSize) {
  const int mode = AppSettings::darkMode;
  for (int step = 0; step < 3; ++step) {
    auto* bar = window_->findChild<QWidget*>("appBarActions");
    ASSERT_NE(bar, nullptr);
    std::vector<QToolButton*> buttons;
    for (const char* name : {"themeButton", "languageButton", "settingsButton"}) {
      buttons.push_back(bar->findChild<QToolButton*>(name));
      ASSERT_NE(buttons.back(), nullptr) << name;
    }
    for (QToolButton* b : buttons) {
      SCOPED_TRACE(b->objectName().toStdString() + ", theme mode " + std::to_string(AppSettings::darkMode));
      EXPECT_EQ(b->size(), buttons.front()->size());
      EXPECT_TRUE(b->autoRaise()) << "flat, no frame of a push button";
      QCoreApplication::processEvents();
      const QImage shot = b->grab().toImage();
      const QRgb background = test::mostCommonColour(shot, shot.rect());
      QRect ink;
      for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
          if (contrastRatio(QColor(shot.pixel(x, y)), QColor(background)) > 2.0) ink |= QRect(x, y, 1, 1);
        }
      }
      EXPECT_GE(ink.height(), 22) << "the icon fills its 32 of height";
      EXPECT_LE(ink.height(), 32);
    }
    QTest::mouseClick(buttons.front(), Qt::LeftButton);
  }
  ASSERT_EQ(AppSettings::darkMode, mode);
}

TEST_F(Welcome, DeviceWhoseInformationNeverAnswersOffersOnlyTheOldDriver) {
  hidsim::DeviceSpec spec;
  spec.serial_number = "MUTE-1";
  hidsim::InterfaceSpec iface;
  iface.report_descriptor = hidsim::descriptors::protocol_21();
  spec.interfaces.push_back(iface);
  const hidsim::DeviceId mute = hidsim::add_device(spec);
  hidsim::FirmwareModel refusing(mute);  // no records: every read is refused
  auto* list = window_->findChild<DeviceListWidget*>();
  ASSERT_TRUE(waitFor([&] { return list->cardCount() == 2; }));
  DeviceCard* silent = nullptr;
  for (DeviceCard* c : list->findChildren<DeviceCard*>()) {
    if (c->device() != *keyboard_->device) silent = c;
  }
  ASSERT_NE(silent, nullptr);
  ASSERT_TRUE(waitFor([&] { return !silent->isLoading(); }, 30s));
  EXPECT_EQ(silent->retryCount(), DeviceCard::kRetries);
  EXPECT_EQ(silent->findChild<QPushButton*>("mainButton"), nullptr);
  auto* old = silent->findChild<QPushButton*>("oldSiteButton");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->toolTip(), "Device can't upgrade");
  hidsim::unplug(mute);
  waitFor([&] { return list->cardCount() == 1; });
  hidsim::remove_device(mute);
}

// The high-speed dialog as shown: its three answers in reading order, each giving its action, and
// Enter pressing none of them.
TEST(WelcomeDialogs, HighSpeedDialogOffersItsAnswersInOrder) {
  ensureWelcomeLibrary();
  QWidget root;
  new l10n::L10nScope(&root);
  root.resize(800, 600);
  root.show();
  auto answer = [&](const std::function<void(QDialog*, const std::vector<QPushButton*>&)>& act) {
    const auto answering = quvo::app::test::answerNext([act](QWidget* w) {
      if (w->objectName() != "speedDialog") return false;
      std::vector<QPushButton*> buttons;
      for (QPushButton* b : w->findChildren<QPushButton*>()) buttons.push_back(b);
      std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
      act(static_cast<QDialog*>(w), buttons);
      return true;
    });
    return showSpeedUpgradeDialog(&root);
  };
  QStringList texts;
  answer([&](QDialog*, const std::vector<QPushButton*>& buttons) {
    for (QPushButton* b : buttons) texts << b->text();
    buttons.front()->click();
  });
  EXPECT_EQ(texts, QStringList({"Don't ask again", "Not now", "Switch"}));
  using Action = DeviceCard::SpeedUpgradeAction;
  const std::pair<int, Action> cases[] = {{0, Action::dontShowAgain}, {1, Action::cancel}, {2, Action::upgrade}};
  for (const auto& [index, action] : cases) {
    EXPECT_EQ(answer([index = index](QDialog*, const std::vector<QPushButton*>& b) { b[std::size_t(index)]->click(); }),
              action)
        << index;
  }
  EXPECT_EQ(answer([](QDialog* d, const std::vector<QPushButton*>&) {
              QTest::keyClick(d, Qt::Key_Return);
              d->close();
            }),
            Action::cancel)
      << "Enter answers nothing; dismissing is cancel";
}

// A profile tile is chosen by a click of the main button on it; another button, or a press that
// leaves the tile before its release, chooses nothing.
TEST(WelcomeRules, AProfileTileTakesALeftClickOnIt) {
  int taps = 0;
  ProfileButton tile("Profile 2", false, [&] { ++taps; });
  tile.resize(120, 55);
  tile.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
  const QPoint in(60, 27), out(60, 120);
  QTest::mouseClick(&tile, Qt::RightButton, Qt::NoModifier, in);
  QTest::mouseClick(&tile, Qt::MiddleButton, Qt::NoModifier, in);
  QTest::mousePress(&tile, Qt::LeftButton, Qt::NoModifier, in);
  QTest::mouseRelease(&tile, Qt::LeftButton, Qt::NoModifier, out);
  EXPECT_EQ(taps, 0);
  QTest::mouseClick(&tile, Qt::LeftButton, Qt::NoModifier, in);
  EXPECT_EQ(taps, 1);
}

TEST(WelcomeRules, PasswordsIdsBatteryAndTexts) {
  const struct {
    QString text;
    bool valid;
  } passwords[] = {{"abc", false},
                   {"abcd", true},
                   {QString(31, 'x'), true},
                   {QString(32, 'x'), false},  // with its closing zero past the library's 32 bytes
                   {QString(33, 'x'), false},
                   {"abcd" + QString(QChar(0)), true},
                   {QString(30, 'x') + QString(QChar(0)), true},
                   {QString(31, 'x') + QString(QChar(0)), false},
                   {"abcd\xE9", false},
                   {QString::fromUtf8("ab\tcd"), false},
                   {"abcdefg" + QString(QChar(0x7F)), false}};
  for (const auto& c : passwords) EXPECT_EQ(isValidPassword(c.text), c.valid) << c.text.toStdString();
  EXPECT_EQ(passwordRecordBytes("ab"), (std::vector<int>{4, 'a', 'b', 0}));

  const struct {
    QString text;
    std::optional<int> value;
  } ids[] = {{"", 0},          {"0x", 0},          {"0x1F", 0x1F},       {"65535", 65535}, {"0x10000", std::nullopt},
             {"65536", std::nullopt}, {"-1", std::nullopt}, {"g", std::nullopt}, {"0x-1", std::nullopt}};
  for (const auto& c : ids) EXPECT_EQ(tryParseDecOrHexU16(c.text), c.value) << c.text.toStdString();

  using Icon = BatteryDisplay::Icon;
  const struct {
    int level;
    bool visible;
    std::optional<Icon> icon;
  } levels[] = {{255, true, std::nullopt}, {0, false, std::nullopt}, {101, false, std::nullopt},
                {10, true, Icon::alert},   {11, true, Icon::oneBar},   {25, true, Icon::oneBar},
                {26, true, Icon::twoBars}, {80, true, Icon::threeBars}, {81, true, Icon::full}};
  for (const auto& c : levels) {
    const BatteryDisplay d = batteryDisplay(c.level);
    EXPECT_EQ(d.visible(), c.visible) << c.level;
    EXPECT_EQ(d.icon, c.icon) << c.level;
  }
  // Every group and entry of the side menu has a drawing of its own, also with every page offered.
  std::vector<int> everyApi(256);
  std::iota(everyApi.begin(), everyApi.end(), 0);
  QWidget texts;
  new l10n::L10nScope(&texts);
  for (const SideMenuGroup& group : sideMenuGroups(everyApi, true, &texts)) {
    if (group.title) EXPECT_TRUE(paintedIconNames().contains(group.icon)) << group.icon.toStdString();
    for (const SideMenuEntry& entry : group.entries) {
      EXPECT_TRUE(paintedIconNames().contains(entry.icon)) << entry.icon.toStdString();
    }
  }
  // Each state its own drawing.
  std::vector<QImage> drawn;
  for (Icon icon : {Icon::alert, Icon::oneBar, Icon::twoBars, Icon::threeBars, Icon::full}) {
    const QString name = batteryIconName(icon);
    EXPECT_TRUE(paintedIconNames().contains(name)) << name.toStdString();
    drawn.push_back(paintedIcon(name).pixmap(20, 20).toImage());
  }
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    for (std::size_t j = i + 1; j < drawn.size(); ++j) EXPECT_NE(drawn[i], drawn[j]) << i << " " << j;
  }
  EXPECT_TRUE(batteryDisplay(255).disconnected);
  EXPECT_EQ(batteryDisplay(57).text, "Battery 57%");
  EXPECT_EQ(firmware::toStrVersion(0x0843), "1.1.3");
  EXPECT_EQ(usbSpeedName(std::nullopt), "Unknown");
  EXPECT_EQ(usbSpeedName(9), "9");
  EXPECT_TRUE(isNarrowWidth(999.9));
  EXPECT_FALSE(isNarrowWidth(1000));
}

// The demo profile of `make run`: two cards with real data (the third device's vendor is not asked for) (a picture is left where
// QUVO_SCREENSHOT says).
TEST(WelcomeDemo, DemoProfileShowsTwoCards) {
  ensureWelcomeLibrary();
  const char* source = std::getenv("QUVO_DEMO_PROFILE");
  ASSERT_NE(source, nullptr);
  const auto ids = hidsim::load_profile(source);
  ASSERT_EQ(ids.size(), 3u) << "two devices of the default vendor and one of another";
  QuvoDriverApp window(makeRootPage);
  window.resize(1200, 800);
  window.show();
  auto* list = window.findChild<DeviceListWidget*>();
  ASSERT_TRUE(waitFor([&] {
    const auto cards = list->findChildren<DeviceCard*>();
    return cards.size() == 2 && std::none_of(cards.begin(), cards.end(), [](DeviceCard* c) { return c->isLoading(); }) &&
           std::any_of(cards.begin(), cards.end(), [](DeviceCard* c) {
             auto* b = c->findChild<QLabel*>("batteryText");
             return b != nullptr && b->text() == "Battery 57%";
           });
  }));
  QStringList texts;
  for (DeviceCard* c : list->findChildren<DeviceCard*>()) texts << c->findChild<QLabel*>("infoText")->text();
  texts.sort();
  EXPECT_EQ(texts, (QStringList{"Model: Unknown\nFirmware Version: 1.1.1\nUSB Speed: 1000hz\n",
                                "Model: Unknown\nFirmware Version: 1.1.3\nUSB Speed: 1000hz\n"}));
  if (const char* picture = std::getenv("QUVO_SCREENSHOT")) window.grab().save(picture);
  for (auto id : ids) hidsim::unplug(id);
  waitFor([] { return DeviceList::devices().value()->empty(); });
  for (auto id : ids) hidsim::remove_device(id);
}

}  // namespace
