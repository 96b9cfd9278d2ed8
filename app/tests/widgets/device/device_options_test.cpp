// The device options page against the simulated device: rows by the record's limits, every change
// sending the whole record, the reboot question, the screen area, firmware buttons, clearing the
// calibration and the device lock (which the simulated firmware enforces).
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWheelEvent>
#include <QApplication>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "app_settings.h"
#include "support/dialog_answers.h"
#include "support/firmware_fixture.h"
#include "support/gate_http_server.h"
#include "support/sim_device.h"
#include "bridge/modules.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/devices/device_option_args.h"
#include "widgets/common/controls.h"
#include "widgets/common/kept_work.h"
#include "widgets/common/number_options.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/device_dialogs.h"
#include "l10n/app_l10n.h"
#include "l10n/l10n_scope.h"
#include "widgets/device/device_lock_dialog.h"
#include "widgets/device/device_options_model.h"
#include "widgets/device/device_options_page.h"
#include "widgets/device/device_testing_page.h"
#include "widgets/device/rf_options_page.h"
#include "utilitys/firmware/firmware_http.h"
#include "utilitys/firmware/holding_http_server.h"
#include "utilitys/firmware/prepared_firmware.h"

using namespace quvo::app;
using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;
using test::await;
namespace options_fw = quvo::app::testing;

namespace {

// The demo keyboard's option record: features 0x01 of 0x1B, release delay 2 of 10, screen timeout
// 30 of 120, HID features 0x03 of 0x6F, layout 0 of 4, language 1 of 3, USB speed 0 of 3,
// multisampling 2 of 4.
hidsim::Bytes options() {
  return {0x00, 0x00, 0x00, 0x00, 0x01, 0x1b, 0x00, 0x00, 0x02, 0x0a, 0x1e, 0x78, 0x03, 0x6f, 0x00, 0x00, 0x00, 0x04, 0x01,
          0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00};
}

hidsim::Bytes deviceInfo(std::uint16_t modelCode, const hidsim::Bytes& apis) {
  hidsim::Bytes info = test::device_info_bytes(apis);
  info[0] = std::uint8_t(modelCode), info[1] = std::uint8_t(modelCode >> 8), info[2] = 0x41, info[3] = 0x08;
  return info;
}

class DeviceOptionsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureLibrary();
    AppSettings::firmwareServer = "http://127.0.0.1:1/";
    AppSettings::devMode = false;
    DeviceOptions::showMessage = [this](const QString& text) { messages << text; };
    askConfirmation = [this](QWidget*, const ConfirmationText& text) {
      asked << text.title;
      return answer;
    };
  }
  void TearDown() override {
    root.reset();
    DeviceConfiguration::currentDevice.reset();
    DeviceConfiguration::currentApiList.reset();
    DeviceConfiguration::currentModelCode = 0;
    DeviceConfiguration::pendingFirmwareChannel = 0;
    firmware::pendingFirmware().reset();
    AppSettings::firmwareServer = AppSettings::kDefaultFirmwareServer;
    FirmwareConfigCache::clear();
  }

  std::unique_ptr<test::SimDevice> plug(const std::string& serial, hidsim::Bytes record,
                                        const hidsim::Bytes& apis = {0x03, 0x1C}) {
    return std::make_unique<test::SimDevice>(serial, [&](hidsim::FirmwareModel& fw) {
      fw.set_record(0x00, 0, deviceInfo(0x0123, apis));
      if (!record.empty()) fw.set_record(0x03, 0, record);
      fw.emulate_firmware();
    });
  }

  // The page inside a window with the texts' scope.
  DeviceOptions* open(const test::SimDevice& sim, l10n::Language language = l10n::Language::en) {
    DeviceConfiguration::currentDevice = sim.device();
    DeviceConfiguration::currentApiList = std::vector<int>{0x03, 0x1C};
    root = std::make_unique<QWidget>();
    (new l10n::L10nScope(root.get()))->setLocate(language);
    auto* page = new DeviceOptions(sim.device(), root.get());
    root->resize(900, 1400);
    page->resize(900, 1400);
    root->show();
    // The catalogue lookups answer after the rows (here at once: nothing listens on the port).
    process_events_until([&] {
      return page->model().loaded() && page->model().stableVersion() && page->model().nightlyVersion();
    }, 10s);
    return page;
  }

  static std::vector<hidsim::FirmwareModel::Request> sent(const test::SimDevice& sim, std::uint8_t cmd) {
    std::vector<hidsim::FirmwareModel::Request> out;
    for (const auto& r : sim.fw->requests()) {
      if (r.cmd == cmd && !r.payload.empty()) out.push_back(r);
    }
    return out;
  }

  template <class W>
  static W* control(QWidget* page, const char* name) {
    return page->findChild<W*>(name);
  }

  std::unique_ptr<QWidget> root;
  QStringList messages;
  QStringList asked;
  bool answer = true;
};

