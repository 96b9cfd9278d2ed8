// The demo profile of `make run` through the pages of this folder: the keyboard's options, pairing
// the receiver with the keyboard, a lock that a restart keeps (its card offers "Unlock"), and the
// third device, whose vendor the settings page adds. And every page of the demo keyboard and the
// receiver opened from the side menu: opening a page changes nothing.
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "app_settings.h"
#include "hidsim_control.h"
#include "l10n/l10n_scope.h"
#include "shell/root_window.h"
#include "support/demo_app.h"
#include "support/sent_requests.h"
#include "utilitys/devices/device_list.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/device_dialogs.h"
#include "widgets/device/device_lock_model.h"
#include "widgets/device/device_options_page.h"
#include "widgets/device/rf_options_page.h"
#include "widgets/device/side_menu.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/settings_page.h"
#include "widgets/welcome/welcome_page.h"
#include "widgets/common/navigator.h"
#include "widgets/common/number_options.h"
#include "widgets/configuration/screen/screen_config_model.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

namespace {

using quvo::app::testing::demoDevice;

template <class T>
T await(const Future<T>& future) {
  if (!future.waitFor(10s)) throw std::runtime_error("no answer in time");
  return future.result();
}

using Sent = quvo::app::test::SentRequest;

// Whether a request only reads: no payload, or the payload of a read (the key whose travel the
// device records, the address of an addressed read or its length probe, a screen pull).
bool reads(const Sent& s) {
  if (s.payload.empty()) return true;
  switch (s.cmd) {
    case 0x15: return s.payload.size() == 1;                  // live travel
    case 0x1A: case 0x20: return s.payload.size() == 4;       // script slots, pictures
    case 0x25: return true;                                   // the screen's frame
    default: return false;
  }
}

// Processes events until nothing but reads was written to `device` for `still` and no answer of it
// waits unread; false when that does not come within `deadline`. Pages that show live values go on
// reading.
bool awaitNoWrites(hidsim::DeviceId device, std::chrono::milliseconds still = 300ms,
                   std::chrono::milliseconds deadline = 15s) {
  const std::vector<std::string> paths = hidsim::interface_paths(device);
  std::size_t seen = hidsim::written_total();
  QElapsedTimer quiet, looked;
  quiet.start();
  looked.start();
  return process_events_until([&] {
    // The record is copied to be read: a look now and then and before the end; a write seen late
    // only waits longer.
    const std::size_t now = hidsim::written_total();
    if (now != seen && (looked.elapsed() >= 20 || quiet.elapsed() >= still.count())) {
      for (const Sent& s : quvo::app::test::sentRequests(device, seen, now)) {
        if (!reads(s)) quiet.restart();
      }
      seen = now;
      looked.restart();
    }
    if (quiet.elapsed() < still.count()) return false;
    return std::all_of(paths.begin(), paths.end(), [](const std::string& path) { return hidsim::pending_input(path) == 0; });
  }, deadline);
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
  ASSERT_TRUE(process_events_until([&] { return demoDevice("Quvo K75 Keyboard") && demoDevice("Quvo R1 Receiver"); }, 10s));
  const QuvoDevice keyboard = *demoDevice("Quvo K75 Keyboard");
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
    paired = demoDevice("Quvo R1 Receiver");  // it restarts to apply the address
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
  EXPECT_TRUE(process_events_until([&] { return demoDevice("Partner Macro Pad").has_value(); }, 10s));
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

// Opening each page of the demo devices from the side menu, as a user looks around without touching
// a value: no unsaved mark (Save, the set of unsaved devices, the device card) and nothing written
// to the device but reads.
TEST(DemoProfile, OpeningEveryPageChangesNothing) {
  QTemporaryDir settings;
  std::vector<hidsim::DeviceId> ids;
  ASSERT_NO_FATAL_FAILURE(quvo::app::testing::startDemoApplication(settings.filePath("settings.ini"), ids));
  ASSERT_EQ(ids.size(), 3u);
  QuvoDriverApp window(makeRootPage);
  window.resize(1200, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* navigator = window.findChild<Navigator*>();
  ASSERT_NE(navigator, nullptr);
  auto host = [&] { return qobject_cast<DeviceConfiguration*>(navigator->top()); };
  auto card = [&](const QString& product) -> DeviceCard* {
    for (DeviceCard* c : window.findChildren<DeviceCard*>()) {
      auto* name = c->findChild<QLabel*>("productName");
      if (name != nullptr && name->text() == product && !c->isLoading()) return c;
    }
    return nullptr;
  };
  auto cardMarked = [&](DeviceCard* c) {
    for (QLabel* label : c->findChildren<QLabel*>()) {
      if (label->isVisibleTo(c) && label->text().contains("Has Unsaved Changes!")) return true;
    }
    return false;
  };
  auto unsaved = [] {
    const auto& set = DeviceList::hasUnsavedChanges().value();
    return set && !set->empty();
  };

  const std::pair<QString, hidsim::DeviceId> devices[] = {{"Quvo K75 Keyboard", ids[0]}, {"Quvo R1 Receiver", ids[1]}};
  for (const auto& [product, id] : devices) {
    SCOPED_TRACE(product.toStdString());
    DeviceCard* c = nullptr;
    ASSERT_TRUE(process_events_until([&] { return (c = card(product)) != nullptr; }, 30s));
    const std::size_t from = hidsim::written_total();
    QTest::mouseClick(c->findChild<QPushButton*>("mainButton"), Qt::LeftButton);
    // The side menu's entries show from the event loop once the loaded body is laid out.
    ASSERT_TRUE(process_events_until([&] {
      if (host() == nullptr || !host()->loaded() || host()->sideMenu() == nullptr) return false;
      for (int p = 0; p <= int(ConfigPage::osServiceCfg); ++p) {
        if (QToolButton* entry = host()->sideMenu()->entry(ConfigPage(p)); entry != nullptr && entry->isVisible()) return true;
      }
      return false;
    }, 20s));
    std::set<ConfigPage> opened;
    std::size_t pageFrom = from;
    bool afterScreen = false;
    for (int p = 0; p <= int(ConfigPage::osServiceCfg); ++p) {
      const auto page = ConfigPage(p);
      QToolButton* entry = host()->sideMenu()->entry(page);
      if (entry == nullptr || !entry->isVisible()) continue;
      SCOPED_TRACE("page " + entry->text().toStdString());
      // The screen page shows the layer it edits on the device's own screen: it rewrites the screen
      // time-out (0x03) and the system time (0x02) while it is open and puts them back when it is
      // left. Nothing else may be written.
      const bool onScreen = page == ConfigPage::screenConfig;
      const bool leftScreen = afterScreen;
      afterScreen = onScreen;
      QTest::mouseClick(entry, Qt::LeftButton);
      ASSERT_TRUE(process_events_until([&] {
        return host()->selectedPage() == page && host()->pageWidget() != nullptr && host()->pageWidget()->isVisible() &&
               quvo::app::testing::pageSettled(host()->pageWidget());
      }, 15s));
      opened.insert(page);
      // Up to this report the screen page's own writes may come.
      std::size_t screenTo = onScreen ? std::numeric_limits<std::size_t>::max() : pageFrom;
      if (leftScreen) {
        EXPECT_TRUE(process_events_until([&] { return ScreenConfigModel::restoresOf(*demoDevice(product)).isFinished(); }, 10s))
            << "the screen page's settings did not go back";
        screenTo = hidsim::written_total();
      }
      // What a page repairs on load it writes while it loads, or once the answers it waits for are in.
      EXPECT_TRUE(awaitNoWrites(id)) << "the page goes on writing";
      EXPECT_FALSE(unsaved()) << "opening the page marked the device as changed";
      EXPECT_FALSE(host()->sideMenu()->saveButton()->property("unsaved").toBool());
      // No field shows a value outside its range or a warning.
      for (NumberOptions* field : host()->pageWidget()->findChildren<NumberOptions*>()) {
        if (!field->isVisibleTo(host()->pageWidget())) continue;
        EXPECT_TRUE(field->range().min <= field->value() && field->value() <= field->range().max)
            << field->caption().toStdString() << " shows " << field->value();
        EXPECT_FALSE(field->warning()) << field->caption().toStdString();
      }
      const std::size_t pageTo = hidsim::written_total();
      screenTo = std::min(screenTo, pageTo);
      auto expectReads = [&](std::size_t from, std::size_t to, bool screenWrites) {
        for (const Sent& s : quvo::app::test::sentRequests(id, from, to)) {
          if (screenWrites && (s.cmd == 0x02 || s.cmd == 0x03)) continue;
          EXPECT_TRUE(reads(s)) << "written: command " << int(s.cmd) << " index " << int(s.index) << ", "
                                << s.payload.size() << " bytes";
        }
      };
      expectReads(pageFrom, screenTo, true);
      expectReads(screenTo, pageTo, false);
      pageFrom = pageTo;
    }
    EXPECT_GE(opened.size(), 2u);
    navigator->pop();
    ASSERT_TRUE(process_events_until([&] { return host() == nullptr; }, 10s));
    ASSERT_TRUE(process_events_until([&] { return (c = card(product)) != nullptr; }, 30s));
    EXPECT_FALSE(cardMarked(c));
  }
  EXPECT_FALSE(unsaved()) << "quitting would ask to confirm";

  DeviceConfiguration::currentDevice.reset();
  for (auto id : ids) hidsim::unplug(id);
  process_events_until([] { return DeviceList::devices().value()->empty(); }, 10s);
  for (auto id : ids) hidsim::remove_device(id);
}

// The side menu of the demo keyboard in Russian at 1024x700 scrolls; choosing an entry near its
// bottom builds the menu anew, which stays where it was and shows the chosen entry whole, also when
// the click was on an entry half cut off by the menu's lower edge.
TEST(DemoProfile, ChoosingAnEntryKeepsTheSideMenuWhereItWas) {
  QTemporaryDir settings;
  std::vector<hidsim::DeviceId> ids;
  ASSERT_NO_FATAL_FAILURE(quvo::app::testing::startDemoApplication(settings.filePath("settings.ini"), ids));
  ASSERT_EQ(ids.size(), 3u);
  QuvoDriverApp window(makeRootPage);
  window.resize(1024, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  l10n::L10nScope::find(&window)->setLocate(l10n::Language::ru);
  auto* navigator = window.findChild<Navigator*>();
  ASSERT_NE(navigator, nullptr);
  auto host = [&] { return qobject_cast<DeviceConfiguration*>(navigator->top()); };
  DeviceCard* keyboard = nullptr;
  ASSERT_TRUE(process_events_until([&] {
    for (DeviceCard* c : window.findChildren<DeviceCard*>()) {
      auto* name = c->findChild<QLabel*>("productName");
      if (name != nullptr && name->text() == "Quvo K75 Keyboard" && !c->isLoading()) keyboard = c;
    }
    return keyboard != nullptr;
  }, 30s));
  QTest::mouseClick(keyboard->findChild<QPushButton*>("mainButton"), Qt::LeftButton);

  auto bar = [&] { return host()->sideMenu()->findChild<QScrollArea*>()->verticalScrollBar(); };
  auto viewport = [&] { return host()->sideMenu()->findChild<QScrollArea*>()->viewport(); };
  // Where `page`'s entry of the shown menu lies in the menu's viewport.
  auto place = [&](ConfigPage page) {
    QToolButton* entry = host()->sideMenu()->entry(page);
    return QRect(entry->mapTo(viewport(), QPoint(0, 0)), entry->size());
  };
  // A click through the window at `y` in the entry (from its top).
  auto clickEntry = [&](ConfigPage page, int y) {
    QToolButton* entry = host()->sideMenu()->entry(page);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, entry->mapTo(&window, QPoint(entry->width() / 2, y)));
  };
  // The menu built anew for `page` once it is chosen and laid out, with the entry wholly in view and
  // the menu scrolled down by `offset()`.
  auto chosen = [&](QPointer<SideMenu> before, ConfigPage page, const std::function<int()>& offset) {
    return process_events_until([&] {
      return before.isNull() && host()->selectedPage() == page && host()->sideMenu() != nullptr &&
             host()->sideMenu()->isVisible() && host()->sideMenu()->entry(page)->isChecked() &&
             viewport()->rect().contains(place(page)) && bar()->value() == offset();
    }, 15s);
  };
  ASSERT_TRUE(process_events_until([&] {
    return host() != nullptr && host()->loaded() && host()->sideMenu() != nullptr && host()->sideMenu()->isVisible() &&
           bar()->maximum() > 0;
  }, 20s)) << "the menu does not scroll";
  ASSERT_EQ(host()->selectedPage(), ConfigPage::keyConfig);

  // Scrolled to the end, "Test Device" (the last entry) is in view; chosen, the menu stays at the end
  // (the new page may leave the menu a little more room, and with it a shorter range).
  bar()->triggerAction(QAbstractSlider::SliderToMaximum);
  const int bottom = bar()->value();
  ASSERT_GT(bottom, 0);
  ASSERT_TRUE(viewport()->rect().contains(place(ConfigPage::deviceTesting)));
  QPointer<SideMenu> before = host()->sideMenu();
  clickEntry(ConfigPage::deviceTesting, place(ConfigPage::deviceTesting).height() / 2);
  EXPECT_TRUE(chosen(before, ConfigPage::deviceTesting, [&] { return std::min(bottom, bar()->maximum()); }))
      << "the menu is scrolled to " << bar()->value() << " of " << bar()->maximum() << ", not " << bottom
      << "; the entry lies at y "
      << place(ConfigPage::deviceTesting).y() << " of " << viewport()->height();

  // Scrolled up until "RF Settings" is cut by the lower edge; a click on its visible part leaves it
  // wholly in view, the menu moved down no more than it takes.
  for (int step = 0; step < 40 && place(ConfigPage::rfSetting).bottom() < viewport()->height(); ++step) {
    bar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  }
  const QRect cut = place(ConfigPage::rfSetting);
  ASSERT_GE(cut.bottom(), viewport()->height());
  ASSERT_LT(cut.top() + 4, viewport()->height());
  const int offset = bar()->value();
  before = host()->sideMenu();
  clickEntry(ConfigPage::rfSetting, (viewport()->height() - cut.top()) / 2);
  // Moved down by the part that was cut off: the entry's lower edge on the menu's lower edge.
  EXPECT_TRUE(chosen(before, ConfigPage::rfSetting, [&] { return offset + cut.bottom() + 1 - viewport()->height(); }))
      << "the menu is scrolled to " << bar()->value() << " from " << offset << "; the entry lies at "
      << place(ConfigPage::rfSetting).y() << ".." << place(ConfigPage::rfSetting).bottom() << " of " << viewport()->height();

  navigator->pop();
  ASSERT_TRUE(process_events_until([&] { return host() == nullptr; }, 10s));
  DeviceConfiguration::currentDevice.reset();
  for (auto id : ids) hidsim::unplug(id);
  process_events_until([] { return DeviceList::devices().value()->empty(); }, 10s);
  for (auto id : ids) hidsim::remove_device(id);
}

}  // namespace
