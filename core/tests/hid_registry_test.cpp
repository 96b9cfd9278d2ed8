// The HID device registry against the simulated device: grouping, opening, reader threads,
// arrivals and departures, subscriptions, report delivery and the filter list.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "api/hid/device_id.h"
#include "api/hid/hid_functions.h"
#include "api/hid/registry.h"
#include "bounded_wait.h"
#include "hid_registry_env.h"

namespace {

using namespace std::chrono_literals;
using quvo::DeviceId;
using quvo::test::ConnectionLog;
using quvo::test::kWait;
using quvo::test::LogLines;
using quvo::test::RegistryTest;
namespace hid = quvo::hid;
namespace hidsim = quvo::hidsim;
namespace descriptors = quvo::hidsim::descriptors;

// A one-way gate for holding a listener inside its callback. The flag goes from false to true and
// is never reset, so one open() frees the current waiters and lets later wait() calls straight
// through.
class Latch {
 public:
  void open() {
    {
      // The flag changes under the mutex so that a waiter between testing it and going to sleep
      // cannot miss the notification. The notification comes after the unlock, so a woken thread
      // does not run straight into a held mutex.
      std::lock_guard<std::mutex> held(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // A latch the test never opens (it failed before) lets go after a while, so that it holds no
  // thread of the library for ever.
  void wait() {
    std::unique_lock<std::mutex> held(m_);
    // The predicate absorbs spurious wake-ups and an open() that came first. The result is
    // dropped: a caller cannot tell a timeout from an opened latch.
    cv_.wait_for(held, quvo::test::kAwaitLimit, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  // Guarded by m_.
  bool open_ = false;
};

TEST(DeviceId, FormsAndVersionBits) {
  // The id is 128 bits wide, built from a high and a low 64-bit half because C++ has no 128-bit
  // literal.
  const DeviceId id = (DeviceId{0x0123456789ABCDEFull} << 64) | 0x0FEDCBA987654321ull;
  // The hex form is upper case and drops leading zeros: the top digit of this id is 0, so 31
  // digits remain. The text form below keeps that zero, in lower case.
  EXPECT_EQ(quvo::device_id_hex(id), "123456789ABCDEF0FEDCBA987654321");
  EXPECT_EQ(quvo::device_id_text(id), "01234567-89ab-cdef-0fed-cba987654321");
  EXPECT_EQ(quvo::device_id_hex(0), "0");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string text = quvo::device_id_text(quvo::new_device_id());
    // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen, so it is the first digit of the
    // third group. Index 19 is the first digit of the fourth group, where the leading bits 10
    // leave 8, 9, a or b.
    EXPECT_EQ(text[14], '4') << text;                          // version 4
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;  // variant 10
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(ReportIds, Format) {
  EXPECT_EQ(hid::format_report_ids({}), "[]");
  // Ids print in hex, padded with a space to two places, so 0x02 becomes " 2" and 0x0A becomes "
  // A". The order given is kept, not sorted.
  EXPECT_EQ(hid::format_report_ids({0x02, 0x21}), "[ 2, 21]");
  EXPECT_EQ(hid::format_report_ids({0x22, 0x0A, 0x00}), "[22,  A,  0]");
}

TEST_F(RegistryTest, StartsOnceAndPollsWithTheDefaultFilter) {
  // Counting from 0 takes in the whole log rather than this test's part of it, so a second
  // successful start at any earlier point would show up here.
  EXPECT_EQ(LogLines::instance().count_since(0, "hid_api init success"), 1u);
  auto filters = hid::vid_pid_filters();
  ASSERT_TRUE(filters);
  // 32905 is 0x8089, the vendor id that the simulated devices carry unless a test changes it. A
  // product of nullopt matches every product of that vendor.
  EXPECT_EQ(filters.value(), (std::vector<hid::VidPidFilter>{{32905, std::nullopt}}));
  EXPECT_TRUE(hid::is_supported());
}

// A start that fails logs the step's failure as its debug text, and the registry already running goes on.
TEST_F(RegistryTest, AFailedStartLogsItsFailureText) {
  hidsim::fail_next_inits();
  hid::init_app();
  EXPECT_EQ(logged("hid_api init failed: HidError { details: \"Failed to create HidApi\" }"), 1u);
  EXPECT_EQ(logged("Failed to create HidApi: hid_init: initialisation failed (simulated)"), 1u);
}

TEST_F(RegistryTest, InterfacesWithOneSerialNumberFormOneDevice) {
  // Two kinds of id are in play: hidsim::DeviceId is the simulator's handle for plugging and
  // unplugging, while quvo::DeviceId is the uuid the registry gives out on arrival.
  hidsim::DeviceId sim = 0;
  auto spec = device("GROUP-1", {iface(descriptors::protocol_21()), iface(descriptors::boot_keyboard()),
                                 iface(descriptors::bootloader_02())});
  const DeviceId uuid = plug(spec, &sim);
  const auto paths = hidsim::interface_paths(sim);

  // Both qualifying interfaces get their reader; the keyboard interface is opened, read and
  // closed again at every pass and never kept.
  // Each reader blocks in its read once its thread runs (on a loaded machine, some time after the open).
  ASSERT_TRUE(hidsim::wait_until([&] {
    return hidsim::stats(paths[0]).blocked_readers == 1 && hidsim::stats(paths[2]).blocked_readers == 1;
  }, kWait));
  // The open count keeps growing only for an interface that is tried afresh, so reaching six
  // proves that several passes have run before the counts of the kept interfaces are checked.
  ASSERT_TRUE(hidsim::wait_until([&] { return hidsim::stats(paths[1]).opens >= 6; }, kWait));
  // A pass may have the interface open at this very moment, so a single look could fail; the test
  // waits to catch it closed.
  EXPECT_TRUE(hidsim::wait_until([&] { return hidsim::stats(paths[1]).open_handles == 0; }, kWait));  // only inside a pass
  for (std::size_t i : {0, 2}) {
    // Two opens and two handles still open mean that nothing was closed and reopened: the later
    // passes left the kept interfaces alone.
    EXPECT_EQ(hidsim::stats(paths[i]).opens, 2u);
    EXPECT_EQ(hidsim::stats(paths[i]).open_handles, 2u);
    EXPECT_TRUE(hidsim::wait_until([&] { return hidsim::stats(paths[i]).blocked_readers == 1; }, kWait)) << i;
  }

  EXPECT_EQ(connections_->count({uuid, true}), 1u);
  EXPECT_EQ(hid::get_device_list().value(), std::vector<DeviceId>{uuid});
  // The first qualifying interface creates the device and the second joins it, which gives one
  // line of each kind and a single arrival for listeners.
  EXPECT_EQ(logged("New device added"), 1u);
  EXPECT_EQ(logged("Sub device updated"), 1u);
  const std::string quoted0 = "\"" + paths[0] + "\"";
  const std::string quoted2 = "\"" + paths[2] + "\"";
  EXPECT_EQ(logged(quoted0 + " [21] Set blocking mode to true"), 1u);
  // The bracketed list pads with a space, while the "Adding report id" lines below pad with a
  // zero, hence "[ 2]" here and "02" there.
  EXPECT_EQ(logged(quoted2 + " [ 2] Set blocking mode to true"), 1u);
  EXPECT_EQ(logged("Adding report id: 21"), 1u);
  EXPECT_EQ(logged("Adding report id: 02"), 1u);
  EXPECT_EQ(logged("Reading thread running for device " + quvo::device_id_hex(uuid) + " " + quoted0), 1u);
}

TEST_F(RegistryTest, InterfacesWithoutSerialNumber) {
  // No serial number at all: skipped at every pass, never opened.
  hidsim::DeviceId none = 0;
  auto spec = device(std::nullopt, {iface(descriptors::protocol_21())});
  // The last argument is false because this device never arrives, so there is no arrival to wait
  // for and no uuid to use.
  plug(spec, &none, false);
  const std::string none_path = hidsim::interface_path(none, 0);
  // The mark is taken after plugging in, so the three lines awaited next all come from attempts
  // made with the device present.
  const std::size_t mark = LogLines::instance().mark();
  ASSERT_TRUE(hidsim::wait_until([&] { return LogLines::instance().count_since(mark, "Device without serial number") >= 3; }, kWait));
  EXPECT_EQ(hidsim::stats(none_path).opens, 0u);

  // Empty serial numbers: two devices stay two devices.
  const DeviceId a = plug(device("", {iface(descriptors::protocol_21())}));
  const DeviceId b = plug(device("", {iface(descriptors::protocol_21())}));
  EXPECT_NE(a, b);
  auto ids = hid::get_device_list().value();
  // Two, although three devices are plugged in: the one without a serial number stays out of the
  // list.
  EXPECT_EQ(ids.size(), 2u);
}

// Interfaces with an empty serial number are grouped by the USB device their hidraw node hangs off.
TEST_F(RegistryTest, EmptySerialNumbersGroupByUsbDevice) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time apart; remove_all clears what an
  // earlier run under the same id may have left.
  const fs::path root = fs::temp_directory_path() / ("quvo-sysfs-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // Builds the directory of a USB device with one interface below it. Both devices get the same
  // busnum and devnum, so only their directories tell them apart.
  auto usb_device = [&](const std::string& name) {
    fs::path dir = root / "devices" / "usb1" / name;
    fs::create_directories(dir / (name + ":1.0"));
    // The unnamed stream is closed at the end of the statement, so the number is on disk before
    // the registry can look for it.
    std::ofstream(dir / "busnum") << "1\n";
    std::ofstream(dir / "devnum") << "2\n";
    return dir;
  };
  // Makes a hidraw entry whose "device" link leads to a HID directory two levels below the USB
  // device. For 901 on 1-1 that is 1-1/1-1:1.0/0003:8089:0001.0001, so going up from the link's
  // target finds the USB device.
  auto node = [&](int number, const fs::path& usb) {
    fs::path hid_dir = usb / (usb.filename().string() + ":1.0") / ("0003:8089:0001.000" + std::to_string(number % 10));
    fs::create_directories(hid_dir);
    fs::path link_dir = root / "class" / "hidraw" / ("hidraw" + std::to_string(number));
    fs::create_directories(link_dir);
    fs::create_directory_symlink(hid_dir, link_dir / "device");
  };
  const fs::path first = usb_device("1-1");
  const fs::path second = usb_device("1-2");
  node(900, first);
  node(901, first);
  node(902, second);
  // This must come before the first plug, because the registry groups an interface when a pass
  // first finds it.
  hid::set_sysfs_root_for_tests(root.string());

  // The paths are given explicitly so that the node names match the hidraw entries built above.
  const DeviceId one = plug(device("", {iface(descriptors::protocol_21(), "/dev/hidraw900"),
                                        iface(descriptors::protocol_22(), "/dev/hidraw901")}));
  const DeviceId two = plug(device("", {iface(descriptors::protocol_21(), "/dev/hidraw902")}));
  ASSERT_TRUE(hidsim::wait_until([&] { return hidsim::stats("/dev/hidraw901").blocked_readers == 1; }, kWait));
  EXPECT_NE(one, two);
  EXPECT_EQ(hid::get_device_list().value().size(), 2u);
  // One update: hidraw901 joined the device of hidraw900, while hidraw902 became a device of its
  // own.
  EXPECT_EQ(logged("Sub device updated"), 1u);

  // The registry is pointed away from the tree before the tree is deleted, since its passes go on
  // running.
  hid::set_sysfs_root_for_tests("");
  fs::remove_all(root);
}

TEST_F(RegistryTest, UnplugDuringReadsIsOneDeparture) {
  hidsim::DeviceId sim = 0;
  const DeviceId uuid = plug(device("UNPLUG-1", {iface(descriptors::protocol_21()), iface(descriptors::protocol_21())}), &sim);
  const auto paths = hidsim::interface_paths(sim);
  // Both readers must be inside a read before the unplug, or one could fail elsewhere and the two
  // would not compete to remove the device.
  ASSERT_TRUE(hidsim::wait_until([&] {
    return hidsim::stats(paths[0]).blocked_readers == 1 && hidsim::stats(paths[1]).blocked_readers == 1;
  }, kWait));

  hidsim::unplug(sim);  // both readers wake up and fail at once
  ASSERT_TRUE(connections_->wait_for({uuid, false}));
  // The departure is announced while a reader may still be finishing. Once all handles are closed,
  // the counts below can be checked.
  ASSERT_TRUE(hidsim::wait_until([&] {
    return hidsim::stats(paths[0]).open_handles == 0 && hidsim::stats(paths[1]).open_handles == 0;
  }, kWait));
  EXPECT_EQ(connections_->count({uuid, false}), 1u);
  // Both readers ask for the removal. The first removes the device and announces it; the second
  // finds nothing and stays silent, which is why listeners hear of one departure.
  EXPECT_EQ(logged("Reading thread exit [21], remove device"), 2u);
  EXPECT_EQ(logged("Device removed"), 1u);
  EXPECT_EQ(logged("Device not found"), 1u);  // the second reader found it gone
  for (const auto& line : log_since()) EXPECT_EQ(line.find("Failed to remove device"), std::string::npos) << line;
  EXPECT_FALSE(hid::hid_device_available(uuid));

  // Back again: a new device with a new uuid.
  const std::size_t seen = connections_->events().size();
  hidsim::replug(sim);
  const DeviceId again = connections_->wait_arrival(seen);
  ASSERT_NE(again, DeviceId{0});
  EXPECT_NE(again, uuid);
}

TEST_F(RegistryTest, ReaderOfANonProtocolInputKeepsTheDevice) {
  hidsim::DeviceId sim = 0;
  // Second interface: output report 0x21 only, its input report is 0x05.
  auto odd = descriptors::vendor({{0x21, 0, 63, 0}, {0x05, 8, 0, 0}});
  const DeviceId uuid = plug(device("ODD-1", {iface(descriptors::protocol_21()), iface(odd)}), &sim);
  const std::string odd_path = hidsim::interface_path(sim, 1);
  ASSERT_TRUE(hidsim::wait_until([&] { return hidsim::stats(odd_path).blocked_readers == 1; }, kWait));

  hidsim::Faults faults;
  faults.read_fails = true;
  hidsim::set_faults(odd_path, faults);
  // The fault stays on until the reader has logged its exit; cleared sooner, it might never be met
  // by a read.
  ASSERT_TRUE(LogLines::instance().wait_for(log_mark_, "Reading thread exit [ 5], keep others listening"));
  hidsim::clear_faults(odd_path);
  // Sampled after the reader's exit, so that any reopening from here on changes the count.
  const std::size_t opens = hidsim::stats(odd_path).opens;
  std::this_thread::sleep_for(100ms);  // ten passes
  EXPECT_EQ(hidsim::stats(odd_path).opens, opens);  // not reopened while the device stays
  EXPECT_TRUE(hid::hid_device_available(uuid));
  EXPECT_EQ(connections_->count({uuid, false}), 0u);
}

TEST_F(RegistryTest, FilterList) {
  hidsim::DeviceSpec other = device("FILTER-1", {iface(descriptors::protocol_21())});
  other.vendor_id = 0x1234;
  other.product_id = 0x0042;
  hidsim::DeviceId sim = 0;
  plug(other, &sim, false);
  // An absence cannot be waited for, so the test gives the registry time for several passes and
  // then looks.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(hid::get_device_list().value().empty()) << "the default filter lets only vendor 32905 through";

  // The simulated device is 0x1234:0x0042, printed in decimal as 4660 and 66. A zero matches
  // anything, for vendor and product alike. The fourth case finds nothing: product 67 is not 66,
  // and vendor 32905 is not 4660.
  struct Case {
    std::vector<hid::VidPidFilter> filters;
    bool found;
    const char* printed;
  } cases[] = {
      {{{0x1234, std::nullopt}}, true, "request_device vpid: [(4660, none)]\n"},
      {{{0x1234, 0}}, true, "request_device vpid: [(4660, 0)]\n"},
      {{{0x1234, 0x42}}, true, "request_device vpid: [(4660, 66)]\n"},
      {{{0x1234, 0x43}, {32905, std::nullopt}}, false, "request_device vpid: [(4660, 67), (32905, none)]\n"},
      {{{0, std::nullopt}}, true, "request_device vpid: [(0, none)]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    // Taken before the request, because the arrival may be announced before request_device
    // returns.
    const std::size_t seen = connections_->events().size();
    testing::internal::CaptureStdout();
    auto answer = hid::request_device(c.filters);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    ASSERT_TRUE(answer);
    // The answer is empty even when the filter matches; the device is reported through the
    // connection listeners instead.
    EXPECT_TRUE(answer.value().empty());
    if (c.found) {
      const DeviceId uuid = connections_->wait_arrival(seen);
      ASSERT_NE(uuid, DeviceId{0});
      // A filter change removes nothing.
      hid::set_vid_pid_filters({{0x9999, std::nullopt}});
      std::this_thread::sleep_for(30ms);
      EXPECT_TRUE(hid::hid_device_available(uuid));
      hidsim::unplug(sim);
      ASSERT_TRUE(connections_->wait_for({uuid, false}));
      hidsim::replug(sim);
    } else {
      std::this_thread::sleep_for(50ms);
      EXPECT_TRUE(hid::get_device_list().value().empty());
    }
  }
}

// A node that the user may not open: the device is listed as refused, never registered, never
// written; it arrives once access is granted, and leaves the list when it is unplugged.
TEST_F(RegistryTest, RefusedOpenIsListedAndNeverRegistered) {
  auto keyboard = device("REFUSED-1", {iface(descriptors::protocol_21()), iface(descriptors::boot_keyboard())});
  keyboard.open_refused = true;
  auto unnamed = device("REFUSED-2", {iface(descriptors::protocol_21())});
  unnamed.product_id = 0x0010;
  unnamed.product = std::nullopt;
  unnamed.open_refused = true;
  hidsim::DeviceId sim = 0, other = 0;
  const std::size_t seen = connections_->events().size();
  plug(keyboard, &sim, false);
  plug(unnamed, &other, false);
  const auto paths = hidsim::interface_paths(sim);
  const std::string other_path = hidsim::interface_path(other, 0);

  // Interfaces of one device share one entry. The boot keyboard's path is listed too, although
  // that interface would not be kept if it could be opened.
  const std::vector<hid::RefusedDevice> both = {
      {0x8089, 0x0001, std::string("Quvo Simulated Keyboard"), paths},
      {0x8089, 0x0010, std::nullopt, {other_path}},
  };
  ASSERT_TRUE(hidsim::wait_until([&] { return hid::refused_devices() == both; }, kWait));
  const std::size_t mark = LogLines::instance().mark();
  ASSERT_TRUE(hidsim::wait_until([&] {
    // Three interfaces are refused, so nine lines take repeated attempts. That gives the single
    // "Access to" line checked below a chance to be repeated.
    return LogLines::instance().count_since(mark, "Failed to add device: Failed to open device (write handle)") >= 9;
  }, kWait));
  EXPECT_EQ(connections_->events().size(), seen);
  EXPECT_TRUE(hid::get_device_list().value().empty());
  for (const std::string& path : paths) {
    // A refused attempt does not count as an open in the simulator's statistics.
    EXPECT_EQ(hidsim::stats(path).opens, 0u) << path;
    EXPECT_TRUE(hidsim::written(path).empty()) << path;
  }
  // One line per refused device, with the HID library's own text, however many passes run.
  const std::string quoted = "\"" + paths[0] + "\"";
  EXPECT_EQ(logged("Access to " + quoted + " refused: hid_open_path: cannot open " + paths[0] + ": Permission denied"), 1u);

  hidsim::set_open_refused(sim, false);
  const DeviceId uuid = connections_->wait_arrival(seen);
  ASSERT_NE(uuid, DeviceId{0});
  // Granting access to the first device clears its entry alone; the second stays until it is
  // unplugged.
  EXPECT_TRUE(hidsim::wait_until([&] { return hid::refused_devices() == std::vector<hid::RefusedDevice>{both[1]}; }, kWait));
  hidsim::unplug(other);
  EXPECT_TRUE(hidsim::wait_until([&] { return hid::refused_devices().empty(); }, kWait));
}

TEST_F(RegistryTest, RemoveUnknownDeviceTellsNobody) {
  const std::size_t seen = connections_->events().size();
  auto removed = hid::remove_device(12345);
  ASSERT_TRUE(removed);
  // An unknown id is not an error: the call succeeds, and its value says that nothing was removed.
  EXPECT_FALSE(removed.value());
  EXPECT_EQ(logged("Device not found"), 1u);
  EXPECT_EQ(connections_->events().size(), seen);
}

TEST_F(RegistryTest, SubscriptionReplaysBeforeLaterChanges) {
  hidsim::DeviceId sim_a = 0;
  const DeviceId a = plug(device("SUB-A", {iface(descriptors::protocol_21())}), &sim_a);
  const DeviceId b = plug(device("SUB-B", {iface(descriptors::protocol_21())}));

  // The new listener's first replay call waits until the test lets it go; meanwhile device A
  // leaves. Its departure must reach the listener after the replay.
  Latch release;
  std::atomic<bool> first{true};
  ConnectionLog seen_by;
  // Only the first call waits. A departure delivered too early would come as a second call, pass
  // straight through and show up in seen_by while the replay is still held.
  auto slow = hid::make_connection_listener([&](DeviceId id, bool connected) {
    if (first.exchange(false)) release.wait();
    seen_by.listener()->call(id, connected);
  });
  // The replay runs inside the subscribing call, so that call blocks with the listener and needs a
  // thread of its own.
  auto subscribing = std::async(std::launch::async, [&] { return hid::sub_connection_changed(slow); });
  ASSERT_TRUE(hidsim::wait_until([&] { return !first.load(); }, kWait));
  hidsim::unplug(sim_a);
  // The fixture's own listener hears of the departure while the new one is still held: a stuck
  // replay does not delay the others.
  ASSERT_TRUE(connections_->wait_for({a, false}));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(seen_by.events().empty());
  release.open();
  ASSERT_TRUE(quvo::test::ready_within(subscribing, "the subscription"));
  ASSERT_TRUE(seen_by.wait_for({a, false}));
  auto events = seen_by.events();
  ASSERT_EQ(events.size(), 3u);
  // The order in which the replay lists the devices is not fixed, so the first two events are
  // compared as a set; the departure must come third.
  EXPECT_EQ(std::set<ConnectionLog::Event>(events.begin(), events.begin() + 2),
            (std::set<ConnectionLog::Event>{{a, true}, {b, true}}));
  EXPECT_EQ(events[2], (ConnectionLog::Event{a, false}));

  // Unsubscribing tells (b, false) and stops the announcements.
  ASSERT_TRUE(hid::unsub_connection_changed(slow));
  ASSERT_EQ(seen_by.events().size(), 4u);
  EXPECT_EQ(seen_by.events()[3], (ConnectionLog::Event{b, false}));
  const DeviceId c = plug(device("SUB-C", {iface(descriptors::protocol_21())}));
  EXPECT_EQ(seen_by.events().size(), 4u);

  // A listener that was never subscribed hears nothing.
  ConnectionLog stranger;
  ASSERT_TRUE(hid::unsub_connection_changed(stranger.listener()));
  EXPECT_TRUE(stranger.events().empty());

  // A fresh listener object for the same subscriber ends the subscription of the first one.
  ConnectionLog app;
  auto wrapped = [&](DeviceId id, bool connected) { app.listener()->call(id, connected); };
  // 77 identifies the subscriber, which lets the different listener object made for the
  // unsubscription below end this subscription.
  ASSERT_TRUE(hid::sub_connection_changed(hid::make_connection_listener(wrapped, 77)));
  EXPECT_EQ(app.events().size(), 2u);  // b and c
  ASSERT_TRUE(hid::unsub_connection_changed(hid::make_connection_listener(wrapped, 77)));
  EXPECT_EQ(app.count({c, false}), 1u);
  plug(device("SUB-D", {iface(descriptors::protocol_21())}));
  // Two arrivals from the replay and two departures, of b and c, from unsubscribing; SUB-D adds
  // nothing.
  EXPECT_EQ(app.events().size(), 4u);
}

TEST_F(RegistryTest, SubscriptionOfAFailingListenerIsUndone) {
  // A device has to be there first: without one the replay would make no call and the listener
  // could not fail.
  plug(device("FAIL-1", {iface(descriptors::protocol_21())}));
  std::atomic<int> calls{0};
  auto failing = hid::make_connection_listener([&](DeviceId, bool) {
    ++calls;
    throw std::runtime_error("application failed");
  });
  // The exception from the replay reaches the subscriber, and the subscription is withdrawn on the
  // way.
  EXPECT_THROW(hid::sub_connection_changed(failing), std::runtime_error);
  EXPECT_EQ(calls.load(), 1);
  plug(device("FAIL-2", {iface(descriptors::protocol_21())}));
  EXPECT_EQ(calls.load(), 1);  // not subscribed
}

TEST_F(RegistryTest, EveryListenerSeesEveryReportInOrder) {
  hidsim::DeviceId sim = 0;
  const DeviceId uuid = plug(device("REPORTS-1", {iface(descriptors::protocol_21()), iface(descriptors::protocol_22())}), &sim);
  const auto paths = hidsim::interface_paths(sim);

  // Collects copies of the reports, as the span is only a view of the bytes. The listener holds a
  // pointer to this object, so it must be removed from the device before the object goes.
  struct Seen {
    std::mutex m;
    std::vector<std::vector<std::uint8_t>> reports;
    hid::ReportListener listener = hid::make_report_listener([this](DeviceId, std::span<const std::uint8_t> r) {
      std::lock_guard<std::mutex> held(m);
      reports.emplace_back(r.begin(), r.end());
    });
    std::size_t size() {
      std::lock_guard<std::mutex> held(m);
      return reports.size();
    }
  } one, two;
  ASSERT_TRUE(hid::add_report_listener(uuid, one.listener));
  ASSERT_TRUE(hid::add_report_listener(uuid, two.listener));
  ASSERT_TRUE(hid::add_report_listener(uuid, two.listener));  // twice: called twice per report

  constexpr int kReports = 300;
  for (int i = 0; i < kReports; ++i) {
    // The counter is split into low and high byte because 300 does not fit in one: 299 is sent as
    // 0x2B, 0x01.
    ASSERT_TRUE(hidsim::push_input(paths[0], {0x21, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)}));
  }
  std::vector<std::uint8_t> big(1024);
  // Multiplying by 7 runs through all 256 byte values before repeating, so a shifted or shortened
  // report would not compare equal.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  big[0] = 0x22;
  ASSERT_TRUE(hidsim::push_input(paths[1], big));
  // 301 reports for the first listener and 602 for the second, which is registered twice.
  ASSERT_TRUE(hidsim::wait_until([&] { return one.size() == kReports + 1 && two.size() == 2 * (kReports + 1); }, kWait));

  // The big report comes through the other interface's reader and may land anywhere among the
  // small ones, so it is compared and set aside. Order is checked within the first interface.
  auto sequence = [&](Seen& s, int copies) {
    std::lock_guard<std::mutex> held(s.m);
    int next = 0;
    bool saw_big = false;
    for (const auto& r : s.reports) {
      if (r[0] == 0x22) {
        EXPECT_EQ(r, big);
        saw_big = true;
        continue;
      }
      EXPECT_EQ(r.size(), 3u);
      // With two copies, entries 0 and 1 must both carry 0, entries 2 and 3 carry 1, and the last,
      // 599, carries 299.
      EXPECT_EQ(r[1] | (r[2] << 8), next / copies);
      ++next;
    }
    EXPECT_TRUE(saw_big);
    EXPECT_EQ(next, kReports * copies);
  };
  sequence(one, 1);
  sequence(two, 2);

  // One removal leaves one registration; removing what was never added changes nothing.
  ASSERT_TRUE(hid::remove_report_listener(uuid, two.listener));
  ASSERT_TRUE(hid::remove_report_listener(uuid, hid::make_report_listener([](DeviceId, std::span<const std::uint8_t>) {})));
  // 42 is no registered device, and removing a listener from it still succeeds.
  ASSERT_TRUE(hid::remove_report_listener(42, one.listener));
  ASSERT_TRUE(hidsim::push_input(paths[0], {0x21, 0xFF}));
  ASSERT_TRUE(hidsim::wait_until([&] { return one.size() == kReports + 2; }, kWait));
  ASSERT_TRUE(hidsim::wait_until([&] { return two.size() == 2 * (kReports + 1) + 1; }, kWait));
  // The expected count is already reached; the pause gives a wrongly kept second registration time
  // to push it to 604.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(two.size(), 2u * (kReports + 1) + 1);
  hid::remove_report_listener(uuid, one.listener);
  hid::remove_report_listener(uuid, two.listener);
}

TEST_F(RegistryTest, SlowListenerSlowsOnlyItsInterface) {
  hidsim::DeviceId sim = 0;
  const DeviceId uuid = plug(device("SLOW-1", {iface(descriptors::protocol_21()), iface(descriptors::protocol_22())}), &sim);
  const auto paths = hidsim::interface_paths(sim);
  Latch release;
  std::atomic<int> fast{0};
  std::atomic<int> slow{0};
  // The first byte tells which interface a report came from: 0x21 holds up its reader at the
  // latch, anything else passes.
  auto listener = hid::make_report_listener([&](DeviceId, std::span<const std::uint8_t> r) {
    if (r[0] == 0x21) {
      ++slow;
      release.wait();
    } else {
      ++fast;
    }
  });
  ASSERT_TRUE(hid::add_report_listener(uuid, listener));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(hidsim::push_input(paths[0], {0x21, 1}));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(hidsim::push_input(paths[1], {0x22, 2}));
  ASSERT_TRUE(hidsim::wait_until([&] { return fast.load() == 20 && slow.load() == 1; }, kWait));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(slow.load(), 1);
  // Of three reports one is in the listener and two are unread, since the reader calls the
  // listener before it reads again.
  EXPECT_EQ(hidsim::pending_input(paths[0]), 2u);  // the next read waits for the listener
  // The latch stays open, so the two remaining reports pass without waiting.
  release.open();
  ASSERT_TRUE(hidsim::wait_until([&] { return slow.load() == 3; }, kWait));
  hid::remove_report_listener(uuid, listener);
}

TEST(ConnectionCallback, LogsAndHandsTheChangeToAThreadOfItsOwn) {
  quvo::test::registry_connections();
  const std::size_t mark = LogLines::instance().mark();
  // The body runs on another thread and may outlast this test, so what it uses is shared and
  // captured by value.
  auto release = std::make_shared<Latch>();
  auto ran_on = std::make_shared<std::promise<std::pair<DeviceId, bool>>>();
  auto ran_thread = std::make_shared<std::thread::id>();
  hid::set_connection_change_body([=](DeviceId id, bool connected) {
    *ran_thread = std::this_thread::get_id();
    // The thread id is stored before the promise is fulfilled and read after the future is ready,
    // so the plain variable needs no lock.
    ran_on->set_value({id, connected});
    release->wait();
  });
  hid::connection_callback()->call(0xABCDEF, true);  // returns while the body still waits
  EXPECT_EQ(quvo::test::ready_within(ran_on->get_future(), "the change on a thread of its own"),
            (std::pair<DeviceId, bool>{0xABCDEF, true}));
  EXPECT_NE(*ran_thread, std::this_thread::get_id());
  release->open();
  // The log shows the id in its text form, with 0xABCDEF padded to 32 lower-case digits.
  EXPECT_EQ(LogLines::instance().count_since(mark, "CONNECTION_CALLBACK called: 00000000-0000-0000-0000-000000abcdef true"), 1u);
  // The promise takes one value, and a second change through this body would throw, so the body is
  // taken out again.
  hid::set_connection_change_body({});
}

}  // namespace
