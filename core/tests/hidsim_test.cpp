// The simulated device, driven through its hidapi functions (resolved straight from the simulator
// library) and its control header.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "api/hid/hidapi_seam.h"
#include "hidsim_control.h"

namespace sim = quvo::hidsim;
using namespace std::chrono_literals;

namespace {

// The tests call the simulator through a table of their own and change its state through the
// control functions. Unlike handles kept in a fixture member, those opened here are closed by the
// test that opened them.
class HidSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* library = std::getenv("QUVO_HIDAPI_LIBRARY");
    ASSERT_NE(library, nullptr) << "QUVO_HIDAPI_LIBRARY must name the simulator";
    std::string error;
    // Loaded once for the suite; release() lets the table outlive this function.
    api_ = quvo::hid::load_hidapi(library, error).release();
    ASSERT_NE(api_, nullptr) << error;
  }
  void SetUp() override { sim::reset(); }
  void TearDown() override { sim::reset(); }

  // Interfaces are numbered from 0 and share one descriptor. An empty serial gives a device with
  // an empty serial number, which is not the same as one without any.
  static sim::DeviceSpec device(std::uint16_t vid, std::uint16_t pid, std::string serial,
                                std::size_t interfaces = 1) {
    sim::DeviceSpec spec;
    spec.vendor_id = vid;
    spec.product_id = pid;
    spec.serial_number = std::move(serial);
    for (std::size_t i = 0; i < interfaces; ++i) {
      sim::InterfaceSpec iface;
      iface.interface_number = static_cast<int>(i);
      iface.report_descriptor = sim::descriptors::protocol_21();
      spec.interfaces.push_back(iface);
    }
    return spec;
  }

  static std::vector<std::string> enumerate_paths(std::uint16_t vid, std::uint16_t pid) {
    std::vector<std::string> paths;
    hid_device_info* list = api_->hid_enumerate(vid, pid);
    // The paths are copied because the strings go away with the list.
    for (hid_device_info* i = list; i != nullptr; i = i->next) paths.emplace_back(i->path);
    api_->hid_free_enumeration(list);
    return paths;
  }

  hid_device* open(const std::string& path) {
    hid_device* dev = api_->hid_open_path(path.c_str());
    // ASSERT macros work only in functions that return void, so a failure is recorded here and the
    // null handle still goes back to the caller.
    EXPECT_NE(dev, nullptr) << path;
    return dev;
  }

  static const quvo::hid::HidApi* api_;
};

const quvo::hid::HidApi* HidSim::api_ = nullptr;

TEST_F(HidSim, EnumerationFiltersByVendorAndProductWithZeroMatchingAny) {
  const auto a = sim::add_device(device(0x8089, 1, "A", 2));
  const auto b = sim::add_device(device(0x8089, 2, "B"));
  const auto c = sim::add_device(device(0x1234, 1, "C"));
  const auto a0 = sim::interface_path(a, 0), a1 = sim::interface_path(a, 1);
  const auto b0 = sim::interface_path(b, 0), c0 = sim::interface_path(c, 0);

  struct Case {
    std::uint16_t vid, pid;
    std::vector<std::string> expected;
  };
  // Zero is a wildcard for either id: {0, 1} finds product 1 of both vendors. An interface is an
  // entry of its own, so device A appears twice, and entries follow the order in which the devices
  // were added.
  const Case cases[] = {
      {0, 0, {a0, a1, b0, c0}},
      {0x8089, 0, {a0, a1, b0}},
      {0x8089, 2, {b0}},
      {0, 1, {a0, a1, c0}},
      {0x9999, 0, {}},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(enumerate_paths(t.vid, t.pid), t.expected) << std::hex << t.vid << ":" << t.pid;
  }

  hid_device_info* list = api_->hid_enumerate(0x8089, 2);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list->path).rfind("/dev/hidraw-sim/", 0), 0u);
  EXPECT_EQ(list->vendor_id, 0x8089);
  EXPECT_EQ(list->product_id, 2);
  EXPECT_EQ(std::wstring(list->serial_number), L"B");
  // The spec left the manufacturer unset, so this is the simulator's default.
  EXPECT_EQ(std::wstring(list->manufacturer_string), L"Quvo");
  EXPECT_EQ(list->interface_number, 0);
  api_->hid_free_enumeration(list);
}