// Rows by limits, with the tables' labels and their unknown values.
TEST_F(DeviceOptionsPage, RowsFollowTheRecordsLimits) {
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t limit;
    std::map<std::string, std::size_t> entries;  // row -> entries; 0: no row
  } cases[] = {
      {"select range 0", 19, 0, {{"language", 1}}},
      {"usb select range 0", 23, 0, {{"usbSpeed", 1}}},
      {"layout select range 0", 17, 0, {{"keyboardLayout", 0}}},
      {"multisampling range 0", 33, 0, {{"multisampling", 0}}},
      {"hid mask 0x44", 13, 0x44, {{"hidFeature0", 2}}},
      {"hid mask 0x80", 13, 0x80, {{"hidFeature0", 1}}},
      {"no second device features", 21, 0, {{"devFeature1", 0}}},
  };
  test::ensureLibrary();
  for (const Case& c : cases) {
    hidsim::Bytes bytes = options();
    bytes[c.at] = c.limit;
    const OptionalBytes record = OptionalBytes::fromBytes(RwBytes::create(std::vector<int>(bytes.begin(), bytes.end())));
    for (const auto& [name, count] : c.entries) {
      const auto& fields = deviceOptionFields();
      const auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.name == name; });
      ASSERT_NE(field, fields.end());
      EXPECT_EQ(isShown(*field, record), count != 0) << c.what;
      if (count == 0) continue;
      const int limit = *field->limit(record);
      const auto items = field->kind == DeviceOptionField::Kind::bits ? bitItems(*field->labels, limit)
                                                                      : choiceItems(*field->labels, limit);
      EXPECT_EQ(items.size(), count) << c.what;
    }
  }
  EXPECT_EQ(bitItems(DeviceOptionArgs::hidFeature0, 0x44), (OptionItems{{4, "Joystick"}, {64, "Gamepad"}}));
  EXPECT_EQ(bitItems(DeviceOptionArgs::hidFeature0, 0x80), (OptionItems{{0x80, "Unknow 80"}}));
  EXPECT_EQ(choiceItems(DeviceOptionArgs::usbSpeed, 5).back().second, "Unknow 5");
  EXPECT_EQ(chosenMasks(0x07, 0x05), (std::vector<int>{1, 4}));
}

// The device's fixed labels read as the device lists them in every language, those the key pages
// name too ("Mouse", "Gamepad") included.
TEST_F(DeviceOptionsPage, TheDevicesLabelsStandAsTheyAreInEveryLanguage) {
  auto sim = plug("OPT-LABELS", options());
  for (const l10n::Language language : {l10n::Language::ru, l10n::Language::zh, l10n::Language::vi}) {
    auto* page = open(*sim, language);
    auto* hid = control<DropdownMultiSelection>(page, "hidFeature0");
    ASSERT_NE(hid, nullptr);
    QStringList labels;
    for (QAction* entry : hid->menu()->actions()) labels << entry->text();
    EXPECT_EQ(labels, (QStringList{"Mouse", "Media", "Joystick", "Absolute Mouse", "Dial", "Gamepad"}));
    auto* speed = control<DropDownSingleSelection<int>>(page, "usbSpeed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->itemText(0), "1000hz");
  }
}

TEST_F(DeviceOptionsPage, ChangesSendTheWholeRecordAndUsbSpeedAsksOnlyOnAChange) {
  auto sim = plug("OPT-1", options());
  auto page = open(*sim);
  ASSERT_NE(page->content(), nullptr);
  EXPECT_EQ(page->objectName(), "DeviceOptions");
  ASSERT_NE(control<QWidget>(page, "screenArea"), nullptr) << "HID features may hold the absolute mouse";
  // Every control stands in the same column, those of the screen area included.
  auto right = [&](const char* name) {
    QWidget* w = control<QWidget>(page, name);
    return w == nullptr ? -1 : w->mapTo(page, QPoint(w->width(), 0)).x();
  };
  for (const char* name : {"screenLeft", "screenTop", "screenRight", "screenBottom"}) {
    EXPECT_EQ(right(name), right("hidFeature0")) << name;
  }

  auto* hid = control<DropdownMultiSelection>(page, "hidFeature0");
  ASSERT_NE(hid, nullptr);
  hid->toggle(8);
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x03).size() == 1; }, 5s));
  hidsim::Bytes expected = options();
  expected[12] = 0x0B;
  EXPECT_EQ(sent(*sim, 0x03)[0].payload, expected) << "the whole record with the new bits";
  EXPECT_TRUE(DeviceList::isUnsaved(sim->device()));

  auto* speed = control<DropDownSingleSelection<int>>(page, "usbSpeed");
  ASSERT_NE(speed, nullptr);
  emit speed->activated(0);  // the speed already set
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x03).size() == 2; }, 5s));
  EXPECT_TRUE(asked.isEmpty());
  answer = false;
  emit speed->activated(2);
  // Asked once the new speed's write was answered.
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x03).size() == 3 && !asked.isEmpty(); }, 5s));
  EXPECT_EQ(asked, QStringList{"Reboot Device"});
  EXPECT_EQ(sent(*sim, 0x03)[2].payload[22], 2);
  answer = true;
  emit speed->activated(3);
  ASSERT_TRUE(process_events_until([&] { return !sent(*sim, 0x0E).empty(); }, 5s)) << "saved, then rebooted";
  EXPECT_FALSE(sent(*sim, 0x0D).empty());
  EXPECT_EQ(sent(*sim, 0x0E)[0].payload[2], 0x01);
  // The save comes after the write of the new speed, so the device keeps it.
  const auto requests = sim->fw->requests();
  const auto speed3 = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
    return r.cmd == 0x03 && r.payload.size() > 22 && r.payload[22] == 3;
  });
  const auto saved = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.cmd == 0x0D; });
  ASSERT_NE(speed3, requests.end());
  EXPECT_LT(speed3 - requests.begin(), saved - requests.begin());
}

