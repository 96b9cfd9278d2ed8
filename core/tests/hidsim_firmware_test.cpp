// The simulated device's firmware behaviour (save, restart, reset, profile switch, list writes)
// and the "firmware" object of a device profile, driven through the simulator's hidapi functions.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "api/hid/hidapi_seam.h"
#include "firmware_model.h"
#include "hidsim_control.h"

namespace sim = quvo::hidsim;
using namespace std::chrono_literals;

namespace {

// The fixture holds one open handle at a time, and the request helpers talk to whichever device
// was opened last. A test plugs a device first and then builds a FirmwareModel on its id, which
// answers the requests.
class HidSimFirmware : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* library = std::getenv("QUVO_HIDAPI_LIBRARY");
    ASSERT_NE(library, nullptr) << "QUVO_HIDAPI_LIBRARY must name the simulator";
    std::string error;
    // The table is loaded once for the suite, and release() lets it outlive this function.
    api_ = quvo::hid::load_hidapi(library, error).release();
    ASSERT_NE(api_, nullptr) << error;
  }
  void SetUp() override { sim::reset(); }
  void TearDown() override {
    // The handle is closed before the reset takes its device away.
    if (dev_ != nullptr) api_->hid_close(dev_);
    sim::reset();
  }

  // Adds a device with a single protocol interface and opens it, so request() can be used straight
  // away. The returned id is what a model is attached to.
  sim::DeviceId plug(const std::string& serial) {
    sim::DeviceSpec spec;
    spec.serial_number = serial;
    sim::InterfaceSpec iface;
    iface.report_descriptor = sim::descriptors::protocol_21();
    spec.interfaces.push_back(iface);
    const sim::DeviceId id = sim::add_device(spec);
    open(id);
    return id;
  }

  void open(sim::DeviceId id) {
    // Tests call this again after a restart or a profile load, so the previous handle is closed
    // first to avoid leaking it.
    if (dev_ != nullptr) api_->hid_close(dev_);
    path_ = sim::interface_path(id, 0);
    dev_ = api_->hid_open_path(path_.c_str());
    ASSERT_NE(dev_, nullptr);
  }

  // One request; the reply's (status, payload), or nothing within the time.
  std::optional<sim::FirmwareModel::Reply> request(std::uint8_t cmd, std::uint8_t index, const sim::Bytes& payload,
                                                   std::uint8_t status = 0) {
    // The payload is cut into 64-byte reports that are written in order, and one reply is read
    // afterwards. The tests read a record or list item by sending an empty payload and write it by
    // sending its new bytes.
    for (auto report : sim::frame::encode(0x21, 0x13, cmd, index, status, payload, 64)) {
      if (api_->hid_write(dev_, report.data(), report.size()) < 0) return std::nullopt;
    }
    return read_reply();
  }

  std::optional<sim::FirmwareModel::Reply> read_reply() {
    unsigned char buf[64];
    const int n = api_->hid_read_timeout(dev_, buf, sizeof buf, 2000);
    // Eight bytes come before the payload. A timeout (0) and a read error (-1) are also below 8,
    // so they end here as "no reply".
    if (n < 8) return std::nullopt;
    // Bytes 4 and 5 form a little-endian word with the length in the low 10 bits and the status in
    // the upper 6. The word 0x0C07 means length 7 and status 3.
    const std::size_t len = (buf[4] | (buf[5] << 8)) & 0x3FF;
    sim::FirmwareModel::Reply reply;
    reply.status = static_cast<std::uint8_t>((buf[4] | (buf[5] << 8)) >> 10);
    // The length counts from byte 4, so it includes the four bytes before the payload: length 7
    // gives the three payload bytes 8 to 10.
    reply.payload.assign(buf + 8, buf + 4 + len);
    // Kept so that a test can tell a broadcast (0xFF) from the answer to its own command. It keeps
    // its old value when no reply arrives.
    last_cmd_ = buf[6];
    return reply;
  }

  // The device leaves and comes back; the handle is opened again.
  void await_restart(sim::DeviceId id) {
    // The departure has to be seen first. Before the restart the device is still plugged in, so
    // waiting for its return alone would succeed at once and open a handle that the restart then
    // kills.
    ASSERT_TRUE(sim::wait_until([&] { return !sim::is_plugged(id); }, 5s)) << "the device never left";
    ASSERT_TRUE(sim::wait_until([&] { return sim::is_plugged(id); }, 5s)) << "the device never came back";
    open(id);
  }

  static inline quvo::hid::HidApi* api_ = nullptr;
  hid_device* dev_ = nullptr;
  std::string path_;
  std::uint8_t last_cmd_ = 0;
};