TEST_F(HidSim, SerialNumbersCanBeMissingPerDeviceOrPerInterface) {
  auto with_one_without = device(0x8089, 1, "S", 2);
  // Interface 0 of the same device keeps its serial number "S".
  with_one_without.interfaces[1].no_serial_number = true;
  const auto d1 = sim::add_device(with_one_without);
  auto none = device(0x8089, 2, "");
  none.serial_number = std::nullopt;
  sim::add_device(none);
  sim::add_device(device(0x8089, 3, ""));

  std::vector<std::optional<std::wstring>> serials;
  hid_device_info* list = api_->hid_enumerate(0x8089, 0);
  for (hid_device_info* i = list; i != nullptr; i = i->next) {
    // A null pointer becomes an empty optional, which keeps it apart from the pointer to L"" of
    // the last device.
    serials.push_back(i->serial_number ? std::optional<std::wstring>(i->serial_number) : std::nullopt);
  }
  api_->hid_free_enumeration(list);
  const std::vector<std::optional<std::wstring>> expected = {L"S", std::nullopt, std::nullopt, L""};
  EXPECT_EQ(serials, expected);

  hid_device* dev = open(sim::interface_path(d1, 1));
  // The buffer starts with other text, so an empty result proves that the call wrote to it. A
  // missing serial number reads as an empty text with return value 0, not as an error.
  wchar_t text[8] = L"x";
  EXPECT_EQ(api_->hid_get_serial_number_string(dev, text, 8), 0);
  EXPECT_EQ(std::wstring(text), L"");
  api_->hid_close(dev);
}

TEST_F(HidSim, EnumerationCanFailOnce) {
  // With a device present, a null list can only come from the injected failure. The second call
  // shows that the failure was used up.
  sim::add_device(device(0x8089, 1, "A"));
  sim::fail_next_enumerations(1);
  EXPECT_EQ(api_->hid_enumerate(0, 0), nullptr);
  EXPECT_EQ(enumerate_paths(0, 0).size(), 1u);
}