TEST_F(DeviceOptionsPage, MultisamplingSendsOnlyWhenTheDragEnds) {
  auto sim = plug("OPT-2", options());
  auto page = open(*sim);
  auto* slider = page->findChild<QSlider*>("slider");
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->maximum(), 4);
  slider->setSliderDown(true);
  slider->setValue(3);
  slider->setValue(4);
  QTest::qWait(100);
  EXPECT_TRUE(sent(*sim, 0x03).empty());
  EXPECT_EQ(page->findChild<QLabel*>("sliderValue")->text(), "4");
  slider->setSliderDown(false);
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x03).size() == 1; }, 5s));
  EXPECT_EQ(sent(*sim, 0x03)[0].payload[32], 4);
  // A step by key ends at once: it is sent.
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Left);
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x03).size() == 2; }, 5s));
  EXPECT_EQ(sent(*sim, 0x03)[1].payload[32], 3);
}

// The wheel turned over the slider, as a user scrolling the page does, is left to the page (which
// scrolls): the setting stays and nothing is sent. Once the user went to the slider, a wheel step
// is a step, sent at once.
TEST_F(DeviceOptionsPage, TheWheelOverTheSliderIsLeftToThePageAndSendsNothing) {
  auto sim = plug("OPT-2W", options());
  auto page = open(*sim);
  auto* slider = page->findChild<QSlider*>("slider");
  ASSERT_NE(slider, nullptr);
  ASSERT_FALSE(slider->hasFocus());
  // Answers whether the slider kept the wheel.
  auto wheel = [&] {
    const QPointF at = QRectF(slider->rect()).center();
    QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &event);
    return event.isAccepted();
  };
  EXPECT_FALSE(wheel()) << "the page scrolls";
  EXPECT_FALSE(wheel());
  QTest::qWait(200);
  EXPECT_EQ(slider->value(), 2);
  EXPECT_EQ(page->findChild<QLabel*>("sliderValue")->text(), "2");
  EXPECT_TRUE(sent(*sim, 0x03).empty());
  EXPECT_FALSE(DeviceList::isUnsaved(sim->device()));

  slider->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(process_events_until([&] { return slider->hasFocus(); }, 2s));
  EXPECT_TRUE(wheel());
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x03).size() == 1; }, 5s));
  EXPECT_EQ(slider->value(), 1);
  EXPECT_EQ(sent(*sim, 0x03)[0].payload[32], 1);
}

TEST_F(DeviceOptionsPage, QuickStepsOnASlowDeviceEndWithTheLastValue) {
  auto sim = plug("OPT-2B", options());
  auto page = open(*sim);
  auto* slider = page->findChild<QSlider*>("slider");
  ASSERT_NE(slider, nullptr);
  ASSERT_EQ(slider->value(), 2);
  sim->fw->set_fault(0x03, 0, {.delay = 200ms});
  sim->fw->clear_requests();
  slider->setFocus();
  std::vector<int> steps;
  for (Qt::Key key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}) {
    QTest::keyClick(slider, key);
    steps.push_back(slider->value());
  }
  ASSERT_EQ(steps, (std::vector<int>{1, 0, 1, 2, 3, 4}));
  ASSERT_TRUE(process_events_until([&] {
    const auto writes = sent(*sim, 0x03);
    return !writes.empty() && writes.back().payload[32] == 4 && sim->fw->record(0x03, 0)->at(32) == 4;
  }, 10s));
  // The writes reach the device in the order of the steps (later ones may be skipped).
  std::size_t at = 0;
  for (const auto& write : sent(*sim, 0x03)) {
    while (at < steps.size() && steps[at] != write.payload[32]) ++at;
    ASSERT_LT(at, steps.size()) << "a write out of order: " << int(write.payload[32]);
    ++at;
  }
  EXPECT_EQ(page->findChild<QLabel*>("sliderValue")->text(), "4");
}