// The checksum of a report of any length: the bytes but the checksum field itself, the odd ones
// as high bytes, as the library checks it.
TEST(HidSimFrame, ChecksumLeavesItsOwnFieldOut) {
  // A fixed seed makes the bytes the same in each run, so a failure can be repeated.
  std::uint32_t seed = 7;
  // The sizes include an empty report, reports that end before or inside the checksum field, odd
  // lengths, and lengths around 64 and 1024.
  for (const std::size_t size : {0, 1, 2, 3, 4, 5, 8, 9, 63, 64, 1023, 1024}) {
    sim::Bytes report(size);
    for (auto& b : report) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    std::uint32_t expected = 0;
    for (std::size_t i = 0; i < size; ++i) {
      // Bytes 2 and 3 are skipped; the others count as little-endian 16-bit words. For {1, 2, 9,
      // 9, 3} the sum is 1 + 512 + 3 = 516.
      if (i != 2 && i != 3) expected += (i % 2) ? report[i] * 256u : report[i];
    }
    EXPECT_EQ(sim::frame::checksum(report), expected & 0xFFFF) << size << " bytes";
  }
  // Bytes of 0xFF throughout: the largest sums, over more words than a run of partial sums holds.
  for (const std::size_t size : {1024, 4099}) {
    const sim::Bytes report(size, 0xFF);
    std::uint32_t expected = 0;
    for (std::size_t i = 4; i < size; ++i) expected += (i % 2) ? 0xFF00u : 0xFFu;
    expected += 0xFFFF;  // bytes 0 and 1
    // Carries above 16 bits are dropped. For 1024 bytes there are 511 words of 0xFFFF, whose sum
    // ends in 0xFE01. The size 4099 leaves one low byte without a partner at the end.
    EXPECT_EQ(sim::frame::checksum(report), expected & 0xFFFF) << size << " bytes of 0xFF";
  }
}

// The payload that the save command 0x0D accepts; the same bytes in the other order are refused.
const sim::Bytes kGuard{0xA5, 0x5A};
// The sub-command is followed by its bitwise complement, so 0x01 goes out as A5 5A 01 FE. The cast
// is needed because ~ works on an int and would not fit the byte.
sim::Bytes system_command(std::uint8_t sub) { return {0xA5, 0x5A, sub, static_cast<std::uint8_t>(~sub)}; }

TEST_F(HidSimFirmware, SaveKeepsTheWorkingRecordsThatRestartAndResetBringBack) {
  const sim::DeviceId id = plug("FW-1");
  sim::FirmwareModel fw(id);
  // Records set before emulate_firmware() are the factory state that the reset further down
  // returns to.
  fw.set_record(0x03, 0, {1, 1, 1});
  fw.emulate_firmware();

  // Changed, saved, changed again: a restart returns to the saved record.
  ASSERT_EQ(request(0x03, 0, {2, 2, 2})->status, 0);
  EXPECT_EQ(request(0x0D, 0, {0x5A, 0xA5})->status, sim::FirmwareModel::kGuardRefused) << "wrong guard";
  EXPECT_EQ(request(0x0D, 0, kGuard)->status, 0);
  ASSERT_EQ(request(0x03, 0, {3, 3, 3})->status, 0);
  EXPECT_EQ(request(0x0E, 0, {0xA5, 0x5A, 0x01, 0x00})->status, sim::FirmwareModel::kGuardRefused)
      << "a sub-command without its complement";
  // The refused command must have had no effect, so the device is still there.
  EXPECT_TRUE(sim::is_plugged(id));
  const auto restart = request(0x0E, 0, system_command(0x01));
  ASSERT_TRUE(restart) << "the restart is answered before the device leaves";
  EXPECT_EQ(restart->status, 0);
  await_restart(id);
  // The saved record returns: {1, 1, 1} would mean the save was lost, {3, 3, 3} that the unsaved
  // change survived.
  EXPECT_EQ(request(0x03, 0, {})->payload, (sim::Bytes{2, 2, 2}));

  // A factory reset brings back the records the model started with, also for the next restart.
  EXPECT_EQ(request(0x0E, 0, system_command(0xFE))->status, 0);
  await_restart(id);
  EXPECT_EQ(request(0x03, 0, {})->payload, (sim::Bytes{1, 1, 1}));
  // This second restart shows that the reset replaced the saved records too. Had it changed just
  // the working ones, {2, 2, 2} would come back here.
  EXPECT_EQ(request(0x0E, 0, system_command(0xFF))->status, 0);
  await_restart(id);
  EXPECT_EQ(request(0x03, 0, {})->payload, (sim::Bytes{1, 1, 1}));
}