TEST_F(HidSim, ReadWaitsForItsTimeLimitAndAnswersZeroWithoutInput) {
  const auto path = sim::interface_path(sim::add_device(device(0x8089, 1, "A")), 0);
  hid_device* dev = open(path);
  unsigned char buf[64];
  const auto start = std::chrono::steady_clock::now();
  // Running out of time is answered with 0; -1 is kept for errors.
  EXPECT_EQ(api_->hid_read_timeout(dev, buf, sizeof buf, 30), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  // In non-blocking mode hid_read returns 0 at once. In blocking mode it would wait without limit
  // here, as there is no input.
  EXPECT_EQ(api_->hid_set_nonblocking(dev, 1), 0);
  EXPECT_EQ(api_->hid_read(dev, buf, sizeof buf), 0);
  api_->hid_close(dev);
}

TEST_F(HidSim, BlockedReadGetsThePushedReportWholeOrCutToTheBuffer) {
  const auto path = sim::interface_path(sim::add_device(device(0x8089, 1, "A")), 0);
  hid_device* dev = open(path);
  sim::Bytes report(1024);
  // Multiples of 7 modulo 256 repeat only after 256 bytes, so shifted or missing bytes would be
  // noticed.
  for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<unsigned char> got(2048);
  // hid_read returns -1 or a count from 0 up, so -2 means that the thread has not stored a result.
  int n = -2;
  // The atomic flag is what the test polls while the thread runs; the plain n is read only after
  // the join.
  std::atomic<bool> returned{false};
  std::thread reader([&] {
    n = api_->hid_read(dev, got.data(), got.size());
    returned = true;
  });
  // The report is pushed once the reader is known to be waiting. Pushed earlier, it could be read
  // from the queue without the wake-up being exercised.
  ASSERT_TRUE(sim::wait_until([&] { return sim::stats(path).blocked_readers == 1; }, 20s));
  ASSERT_TRUE(sim::push_input(path, report));
  ASSERT_TRUE(sim::wait_until([&] { return returned.load(); }, 20s)) << "the blocked read returned";
  reader.join();
  ASSERT_EQ(n, 1024);
  EXPECT_TRUE(std::equal(report.begin(), report.end(), got.begin()));

  ASSERT_TRUE(sim::push_input(path, {0x21, 1, 2, 3, 4}));
  unsigned char small[3];
  // Five bytes are queued and the buffer holds three, so the read returns 3 with {0x21, 1, 2}.
  EXPECT_EQ(api_->hid_read_timeout(dev, small, sizeof small, 0), 3);
  EXPECT_EQ(small[2], 2);
  api_->hid_close(dev);
}

TEST_F(HidSim, UnplugFailsBlockedReadsAndOldHandlesForGood) {
  auto spec = device(0x8089, 1, "SER-1");
  const auto id = sim::add_device(spec);
  const auto path = sim::interface_path(id, 0);
  hid_device* dev = open(path);
  int n = -2;
  unsigned char buf[64];
  std::atomic<bool> returned{false};
  std::thread reader([&] {
    // A time limit of -1 waits for ever, so nothing but the unplug can end this read.
    n = api_->hid_read_timeout(dev, buf, sizeof buf, -1);
    returned = true;
  });
  ASSERT_TRUE(sim::wait_until([&] { return sim::stats(path).blocked_readers == 1; }, 20s));
  sim::unplug(id);
  ASSERT_TRUE(sim::wait_until([&] { return returned.load(); }, 20s)) << "the unplug woke the blocked read";
  reader.join();
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(enumerate_paths(0, 0).empty());
  EXPECT_EQ(api_->hid_open_path(path.c_str()), nullptr);

  // The device returns under the same path, but a handle belongs to the connection it was opened
  // on: the old one keeps failing and a new one has to be opened.
  sim::replug(id);
  EXPECT_EQ(enumerate_paths(0, 0), std::vector<std::string>{path});
  EXPECT_EQ(api_->hid_write(dev, buf, 8), -1) << "a handle from before the unplug stays dead";
  hid_device* again = open(path);
  wchar_t serial[16];
  EXPECT_EQ(api_->hid_get_serial_number_string(again, serial, 16), 0);
  EXPECT_EQ(std::wstring(serial), L"SER-1");
  api_->hid_close(again);
  api_->hid_close(dev);
  // Closing the dead handle counts as well, so none is left open.
  EXPECT_EQ(sim::stats(path).open_handles, 0u);
}

TEST_F(HidSim, ReadFaultWakesBlockedReaders) {
  const auto path = sim::interface_path(sim::add_device(device(0x8089, 1, "A")), 0);
  hid_device* dev = open(path);
  int n = -2;
  unsigned char buf[64];
  std::atomic<bool> returned{false};
  std::thread reader([&] {
    n = api_->hid_read_timeout(dev, buf, sizeof buf, -1);
    returned = true;
  });
  ASSERT_TRUE(sim::wait_until([&] { return sim::stats(path).blocked_readers == 1; }, 20s));
  sim::Faults faults;
  faults.read_fails = true;
  // Setting a fault has to wake readers that are already waiting, not just affect later reads.
  sim::set_faults(path, faults);
  ASSERT_TRUE(sim::wait_until([&] { return returned.load(); }, 20s)) << "the fault woke the blocked read";
  reader.join();
  EXPECT_EQ(n, -1);
  sim::clear_faults(path);
  sim::push_input(path, {0x21, 9});
  // Unlike after an unplug, the same handle works again once the fault is cleared.
  EXPECT_EQ(api_->hid_read_timeout(dev, buf, sizeof buf, 0), 2);
  api_->hid_close(dev);
}

TEST_F(HidSim, WrittenReportsAreRecordedByteForByteAndReachTheHandler) {
  const auto id = sim::add_device(device(0x8089, 1, "A", 2));
  const auto path0 = sim::interface_path(id, 0), path1 = sim::interface_path(id, 1);
  // The handler answers every report on the other interface, as a firmware model would.
  sim::set_write_handler(path0, [&](const sim::WrittenReport& r) {
    sim::Bytes reply = r.data;
    reply[1] ^= 0xFF;
    sim::push_input(path1, reply);
  });
  hid_device* dev0 = open(path0);
  hid_device* dev1 = open(path1);
  const sim::Bytes shorter = {0x21, 0x13, 0, 0, 5};
  sim::Bytes longer(1024, 0xAB);
  longer[0] = 0x22;
  // Zero padding up to the report's size is kept too (the record stores it short).
  sim::Bytes padded(1024, 0);
  padded[0] = 0x22;
  padded[6] = 0x15;
  ASSERT_EQ(api_->hid_write(dev0, shorter.data(), shorter.size()), 5);
  ASSERT_EQ(api_->hid_write(dev0, longer.data(), longer.size()), 1024);
  ASSERT_EQ(api_->hid_write(dev0, padded.data(), padded.size()), 1024);
  ASSERT_EQ(api_->hid_write(dev1, shorter.data(), shorter.size()), 5);

  // The record is kept per path in the order of writing; the write to the second interface must
  // not appear here.
  EXPECT_EQ(sim::written(path0), (std::vector<sim::Bytes>{shorter, longer, padded}));
  // This record covers both interfaces in one sequence, so entry 3 is the write to interface 1,
  // which has no handler.
  const auto all = sim::written_reports();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].data, padded);
  EXPECT_EQ(all[2].path, path0);
  EXPECT_EQ(all[3].path, path1);
  EXPECT_EQ(all[3].device, id);

  unsigned char buf[2048];
  ASSERT_EQ(api_->hid_read_timeout(dev1, buf, sizeof buf, 0), 5);
  // The handler inverted the second byte: 0x13 comes back as 0xEC.
  EXPECT_EQ(buf[1], 0x13 ^ 0xFF);
  EXPECT_EQ(api_->hid_read_timeout(dev1, buf, sizeof buf, 0), 1024);
  api_->hid_close(dev0);
  api_->hid_close(dev1);
}