TEST_F(DeviceOptionsPage, AutoFillStoresTheScreensAndAFailureChangesNothing) {
  auto sim = plug("OPT-3", options());
  DeviceOptions::screensRect = [] { return Future<std::vector<std::int32_t>>::ready({-1920, 2560, 0, 1440}); };
  auto page = open(*sim);
  control<QPushButton>(page, "autoFill")->click();
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x03).size() == 1; }, 5s));
  const hidsim::Bytes p = sent(*sim, 0x03)[0].payload;
  EXPECT_EQ(p[0] | p[1] << 8, 2560);
  EXPECT_EQ(p[2] | p[3] << 8, 1440);
  EXPECT_EQ(p[28] | p[29] << 8, 1920);
  EXPECT_EQ(p[30] | p[31] << 8, 0);
  EXPECT_EQ(control<NumberOptions>(page, "screenLeft")->value(), 1920) << "redrawn";

  DeviceOptions::screensRect = [] {
    Future<std::vector<std::int32_t>> failed;
    failed.fail(std::make_exception_ptr(std::runtime_error("no display")));
    return failed;
  };
  control<QPushButton>(page, "autoFill")->click();
  QTest::qWait(200);
  EXPECT_EQ(sent(*sim, 0x03).size(), 1u);
  DeviceOptions::screensRect = [] { return utility::getScreensRect(); };
}

// A device that gives no option record, or refuses every read once it is locked: the page says
// it could not read the device instead of waiting for ever, and sends nothing. The radio and
// testing pages do the same on the locked device.
TEST_F(DeviceOptionsPage, APageTheDeviceGivesNothingSaysSo) {
  auto notice = [](QWidget* page) {
    page->resize(900, 600);
    page->show();
    QLabel* label = nullptr;
    process_events_until([&] { return (label = page->findChild<QLabel*>("readFailed")) && label->isVisible(); }, 15s);
    return label != nullptr && label->isVisible() ? label->text() : QString("(still waiting)");
  };
  auto sim = plug("OPT-4", {});
  auto* page = open(*sim);
  ASSERT_TRUE(page->model().loaded());
  EXPECT_EQ(notice(page), "Can't get device info.");
  EXPECT_EQ(page->findChild<QProgressBar*>(), nullptr);
  EXPECT_EQ(page->content(), nullptr);
  EXPECT_TRUE(sent(*sim, 0x03).empty());

  auto locked = plug("OPT-4L", options(), {0x03, 0x04, 0x1E});
  const auto password = StringContent::create(RwBytes::create({4, 'a', 'b', 'c', 'd', 0}));
  ASSERT_EQ(await(locked->device().lockDevice(password)), true);
  EXPECT_EQ(notice(open(*locked)), "Can't get device info.");
  EXPECT_EQ(notice(new RFOptions(locked->device(), root.get())), "Can't get device info.");
  EXPECT_EQ(notice(new DeviceTesting(locked->device(), root.get())), "Can't get device info.");
  EXPECT_TRUE(sent(*locked, 0x03).empty());
  EXPECT_TRUE(sent(*locked, 0x04).empty());
}

// The demo keyboard's model code (0x0123) and running version (0x0841, 1.1.1).
constexpr int kOptionsModelCode = 0x0123;
constexpr int kOptionsVersion = 0x0841;

QByteArray optionsCatalogue(const QString& entries) {
  return (R"({"addr_len":4,"erase_flash":1,"data":[)" + entries + "]}").toUtf8();
}

QString optionsEntry(int modelCode, int version, bool withFile = true) {
  return QString(R"({"model":"Sim","model_code":%1,"version":%2%3})")
      .arg(modelCode)
      .arg(version)
      .arg(withFile ? R"(,"file_path":"fw.bin")" : "");
}

// The bootloader requests (0x0E with 0xFF) the device received.
std::size_t bootloaderEntries(const test::SimDevice& sim) {
  std::size_t count = 0;
  for (const auto& r : sim.fw->requests()) {
    if (r.cmd == 0x0E && r.payload.size() > 2 && r.payload[2] == 0xFF) ++count;
  }
  return count;
}

bool entryShown(QWidget* page, const char* name) {
  auto* button = page->findChild<QPushButton*>(name);
  return button != nullptr && button->isVisible();
}

void clickButton(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }

using options_fw::GateHttpServer;