TEST_F(HidSimFirmware, ListWritesReplaceTheirItemAndProfileSwitchesBroadcast) {
  const sim::DeviceId id = plug("FW-2");
  sim::FirmwareModel fw(id);
  fw.set_list(0x10, {{0, 0}, {1, 1}, {2, 2}});
  sim::Bytes info(42, 0);
  info[5] = 0x30;  // three profiles, the first selected
  fw.set_record(0x02, 0, info);
  fw.set_record(0x01, 0, {'A', 0}, 3);
  fw.emulate_firmware();

  // A list write is answered with the new item. The reads that follow show that it was stored and
  // that its neighbour is unchanged.
  EXPECT_EQ(request(0x10, 1, {9, 9})->payload, (sim::Bytes{9, 9}));
  EXPECT_EQ(request(0x10, 1, {})->payload, (sim::Bytes{9, 9}));
  EXPECT_EQ(request(0x10, 0, {})->payload, (sim::Bytes{0, 0}));
  // Index 3 is one past the three items, and status 0x10 marks the end of the list.
  EXPECT_EQ(request(0x10, 3, {})->status, 0x10);

  // A written record keeps its own status for later reads (a name answers its encoding).
  EXPECT_EQ(request(0x01, 0, {'B', 0})->status, 0);
  // The write above carried status 0, yet the record still answers with the 3 it was given by
  // set_record.
  const auto name = request(0x01, 0, {}, 3);
  EXPECT_EQ(name->status, 3);
  EXPECT_EQ(name->payload, (sim::Bytes{'B', 0}));

  // Writing the same profile says nothing; another one broadcasts the profile item first.
  EXPECT_EQ(request(0x02, 0, info)->status, 0);
  EXPECT_EQ(last_cmd_, 0x02);
  // The upper half of the byte stays at 3 profiles and the lower half now selects number 2, the
  // third one.
  info[5] = 0x32;
  // request() reads a single report, and here that is the broadcast. The answer to the write is
  // still queued and is fetched by read_reply() below.
  const auto broadcast = request(0x02, 0, info);
  EXPECT_EQ(last_cmd_, 0xFF);
  EXPECT_EQ(broadcast->payload, (sim::Bytes{0x05, 0x02}));
  EXPECT_EQ(read_reply()->status, 0);
  EXPECT_EQ(last_cmd_, 0x02);
  EXPECT_EQ(fw.record(0x02, 0)->at(5), 0x32);
}

// Past the record bound the model keeps the latest requests and page writes; the count goes on.
TEST_F(HidSimFirmware, RecordsOfTheModelKeepTheLatestUpToTheirBound) {
  constexpr std::size_t kBound = 20, kRequests = 500;
  sim::set_record_bound(kBound);
  // The bound applies to the whole simulator, so a destructor puts it back even when an ASSERT
  // leaves the test early.
  struct Restore {
    ~Restore() { sim::set_record_bound(sim::kKeepEverything); }
  } restore;
  const sim::DeviceId id = plug("FW-BOUND");
  sim::FirmwareModel fw(id);
  fw.set_store(0x1A, 0, {}, 1 << 20);
  for (std::size_t i = 0; i < kRequests; ++i) {
    // The first four payload bytes are a little-endian offset and 0xEE is the data. The cast wraps
    // at 256, so request 499 writes at offset 243.
    const auto at = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(request(0x1A, 0, {at, 0, 0, 0, 0xEE})) << "request " << i;
  }
  const auto requests = fw.requests();
  ASSERT_EQ(requests.size(), kBound);
  EXPECT_EQ(requests.back().payload.at(0), static_cast<std::uint8_t>(kRequests - 1));
  // With 500 requests and a bound of 20 the oldest one kept is number 480, whose offset byte is
  // 480 - 256 = 224.
  EXPECT_EQ(requests.front().payload.at(0), static_cast<std::uint8_t>(kRequests - kBound));
  EXPECT_EQ(fw.request_count(), kRequests);
  // The wait goes by the running count of 500 and not by the 20 kept requests, so it succeeds
  // without waiting.
  EXPECT_TRUE(fw.wait_for_requests(kRequests, 0ms));
  const auto writes = fw.page_writes(0x1A, 0);
  ASSERT_EQ(writes.size(), kBound);
  EXPECT_EQ(writes.back().first, (kRequests - 1) % 256);
  // Clearing drops the kept requests and also sets the count back to zero.
  fw.clear_requests();
  EXPECT_EQ(fw.request_count(), 0u);
  EXPECT_TRUE(fw.requests().empty());
}

