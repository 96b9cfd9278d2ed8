// The device list's register rules without the library: its calls fail, which the register must
// survive. (Connections against simulated devices are in the welcome page tests.)
#include <QApplication>
#include <gtest/gtest.h>

#include "utilitys/devices/device_list.h"

using namespace quvo::app;

namespace {

void ensureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "device_list_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

TEST(DeviceListRules, UuidTextListenersAndDepartures) {
  ensureApplication();
  EXPECT_EQ(DeviceList::formatUuid(0), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(DeviceList::formatUuid(0xABC), "00000000-0000-0000-0000-000000000abc");
  EXPECT_EQ(DeviceList::formatUuid(~u128{0}), "ffffffff-ffff-ffff-ffff-ffffffffffff");

  // Without the library the device handle cannot be made: the change fails, nothing is listed.
  EXPECT_FALSE(DeviceList::onDeviceConnectonChanged(7, true));
  EXPECT_FALSE(DeviceList::devices().value().has_value());

  // Listeners: once per function, the last one removed takes the entry along.
  const QuvoDevice device(7);
  auto listener = DeviceList::makeListener([](const QuvoDevice&, bool) {});
  DeviceList::addDeviceConnectionListener(device, listener);
  DeviceList::addDeviceConnectionListener(device, listener);
  DeviceList::addDeviceConnectionListener(device, DeviceList::makeListener([](const QuvoDevice&, bool) {}));
  EXPECT_EQ(DeviceList::listenerCount(device), 2u);
  DeviceList::removeDeviceConnectionListener(device, listener);
  DeviceList::removeDeviceConnectionListener(device, listener);
  EXPECT_EQ(DeviceList::listenerCount(device), 1u);

  // A failing classification gives the unconnectable fallback, which is never served from the cache.
  const auto info = DeviceList::getCanConnectAndUpgrade(device);
  ASSERT_TRUE(info.isFinished());
  EXPECT_FALSE(info.result().connectable);
  EXPECT_FALSE(info.result().deviceInfo.has_value());
  EXPECT_EQ(DeviceList::deviceConnectionInfos().size(), 1u);

  DeviceList::hasUnsavedChanges().value()->insert(7);
  DeviceList::dispose();
  EXPECT_EQ(DeviceList::listenerCount(device), 0u);
  EXPECT_TRUE(DeviceList::hasUnsavedChanges().value()->empty());
  EXPECT_TRUE(DeviceList::deviceConnectionInfos().empty());
  EXPECT_TRUE(DeviceList::devices().value()->empty());
  EXPECT_FALSE(DeviceList::subscribed());
}

// The upgrade's departure watch may stop from inside its own call (the run ends there): the other
// listeners of that change still hear it, and the watch hears no later one.
TEST(DeviceListRules, ADepartureWatchMayStopFromInsideItsCall) {
  ensureApplication();
  DeviceList::devices().set(std::vector<QuvoDevice>{QuvoDevice(7), QuvoDevice(8)});
  const auto source = DeviceList::firmwareDeviceSource();
  std::function<void()> stop;
  std::vector<u128> left;
  stop = source.onLeft([&](u128 uuid) {
    left.push_back(uuid);
    stop();
  });
  int later = 0;
  auto other = DeviceList::devices().listen([&](const std::optional<std::vector<QuvoDevice>>&) { ++later; }, false);
  EXPECT_NO_THROW(DeviceList::devices().set(std::vector<QuvoDevice>{QuvoDevice(8)}));
  EXPECT_EQ(later, 1) << "the pass went on to the other listener";
  QCoreApplication::processEvents();
  DeviceList::devices().set(std::vector<QuvoDevice>{});
  EXPECT_EQ(left, std::vector<u128>{7});
  other->cancel();
  DeviceList::dispose();
}

}  // namespace