// No entry unless the catalogue lists a newer version for the device; the page's own time limit
// ends a lookup that the server never answers.
TEST_F(DeviceOptionsPage, NoUpgradeEntryWithoutANewerFirmwareInTheCatalogue) {
  const firmware::HttpLimits saved = firmware::httpLimits();
  firmware::httpLimits() = {500, 500};
  DeviceConfiguration::currentModelCode = kOptionsModelCode;
  struct Case {
    const char* what;
    enum { refused, silent, served } server;
    QString entries;
  } cases[] = {
      {"the catalogue refuses connections", Case::refused, {}},
      {"the catalogue never answers", Case::silent, {}},
      {"no entry for the device", Case::served, optionsEntry(0x0999, kOptionsVersion + 5)},
      {"the running version", Case::served, optionsEntry(kOptionsModelCode, kOptionsVersion)},
      {"an older version", Case::served, optionsEntry(kOptionsModelCode, kOptionsVersion - 1)},
      {"a newer version without a file", Case::served, optionsEntry(kOptionsModelCode, kOptionsVersion + 1, false)},
  };
  auto sim = plug("OPT-FW-1", options());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FirmwareConfigCache::clear();
    options_fw::HoldingHttpServer silent;
    options_fw::HttpTestServer served;
    served.route("/firmware/update/1/config.json", {200, optionsCatalogue(c.entries)});
    served.route("/firmware/beta/1/config.json", {200, optionsCatalogue(c.entries)});
    AppSettings::firmwareServer = c.server == Case::refused ? options_fw::closedPortRoot()
                                  : c.server == Case::silent ? silent.root()
                                                             : served.root();
    auto* page = open(*sim);
    ASSERT_TRUE(page->model().stableVersion() && page->model().nightlyVersion()) << "the lookups never ended";
    if (c.server == Case::silent) EXPECT_EQ(silent.held(), 2) << "both lookups ended while the server held them";
    if (c.server == Case::served) EXPECT_EQ(served.hits("/firmware/update/1/config.json"), 1);
    ASSERT_NE(page->content(), nullptr);
    EXPECT_FALSE(entryShown(page, "upgradeStable"));
    EXPECT_FALSE(entryShown(page, "upgradeNightly"));
    // Not even asked directly does the page send the device away.
    page->upgradeFirmware(1);
    page->upgradeFirmware(2);
    EXPECT_EQ(page->model().upgrade().phase, DeviceOptionsModel::Upgrade::Phase::idle);
    EXPECT_EQ(DeviceConfiguration::pendingFirmwareChannel, 0);
    EXPECT_EQ(bootloaderEntries(*sim), 0u);
    root.reset();
  }
  firmware::httpLimits() = saved;
}

// The entry offers the listed version; its click downloads the image while the device keeps
// running, and only an image in hand sends the device into its bootloader. A failed download
// says so and leaves the device where it was.
TEST_F(DeviceOptionsPage, AnUpgradeEntryDownloadsTheImageBeforeTheBootloader) {
  DeviceConfiguration::currentModelCode = kOptionsModelCode;
  GateHttpServer server;
  const int newer = kOptionsVersion + 1;  // 1.1.2
  server.route("/firmware/update/1/config.json", 200, optionsCatalogue(optionsEntry(kOptionsModelCode, newer)));
  AppSettings::firmwareServer = server.root();
  auto sim = plug("OPT-FW-2", options());
  auto* page = open(*sim);
  ASSERT_TRUE(process_events_until([&] { return entryShown(page, "upgradeStable"); }, 5s));
  auto* stable = control<QPushButton>(page, "upgradeStable");
  EXPECT_EQ(stable->text(), "Upgrade to stable 1.1.2");
  EXPECT_TRUE(stable->property("newBadge").toBool());
  // The new-badge icon is red, in both themes (looked at once the band has laid the button out).
  auto redPixels = [stable] {
    const QImage shot = stable->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() > 160 && c.green() < 90 && c.blue() < 90) ++red;
      }
    }
    return red;
  };
  EXPECT_TRUE(process_events_until([&] { return redPixels() > 40; }, 5s))
      << "a red badge beside the text: " << redPixels() << " red pixels, button " << stable->width() << "x"
      << stable->height();
  EXPECT_FALSE(entryShown(page, "upgradeNightly")) << "the nightly catalogue is not there";
  auto* status = control<QLabel>(page, "upgradeStatus");
  ASSERT_NE(status, nullptr);

  // Failures: the device is not sent away and the entry can be tried again.
  struct Failure {
    const char* what;
    int status;
    QByteArray body;
    QString message;
  } failures[] = {
      {"missing image", 404, "<html>Not Found</html>",
       "Firmware download failed: the server answered 404. The device keeps running its firmware."},
      {"image too small", 200, options_fw::testImage(100),
       "Firmware download failed: Firmware size not correct. The device keeps running its firmware."},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    server.route("/firmware/update/1/fw.bin", f.status, f.body);
    clickButton(stable);
    ASSERT_TRUE(process_events_until([&] { return status->isVisible() && status->text() == f.message; }, 10s))
        << status->text().toStdString();
    EXPECT_TRUE(stable->isEnabled());
    EXPECT_EQ(bootloaderEntries(*sim), 0u);
    EXPECT_EQ(DeviceConfiguration::pendingFirmwareChannel, 0);
    EXPECT_FALSE(firmware::pendingFirmware());
  }

  const QByteArray image = options_fw::testImage(4096);
  server.route("/firmware/update/1/fw.bin", 200, image);
  server.hold("/firmware/update/1/fw.bin");
  clickButton(stable);
  ASSERT_TRUE(process_events_until([&] { return server.holding(); }, 10s)) << "the image was not asked for";
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->text(), "Downloading firmware 1.1.2...");
  EXPECT_FALSE(stable->isEnabled()) << "one upgrade at a time";
  EXPECT_EQ(bootloaderEntries(*sim), 0u) << "the device was sent away before its image was there";
  EXPECT_EQ(DeviceConfiguration::pendingFirmwareChannel, 0);

  server.release();
  ASSERT_TRUE(process_events_until([&] { return bootloaderEntries(*sim) == 1; }, 10s));
  EXPECT_EQ(DeviceConfiguration::pendingFirmwareChannel, 1);
  ASSERT_TRUE(firmware::pendingFirmware());
  EXPECT_EQ(firmware::pendingFirmware()->image, image);
  EXPECT_EQ(firmware::pendingFirmware()->modelCode, kOptionsModelCode);
  EXPECT_EQ(firmware::pendingFirmware()->pid, 1);
  EXPECT_FALSE(firmware::pendingFirmware()->nightly);
  EXPECT_EQ(server.hits("/firmware/update/1/fw.bin"), 3);
}