// A model that ends while another thread's write is being answered waits for that answer: the
// handlers of the models built on it reach it by address.
TEST_F(HidSimFirmware, ModelEndsAfterTheWriteItIsAnswering) {
  const sim::DeviceId id = plug("FW-END");
  auto fw = std::make_unique<sim::FirmwareModel>(id);
  std::atomic<bool> entered{false}, finished{false};
  // The handler signals its start, stays busy for 100 ms and then returns nothing. An answer still
  // goes out afterwards, as the read further down requires.
  fw->set_handler(0x40, [&](const sim::FirmwareModel::Request&) -> std::optional<sim::FirmwareModel::Reply> {
    entered = true;
    std::this_thread::sleep_for(100ms);
    finished = true;
    return std::nullopt;
  });
  std::thread writer([&] {
    for (const auto& report : sim::frame::encode(0x21, 0x13, 0x40, 0, 0, {}, 64))
      api_->hid_write(dev_, report.data(), report.size());
  });
  // Destroying a joinable std::thread ends the process. This object is declared after the thread
  // and so is destroyed before it, joining it if an ASSERT returns early.
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } join{writer};
  ASSERT_TRUE(sim::wait_until([&] { return entered.load(); }, 5s));
  // The destructor has to wait for the handler. Were it to return at once, the handler would still
  // be in its sleep and finished would be false.
  fw.reset();
  EXPECT_TRUE(finished);
  writer.join();
  ASSERT_TRUE(read_reply()) << "the answer went out before the model ended";
  // A model gone answers nothing more.
  for (const auto& report : sim::frame::encode(0x21, 0x13, 0x40, 0, 0, {}, 64))
    ASSERT_EQ(api_->hid_write(dev_, report.data(), report.size()), 64);
  unsigned char buf[64];
  EXPECT_EQ(api_->hid_read_timeout(dev_, buf, sizeof buf, 0), 0);
}

TEST_F(HidSimFirmware, ProfileFirmwareObjectFillsTheModel) {
  const std::string file = ::testing::TempDir() + "hidsim_firmware_profile.json";
  std::ofstream(file) << R"({ "devices": [ { "serial_number": "FW-P", "interfaces": [ { "descriptor": "protocol_21" } ],
      "firmware": { "records": [ { "cmd": "0x00", "hex": "23 11 41 08" },
                                 { "cmd": 1, "status": 3, "hex": "41 00" } ],
                    "lists": [ { "cmd": "0x10", "items": [ "01", "02 03" ], "end_status": 16 } ],
                    "stores": [ { "cmd": "0x1A", "slot": 0, "hex": "aa bb", "capacity": 4096 } ] } } ] })";
  const auto ids = sim::load_profile(file);
  ASSERT_EQ(ids.size(), 1u);
  open(ids[0]);
  EXPECT_EQ(request(0x00, 0, {})->payload, (sim::Bytes{0x23, 0x11, 0x41, 0x08}));
  EXPECT_EQ(request(0x01, 0, {}, 3)->status, 3);
  EXPECT_EQ(request(0x10, 1, {})->payload, (sim::Bytes{0x02, 0x03}));
  // The list has two items, so index 2 is past its end and gets the end_status of 16, which is
  // 0x10.
  EXPECT_EQ(request(0x10, 2, {})->status, 0x10);
  // The offset FF FF FF FF asks for the store's length instead of its data; the reply is
  // little-endian, here 2 for "aa bb".
  EXPECT_EQ(request(0x1A, 0, {0xFF, 0xFF, 0xFF, 0xFF})->payload, (sim::Bytes{2, 0, 0, 0})) << "the store's length";
  EXPECT_EQ(request(0x0D, 0, kGuard)->status, 0) << "profile devices behave like firmware";

  // A faulty firmware object names its place, and no device of the profile is added.
  const struct {
    const char* firmware;
    const char* named;
  } bad[] = {
      {R"({ "records": [ { "cmd": 0, "hex": "0g" } ] })", "firmware.records[0].hex"},
      {R"({ "records": [ { "cmd": 0, "hex": "012" } ] })", "firmware.records[0].hex"},
      {R"({ "lists": [ { "cmd": 16, "items": [ "00", "zz" ] } ] })", "firmware.lists[0].items[1]"},
      {R"({ "records": [ { "cmd": 0, "hex": "00", "colour": 1 } ] })", "firmware.records[0].colour"},
      {R"({ "record": [] })", "firmware.record"},
      {R"({ "stores": [ { "cmd": "0x1G", "hex": "" } ] })", "firmware.stores[0].cmd"},
      {R"({ "records": [ { "cmd": 256, "hex": "" } ] })", "firmware.records[0].cmd"},
      {R"({ "records": [ { "cmd": 1e30, "hex": "" } ] })", "firmware.records[0].cmd"},
      {R"({ "records": [ { "cmd": -1, "hex": "" } ] })", "firmware.records[0].cmd"},
      {R"({ "records": [ { "cmd": 1, "index": 1.5, "hex": "" } ] })", "firmware.records[0].index"},
      {R"({ "stores": [ { "cmd": 26, "capacity": 1e300, "hex": "" } ] })", "firmware.stores[0].capacity"},
  };
  for (const auto& c : bad) {
    // The first device is valid and comes before the faulty one, so a loader that added devices
    // while still parsing would leave FW-OK behind.
    std::ofstream(file) << R"({ "devices": [ { "serial_number": "FW-OK" },
                                           { "serial_number": "FW-BAD", "firmware": )"
                        << c.firmware << " } ] }";
    try {
      sim::load_profile(file);
      ADD_FAILURE() << "accepted " << c.firmware;
    } catch (const std::runtime_error& e) {
      // The path is searched together with its quotes; without them "firmware.record" would also
      // match inside "firmware.records[0]".
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.named + "\""), std::string::npos) << e.what();
    }
  }
  // The simulator still holds FW-P from the successful load. A device left over from one of the
  // failed loads would raise the count above 1.
  hid_device_info* list = api_->hid_enumerate(0, 0);
  int devices = 0;
  for (hid_device_info* i = list; i != nullptr; i = i->next) ++devices;
  api_->hid_free_enumeration(list);
  EXPECT_EQ(devices, 1) << "only the first, valid profile added a device";
  std::remove(file.c_str());
}