// A long run keeps its memory flat: past the record bound each record lets its oldest entries go,
// while the counts, the sequence numbers and the handler go on.
TEST_F(HidSim, RecordsKeepTheLatestReportsUpToTheirBound) {
  constexpr std::size_t kBound = 100, kReports = 1'000'000;
  sim::set_record_bound(kBound);
  // The bound is shared by the whole simulator; the destructor restores it even when an ASSERT
  // ends the test early.
  struct Restore {
    ~Restore() { sim::set_record_bound(sim::kKeepEverything); }
  } restore;
  const auto id = sim::add_device(device(0x8089, 1, "A", 2));
  const auto path0 = sim::interface_path(id, 0), path1 = sim::interface_path(id, 1);
  std::size_t handled = 0, last_sequence = 0;
  sim::set_write_handler(path0, [&](const sim::WrittenReport& r) {
    ++handled;
    last_sequence = r.sequence;
  });
  hid_device* dev0 = open(path0);
  hid_device* dev1 = open(path1);
  // Each report carries its number; even ones go to interface 0, odd ones to interface 1.
  const auto numbered = [](std::size_t n) {
    sim::Bytes report(64, 0);
    report[0] = 0x21;
    // The number is stored little-endian in bytes 1 to 4, behind the report id: 999999 is 0x0F423F
    // and is stored as 3F 42 0F 00. number_of() reverses this.
    for (std::size_t b = 0; b < 4; ++b) report[1 + b] = static_cast<std::uint8_t>(n >> (8 * b));
    return report;
  };
  const auto number_of = [](const sim::Bytes& report) {
    std::size_t n = 0;
    for (std::size_t b = 0; b < 4; ++b) n |= std::size_t(report.at(1 + b)) << (8 * b);
    return n;
  };
  for (std::size_t i = 0; i < kReports; ++i) {
    const sim::Bytes report = numbered(i);
    ASSERT_EQ(api_->hid_write(i % 2 ? dev1 : dev0, report.data(), report.size()), 64);
  }
  // 200 feature reports are twice the bound. They go into a record of their own and leave the
  // count of written reports unchanged.
  for (std::size_t i = 0; i < 2 * kBound; ++i) {
    const sim::Bytes report = numbered(i);
    ASSERT_EQ(api_->hid_send_feature_report(dev0, report.data(), report.size()), 64);
  }

  const auto kept0 = sim::written(path0), kept1 = sim::written(path1);
  ASSERT_EQ(kept0.size(), kBound);
  ASSERT_EQ(kept1.size(), kBound);
  // Interface 0 received the even numbers, so its last 100 reports run from 999800 to 999998 in
  // steps of two.
  EXPECT_EQ(number_of(kept0.front()), kReports - 2 * kBound);
  EXPECT_EQ(number_of(kept0.back()), kReports - 2);
  EXPECT_EQ(number_of(kept1.back()), kReports - 1);
  const auto all = sim::written_reports();
  ASSERT_EQ(all.size(), kBound);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The common record has its own bound and keeps 999900 to 999999. Sequence numbers start at 0
    // and continue when old entries go, so here they match the number in the report.
    EXPECT_EQ(all[i].sequence, kReports - kBound + i);
    EXPECT_EQ(number_of(all[i].data), all[i].sequence);
    EXPECT_EQ(all[i].path, all[i].sequence % 2 ? path1 : path0);
  }
  const auto features = sim::feature_reports_sent(path0);
  ASSERT_EQ(features.size(), kBound);
  EXPECT_EQ(number_of(features.back()), 2 * kBound - 1);
  EXPECT_EQ(sim::written_total(), kReports);
  // The wait counts the 500000 reports ever written to this interface, not the 100 still kept; one
  // more than that is not reached.
  EXPECT_TRUE(sim::wait_for_written(path0, kReports / 2, 0ms));
  EXPECT_FALSE(sim::wait_for_written(path0, kReports / 2 + 1, 0ms));
  EXPECT_EQ(handled, kReports / 2);
  // The handler is set on interface 0, so the last report it saw is the last even one, 999998.
  EXPECT_EQ(last_sequence, kReports - 2);

  // Clearing also restarts the counts and the sequence: the next report carries the number 7 but
  // gets sequence 0.
  sim::clear_written();
  EXPECT_EQ(sim::written_total(), 0u);
  EXPECT_FALSE(sim::wait_for_written(path0, 1, 0ms));
  const sim::Bytes report = numbered(7);
  ASSERT_EQ(api_->hid_write(dev1, report.data(), report.size()), 64);
  ASSERT_EQ(sim::written_reports().size(), 1u);
  EXPECT_EQ(sim::written_reports()[0].sequence, 0u);
  api_->hid_close(dev0);
  api_->hid_close(dev1);
}