// The catalogue offers the next version of the device's firmware; the server holds its image
// until released.
void offerAHeldUpgrade(GateHttpServer& server) {
  DeviceConfiguration::currentModelCode = kOptionsModelCode;
  server.route("/firmware/update/1/config.json", 200,
               optionsCatalogue(optionsEntry(kOptionsModelCode, kOptionsVersion + 1)));
  server.route("/firmware/update/1/fw.bin", 200, options_fw::testImage(4096));
  server.hold("/firmware/update/1/fw.bin");
  AppSettings::firmwareServer = server.root();
}

// One wheel turn down over the middle of `widget`.
void turnWheel(QWidget* widget) {
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QWheelEvent turn(at, widget->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                   false);
  QApplication::sendEvent(widget, &turn);
  QCoreApplication::processEvents();
}

// The clicked upgrade entry is disabled while its image downloads: the keyboard focus it had goes
// to no other control of the page. A wheel turn over the Language drop-down then scrolls the page
// and chooses nothing; once the user went to the drop-down, the wheel does choose.
TEST_F(DeviceOptionsPage, ADisabledUpgradeEntryHandsTheFocusToNoDropDown) {
  GateHttpServer server;
  offerAHeldUpgrade(server);
  auto sim = plug("OPT-FOCUS", options());
  auto* page = open(*sim);
  root->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
  ASSERT_TRUE(process_events_until([&] { return entryShown(page, "upgradeStable"); }, 5s));
  auto* stable = control<QPushButton>(page, "upgradeStable");
  auto* language = control<DropDownSingleSelection<int>>(page, "language");
  ASSERT_NE(language, nullptr);
  QTest::mousePress(stable, Qt::LeftButton, {}, stable->rect().center());
  ASSERT_TRUE(stable->hasFocus()) << "the click gives the entry the focus";
  QTest::mouseRelease(stable, Qt::LeftButton, {}, stable->rect().center());
  ASSERT_TRUE(process_events_until([&] { return server.holding(); }, 10s));
  ASSERT_FALSE(stable->isEnabled());
  QWidget* focus = QApplication::focusWidget();
  EXPECT_TRUE(focus == nullptr || focus == page || !page->isAncestorOf(focus))
      << "the focus went to " << focus->objectName().toStdString();

  turnWheel(language);
  EXPECT_EQ(language->current(), std::optional<int>(1));

  // The first record the device receives is the one of the focused drop-down's turn.
  language->setFocus(Qt::TabFocusReason);
  turnWheel(language);
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x03).size() == 1; }, 5s));
  EXPECT_EQ(sent(*sim, 0x03)[0].payload[18], 2) << "a language nobody chose went to the device";
  server.route("/firmware/update/1/fw.bin", 404, "<html>Not Found</html>");
  server.release();
}

// The page made anew for new texts in place of the old one goes on with its work: the download
// under way shows there and ends in the bootloader, the record read stays without a new read, and
// a change made there sends the record once.
TEST_F(DeviceOptionsPage, ThePageMadeAnewForNewTextsCarriesOnTheOldOnesWork) {
  GateHttpServer server;
  offerAHeldUpgrade(server);
  auto sim = plug("OPT-ANEW", options());
  QPointer<DeviceOptions> old = open(*sim);
  ASSERT_TRUE(process_events_until([&] { return entryShown(old, "upgradeStable"); }, 5s));
  clickButton(control<QPushButton>(old, "upgradeStable"));
  ASSERT_TRUE(process_events_until([&] { return server.holding(); }, 10s));
  auto reads = [&] {
    std::size_t count = 0;
    for (const auto& r : sim->fw->requests()) count += r.cmd == 0x03 && r.payload.empty();
    return count;
  };
  const std::size_t readBefore = reads();

  l10n::L10nScope::find(root.get())->setLocate(l10n::Language::es);
  setWorkAside(old, root.get());
  auto* page = new DeviceOptions(sim->device(), root.get());
  delete old;
  page->resize(900, 1400);
  page->show();
  ASSERT_TRUE(process_events_until([&] { return page->content() != nullptr; }, 5s))
      << "the page made anew waits for a read";
  EXPECT_EQ(control<QPushButton>(page, "deviceLock")->text(), "bloqueo del dispositivo");
  auto* stable = control<QPushButton>(page, "upgradeStable");
  ASSERT_NE(stable, nullptr);
  EXPECT_FALSE(stable->isEnabled()) << "one upgrade at a time, also on the page made anew";
  auto* status = control<QLabel>(page, "upgradeStatus");
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->text(), "Downloading firmware 1.1.2...");

  auto* language = control<DropDownSingleSelection<int>>(page, "language");
  ASSERT_NE(language, nullptr);
  language->setFocus(Qt::TabFocusReason);
  turnWheel(language);
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x03).size() == 1; }, 5s));
  EXPECT_EQ(sent(*sim, 0x03)[0].payload, [] {
    hidsim::Bytes record = options();
    record[18] = 2;
    return record;
  }());

  server.release();
  ASSERT_TRUE(process_events_until([&] { return bootloaderEntries(*sim) == 1; }, 10s));
  EXPECT_EQ(DeviceConfiguration::pendingFirmwareChannel, 1);
  EXPECT_EQ(status->text(), firmware::kEnteringText);
  EXPECT_EQ(reads(), readBefore) << "the device was read again";
}

