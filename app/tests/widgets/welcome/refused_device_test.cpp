// A device whose HID nodes refuse this user, in the real window: the device list says it was found
// but cannot be opened, names its nodes and the command that installs the access rule, shows no
// card for it and sends it nothing; once access is granted it arrives like any device.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hidsim_control.h"
#include "shell/root_window.h"
#include "support/demo_app.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/refused_devices_model.h"
#include "widgets/welcome/welcome_page.h"

namespace quvo::app {
namespace {

using namespace std::chrono_literals;
namespace hidsim = quvo::hidsim;

// A keyboard of the vendor list with a protocol interface and a boot keyboard interface, both of
// whose nodes refuse the open; and an unnamed device of the vendor that refuses too.
constexpr const char* kRefusedProfile = R"({ "devices": [
  { "vendor_id": 32905, "product_id": 16, "serial_number": "QREFUSED-1", "product": "Quvo K75 Keyboard",
    "open_refused": true,
    "interfaces": [ { "interface_number": 0, "descriptor": "protocol_21_22" },
                    { "interface_number": 1, "descriptor": "boot_keyboard" } ] },
  { "vendor_id": 32905, "product_id": 4097, "serial_number": "QREFUSED-2", "product": null, "open_refused": true,
    "interfaces": [ { "interface_number": 0, "descriptor": "protocol_21" } ] } ] })";

QStringList shownTexts(QWidget* root, const char* name) {
  QStringList texts;
  for (QLabel* label : root->findChildren<QLabel*>(name)) {
    if (label->isVisible()) texts << label->text();
  }
  return texts;
}

TEST(RefusedDevice, TheListSaysWhyAndHowAndNothingIsSentUntilAccessIsGiven) {
  static QTemporaryDir dir;
  ASSERT_NO_FATAL_FAILURE(testing::startApplication(dir.filePath("settings.ini")));
  QFile profile(dir.filePath("refused.json"));
  ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
  profile.write(kRefusedProfile);
  profile.close();
  const std::vector<hidsim::DeviceId> devices = hidsim::load_profile(profile.fileName().toStdString());
  ASSERT_EQ(devices.size(), 2u);
  const auto keyboardNodes = hidsim::interface_paths(devices[0]);
  const std::string otherNode = hidsim::interface_path(devices[1], 0);

  auto window = std::make_unique<QuvoDriverApp>(makeRootPage);
  window->resize(1200, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

  const QStringList titles = {"Quvo K75 Keyboard was found but cannot be opened",
                              "The device 0x8089:0x1001 was found but cannot be opened"};
  const QStringList hints = {
      QString("This user may not open %1, %2 (VID 0x8089, PID 0x0010). Install the rule that gives access, once, "
              "from the source folder: sudo make install-udev")
          .arg(QString::fromStdString(keyboardNodes[0]), QString::fromStdString(keyboardNodes[1])),
      QString("This user may not open %1 (VID 0x8089, PID 0x1001). Install the rule that gives access, once, "
              "from the source folder: sudo make install-udev")
          .arg(QString::fromStdString(otherNode)),
  };
  ASSERT_TRUE(process_events_until([&] { return shownTexts(window.get(), "refusedTitle") == titles; }, 20s))
      << shownTexts(window.get(), "refusedTitle").join(" | ").toStdString();
  EXPECT_EQ(shownTexts(window.get(), "refusedHint"), hints);

  // Never shown as connected, never written: the list has no card, and no "no devices" line
  // beside the notice either.
  EXPECT_TRUE(window->findChildren<DeviceCard*>().isEmpty());
  EXPECT_TRUE(shownTexts(window.get(), "noDevices").isEmpty());
  for (const std::string& node : keyboardNodes) {
    EXPECT_EQ(hidsim::stats(node).opens, 0u) << node;
    EXPECT_TRUE(hidsim::written(node).empty()) << node;
  }

  // The rule installed: the keyboard gets its card and leaves the notice; the other stays.
  hidsim::set_open_refused(devices[0], false);
  ASSERT_TRUE(process_events_until([&] {
    return window->findChildren<DeviceCard*>().size() == 1 &&
           shownTexts(window.get(), "refusedTitle") == QStringList{titles[1]};
  }, 20s));
  EXPECT_EQ(window->findChildren<DeviceCard*>().front()->device().getProductName(), "Quvo K75 Keyboard");

  // Unplugged, the other device leaves the notice, which then takes no room.
  hidsim::unplug(devices[1]);
  EXPECT_TRUE(process_events_until([&] { return shownTexts(window.get(), "refusedTitle").isEmpty(); }, 20s));
  auto* notice = window->findChild<QWidget*>("RefusedDevicesNotice");
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->isVisible());
}

}  // namespace
}  // namespace quvo::app