// What a device keeps goes when the device does.
TEST_F(HidSim, ObjectsKeptWithADeviceGoWhenItIsRemoved) {
  const auto first = sim::add_device(device(0x8089, 1, "A"));
  const auto second = sim::add_device(device(0x8089, 2, "B"));
  // The local shared_ptr ends with the lambda, so afterwards the object lives only as long as the
  // simulator holds it. The weak_ptr observes this without keeping it alive.
  auto kept = [](sim::DeviceId id) {
    auto object = std::make_shared<int>(1);
    sim::keep_with_device(id, object);
    return std::weak_ptr<int>(object);
  };
  const std::weak_ptr<int> a = kept(first), b = kept(second), none = kept(9999);
  EXPECT_TRUE(none.expired()) << "no such device: nothing is kept";
  sim::unplug(first);
  EXPECT_FALSE(a.expired()) << "an unplugged device comes back";
  sim::remove_device(first);
  EXPECT_TRUE(a.expired());
  EXPECT_FALSE(b.expired());
  // A reset removes the remaining device, and its kept object goes too.
  sim::reset();
  EXPECT_TRUE(b.expired());
}

TEST_F(HidSim, WritesFailOrBlockOnDemand) {
  const auto id = sim::add_device(device(0x8089, 1, "A"));
  const auto path = sim::interface_path(id, 0);
  hid_device* dev = open(path);
  const unsigned char report[4] = {0x21, 1, 2, 3};

  sim::Faults faults;
  faults.write_fails = true;
  sim::set_faults(path, faults);
  EXPECT_EQ(api_->hid_write(dev, report, 4), -1);
  // A failed write leaves no entry in the record.
  EXPECT_TRUE(sim::written(path).empty());

  faults = {};
  faults.write_delay = 40ms;
  sim::set_faults(path, faults);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(api_->hid_write(dev, report, 4), 4);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);

  // A write held for ever completes when the fault is cleared...
  faults.write_delay = sim::kBlockForever;
  sim::set_faults(path, faults);
  int n = -2;
  std::thread writer([&] { n = api_->hid_write(dev, report, 4); });
  // The fault is cleared once the writer is known to be held; otherwise the write could start
  // after the clearing and never block.
  ASSERT_TRUE(sim::wait_until([&] { return sim::stats(path).blocked_writers == 1; }, 20s));
  sim::clear_faults(path);
  writer.join();
  EXPECT_EQ(n, 4);
  // These two are the delayed write and the held one; the failed write was not recorded.
  EXPECT_EQ(sim::written(path).size(), 2u);

  // ... and fails when the device goes away.
  sim::set_faults(path, faults);
  std::thread unplugged([&] { n = api_->hid_write(dev, report, 4); });
  ASSERT_TRUE(sim::wait_until([&] { return sim::stats(path).blocked_writers == 1; }, 20s));
  sim::unplug(id);
  unplugged.join();
  EXPECT_EQ(n, -1);
  api_->hid_close(dev);
}