TEST_F(DeviceOptionsPage, ClearCalibrationZeroesEveryKeyInOrderOnlyInDeveloperMode) {
  auto sim = plug("OPT-6", options());
  std::vector<hidsim::Bytes> keys(3, hidsim::Bytes(104, 0));
  for (auto& k : keys) k[6] = 0x34, k[7] = 0x82;  // polarity bit and a calibration
  sim->fw->set_list(0x1C, keys);
  EXPECT_EQ(control<QPushButton>(open(*sim), "clearCalibration"), nullptr) << "absent outside developer mode";
  AppSettings::devMode = true;
  auto page = open(*sim);
  auto* clear = control<QPushButton>(page, "clearCalibration");
  ASSERT_NE(clear, nullptr);
  clear->click();
  auto* busy = page->findChild<QDialog*>("clearCalibrationProgress");
  ASSERT_NE(busy, nullptr) << "open while the records are sent";
  busy->reject();  // as a click outside or Escape does
  EXPECT_TRUE(busy->isVisible()) << "it stays while the records are sent";
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x1C).size() == 3; }, 10s));
  EXPECT_TRUE(process_events_until([&] { return page->findChild<QDialog*>("clearCalibrationProgress") == nullptr; }, 10s));
  const auto writes = sent(*sim, 0x1C);
  for (std::uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].index, i);
    EXPECT_EQ(writes[i].payload[6], 0);
    EXPECT_EQ(writes[i].payload[7], 0);
  }
  EXPECT_EQ(asked, QStringList{"Clear all analog key calibration"});
}

TEST_F(DeviceOptionsPage, LockSendsTheRequestAndTheDeviceLocksUntilUnlocked) {
  auto sim = plug("OPT-7", options());
  auto page = open(*sim);
  DeviceOptions::lockDialog = [](QWidget*) { return DeviceLockResult{DeviceLockAction::submit, QString("abcd")}; };
  page->openDeviceLock();
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x05).size() == 1; }, 5s));
  EXPECT_EQ(sent(*sim, 0x05)[0].status, 4);
  EXPECT_EQ(sent(*sim, 0x05)[0].payload, (hidsim::Bytes{'a', 'b', 'c', 'd', 0}));
  const auto locked = await(sim->device().getDeviceInfo());
  ASSERT_TRUE(locked.has_value());
  EXPECT_EQ(locked->apiList(), QByteArray("\x06", 1)) << "a locked device offers only its unlock";
  EXPECT_FALSE(await(sim->device().getOptionalBytes()).has_value());

  const auto wrong = StringContent::create(RwBytes::create({4, 'a', 'b', 'c', 'e', 0}));
  EXPECT_EQ(await(sim->device().unlockDevice(wrong)), std::optional<bool>(false));
  const auto right = StringContent::create(RwBytes::create({4, 'a', 'b', 'c', 'd', 0}));
  EXPECT_EQ(await(sim->device().unlockDevice(right)), std::optional<bool>(true));
  EXPECT_TRUE(await(sim->device().getOptionalBytes()).has_value());

  DeviceOptions::lockDialog = [](QWidget*) { return DeviceLockResult{DeviceLockAction::remove, std::nullopt}; };
  page->openDeviceLock();
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x05).size() == 2; }, 5s));
  EXPECT_EQ(sent(*sim, 0x05)[1].payload, (hidsim::Bytes{1, 0, 0, 0, 0}));
  EXPECT_TRUE(messages.isEmpty());
  DeviceOptions::lockDialog = showDeviceLockDialog;
}