TEST_F(HidSimFirmware, ProfileScriptsMemberHoldsTheDemoScripts) {
  const std::string file = ::testing::TempDir() + "hidsim_firmware_scripts.json";
  std::ofstream(file) << R"({ "devices": [ { "serial_number": "FW-S", "interfaces": [ { "descriptor": "protocol_21" } ],
      "firmware": { "keyboard": { "keys": 4, "layers": 1 }, "scripts": true,
                    "stores": [ { "cmd": "0x1A", "slot": 2, "hex": "aa bb" } ] } } ] })";
  const auto ids = sim::load_profile(file);
  ASSERT_EQ(ids.size(), 1u);
  open(ids[0]);
  const auto hello = request(0x19, 0, {});
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->status, 3);
  // The text is sent with two bytes per character, low byte first, so these four bytes are "He".
  EXPECT_EQ(sim::Bytes(hello->payload.begin(), hello->payload.begin() + 4), (sim::Bytes{'H', 0, 'e', 0}))
      << "the demo names, not the keyboard's";
  // The names have indices 0 to 3, and index 4 gets the end-of-list status.
  EXPECT_EQ(request(0x19, 4, {})->status, 0x10) << "four names";
  // The length is little-endian: 4 * 256 = 1024. Slot 2 was given its own two-byte store in the
  // profile and reports 2 instead.
  EXPECT_EQ(request(0x1A, 0, {0xFF, 0xFF, 0xFF, 0xFF})->payload, (sim::Bytes{0, 4, 0, 0})) << "1024-byte slots";
  EXPECT_EQ(request(0x1A, 2, {0xFF, 0xFF, 0xFF, 0xFF})->payload, (sim::Bytes{2, 0, 0, 0})) << "a store replaces its slot";
  // Four bytes come before the data in the reply, so index 4 is the first byte of the slot.
  EXPECT_EQ(request(0x1A, 1, {0, 0, 0, 0})->payload.at(4), 0x0F) << "the first report of the slot's image";

  // The member has to be a boolean; the number 1 is not taken as true.
  std::ofstream(file) << R"({ "devices": [ { "firmware": { "scripts": 1 } } ] })";
  EXPECT_THROW(sim::load_profile(file), std::runtime_error);
  std::remove(file.c_str());
}

}  // namespace