TEST_F(HidSim, OpenAndDescriptorFaultsAndDescriptorCopy) {
  const auto path = sim::interface_path(sim::add_device(device(0x8089, 1, "A")), 0);
  hid_device* dev = open(path);
  const auto descriptor = sim::descriptors::protocol_21();
  unsigned char buf[1024];
  ASSERT_EQ(api_->hid_get_report_descriptor(dev, buf, sizeof buf), static_cast<int>(descriptor.size()));
  EXPECT_TRUE(std::equal(descriptor.begin(), descriptor.end(), buf));
  // A buffer that is too small gets the first bytes of the descriptor, and the return value is the
  // number copied, not an error.
  EXPECT_EQ(api_->hid_get_report_descriptor(dev, buf, 4), 4);

  sim::Faults faults;
  faults.open_fails = true;
  faults.descriptor_fails = true;
  sim::set_faults(path, faults);
  // The open fault stops new handles. The one opened before stays open, which makes it possible to
  // test the descriptor fault on its own.
  EXPECT_EQ(api_->hid_open_path(path.c_str()), nullptr);
  EXPECT_EQ(api_->hid_get_report_descriptor(dev, buf, sizeof buf), -1);
  api_->hid_close(dev);
}

TEST_F(HidSim, ProfileDescribesDevicesForAManualRun) {
  const std::string file = ::testing::TempDir() + "hidsim_profile.json";
  // 32905 is 0x8089. The second device gives no vendor id and is found under the same one below,
  // so that is the default.
  std::ofstream(file) << R"({ "devices": [
      { "vendor_id": 32905, "product_id": 7, "serial_number": "P\u00e9-1", "product": "Pad",
        "interfaces": [ { "interface_number": 1, "descriptor": "bootloader_02" },
                        { "interface_number": 2, "descriptor_hex": "05 0c 09 01 a1 01 c0",
                          "path": "/dev/hidraw-sim/profile" } ] },
      { "product_id": 8, "serial_number": null } ] })";
  const auto ids = sim::load_profile(file);
  ASSERT_EQ(ids.size(), 2u);
  hid_device_info* list = api_->hid_enumerate(0x8089, 7);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(std::wstring(list->serial_number), L"P\u00e9-1");
  EXPECT_EQ(std::wstring(list->product_string), L"Pad");
  EXPECT_EQ(list->interface_number, 1);
  // The path given in the profile is used as it stands instead of a generated one.
  EXPECT_STREQ(list->next->path, "/dev/hidraw-sim/profile");
  api_->hid_free_enumeration(list);

  hid_device* dev = open("/dev/hidraw-sim/profile");
  unsigned char buf[64];
  // The hex text holds seven bytes, and the spaces between them are ignored.
  EXPECT_EQ(api_->hid_get_report_descriptor(dev, buf, sizeof buf), 7);
  api_->hid_close(dev);
  list = api_->hid_enumerate(0x8089, 8);
  ASSERT_NE(list, nullptr);
  // A null in the profile means no serial number, which hidapi shows as a null pointer.
  EXPECT_EQ(list->serial_number, nullptr);
  api_->hid_free_enumeration(list);

  // The faults are an id above the 16-bit limit of 65535, an unknown descriptor name, text that
  // breaks off, and a top level that is not an object.
  for (const char* bad : {R"({ "devices": [ { "vendor_id": 70000 } ] })",
                          R"({ "devices": [ { "interfaces": [ { "descriptor": "nope" } ] } ] })",
                          R"({ "devices": [ )", R"([1, 2])"}) {
    // Opening the stream truncates the file, so nothing of the previous text is left when the next
    // one is loaded.
    std::ofstream(file) << bad;
    EXPECT_THROW(sim::load_profile(file), std::runtime_error) << bad;
  }
  std::remove(file.c_str());
}

}  // namespace