// Typed into the shown dialog: the dialog stops where the library does (31 characters and the
// closing zero fill its 32-byte text area), so a password it offers to submit reaches the device.
TEST_F(DeviceOptionsPage, TheLockDialogOffersOnlyWhatTheLibrarySends) {
  auto sim = plug("OPT-7B", options());
  auto page = open(*sim);
  auto* lock = control<QPushButton>(page, "deviceLock");
  ASSERT_NE(lock, nullptr);
  struct Seen {
    QString line32, line31;
    bool submit32 = true, submit31 = false;
  } seen;
  const auto typing = quvo::app::test::answerNext([&seen](QWidget* shown) {
    auto* dialog = qobject_cast<DeviceLockDialog*>(shown);
    if (dialog == nullptr) return false;
    const QString longest(31, 'k');
    QTest::keyClicks(dialog->passwordField(), longest + "k");
    QTest::keyClicks(dialog->confirmField(), longest + "k");
    seen.line32 = dialog->passwordLine()->text();
    seen.submit32 = dialog->submitButton()->isEnabled();
    QTest::keyClick(dialog->passwordField(), Qt::Key_Backspace);
    QTest::keyClick(dialog->confirmField(), Qt::Key_Backspace);
    seen.line31 = dialog->passwordLine()->text();
    seen.submit31 = dialog->submitButton()->isEnabled();
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    return true;
  });
  QTest::mouseClick(lock, Qt::LeftButton);
  EXPECT_EQ(seen.line32, "Invalid password");
  EXPECT_FALSE(seen.submit32) << "32 characters are more than the library sends";
  EXPECT_EQ(seen.line31, "4-32 ASCII characters");
  EXPECT_TRUE(seen.submit31);
  ASSERT_TRUE(process_events_until([&] { return sent(*sim, 0x05).size() == 1; }, 5s));
  hidsim::Bytes expected(31, 'k');
  expected.push_back(0);
  EXPECT_EQ(sent(*sim, 0x05)[0].payload, expected);
  EXPECT_TRUE(messages.isEmpty()) << "the device took it";
  const auto locked = await(sim->device().getDeviceInfo());
  ASSERT_TRUE(locked.has_value());
  EXPECT_EQ(locked->apiList(), QByteArray("\x06", 1));
}

// Refused by the library (32 characters and the closing zero pass its 32-byte text limit) or not
// answered: the user is told, since the device stays unprotected.
TEST_F(DeviceOptionsPage, AFailedLockTellsTheUser) {
  auto sim = plug("OPT-8", options());
  auto page = open(*sim);
  DeviceOptions::lockDialog = [](QWidget*) { return DeviceLockResult{DeviceLockAction::submit, QString(32, 'p')}; };
  page->openDeviceLock();
  ASSERT_TRUE(process_events_until([&] { return !messages.isEmpty(); }, 5s));
  EXPECT_EQ(messages, QStringList{"Device lock failed"});
  EXPECT_TRUE(sent(*sim, 0x05).empty());

  messages.clear();
  sim->fw->set_fault(0x05, 0, hidsim::FirmwareModel::Fault::silence(-1));
  DeviceOptions::lockDialog = [](QWidget*) { return DeviceLockResult{DeviceLockAction::submit, QString("abcd")}; };
  page->openDeviceLock();
  ASSERT_TRUE(process_events_until([&] { return !messages.isEmpty(); }, 15s));
  EXPECT_EQ(messages, QStringList{"Device lock failed"});
  DeviceOptions::lockDialog = showDeviceLockDialog;
}

// Six wrong unlocks reset the device, password included; a restart locks it again while a
// password is stored.
TEST_F(DeviceOptionsPage, TheSimulatedLockSurvivesARestartAndFallsToSixWrongTries) {
  auto sim = plug("OPT-9", options());
  auto content = [](std::initializer_list<int> bytes) { return StringContent::create(RwBytes::create(bytes)); };
  // A restart brings the device back under a new id.
  auto restarted = [](u128 gone) {
    if (!process_events_until([&] { return !test::connectedDevices().count(gone); }, 5s)) return QuvoDevice(0);
    const std::set<u128> before = test::connectedDevices();
    return QuvoDevice(test::awaitNewDevice(before));
  };
  auto apis = [](const QuvoDevice& device) {
    const auto info = await(device.getDeviceInfo());
    return info ? info->apiList().value_or(QByteArray()) : QByteArray();
  };
  QuvoDevice device = sim->device();
  ASSERT_EQ(await(device.lockDevice(content({4, 'q', 'w', 'e', 'r', 0}))), true);
  ASSERT_EQ(await(device.unlockDevice(content({4, 'q', 'w', 'e', 'r', 0}))), true);
  ASSERT_EQ(await(device.reboot()), true);
  device = restarted(device.uuid());
  EXPECT_EQ(apis(device), QByteArray("\x06", 1)) << "locked again after the restart";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(await(device.unlockDevice(content({4, 'x', 'x', 'x', 'x', 0}))), false);
  device = restarted(device.uuid());
  EXPECT_EQ(apis(device), QByteArray("\x03\x1c", 2)) << "back to its profile, without a password";
}

}  // namespace
