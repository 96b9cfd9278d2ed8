#include <gtest/gtest.h>

#include "api/quvo_device/report_codec/addressed.h"
#include "protocol_env.h"

using namespace quvo;
using namespace quvo::device;
using namespace std::chrono_literals;
using quvo::test::ProtocolTest;

namespace {

ByteVec pattern(std::size_t n) {
  ByteVec v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return v;
}

}  // namespace

TEST_F(ProtocolTest, PagedWriteOnLongReports) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_22(), &fw);
  fw->set_store(0x1A, 2, {});
  fw->set_fault(0x1A, 2, [] {
    hidsim::FirmwareModel::Fault f = hidsim::FirmwareModel::Fault::silence(1);
    f.skip_requests = 2;  // the third packet gets no answer
    return f;
  }());
  rt::timing().reply = 100ms;
  std::vector<float> progress;
  const ByteVec data = pattern(5000);
  ProgressFn fn = [&](float f) -> rt::Task<void> {
    progress.push_back(f);
    co_return;
  };
  EXPECT_FALSE(run(set_addressable_data(id, 0x1A, 2, RwBytes::from_vec(data), 5000, fn)));

  auto sent = fw->requests();  // the unanswered packet was sent too, but not stored
  ASSERT_EQ(sent.size(), 6u);
  const std::uint32_t addresses[] = {4096, 5108, 6120, 7132, 8144};
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_GE(sent[i].payload.size(), 4u);
    EXPECT_EQ(sent[i].payload[0] | (sent[i].payload[1] << 8), static_cast<int>(addresses[i]));
  }
  EXPECT_EQ(sent[4].payload.size(), 4u + 48u);
  auto writes = fw->page_writes(0x1A, 2);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(ByteVec(writes[0].second.begin(), writes[0].second.begin() + 904),
            ByteVec(data.begin() + 4096, data.end()));
  EXPECT_EQ(writes[0].second[904], 0);  // zero fill up to the page end
  EXPECT_EQ(progress, (std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f, 1.0f}));

  EXPECT_EQ(sent.back().payload, (ByteVec{0xFF, 0xFF, 0xFF, 0xFF}));  // the closing probe
  EXPECT_EQ(logged("set_addressable_data: address: 4096 addr_end: 8192 data len: 5000"), 1u);
  EXPECT_EQ(logged("send addressable data failed with packets [2]"), 1u);

  // On short reports a page takes 79 packets, the last with 40 bytes; all answered.
  hidsim::FirmwareModel* fw21 = nullptr;
  DeviceId id21 = plug_protocol(hidsim::descriptors::protocol_21(), &fw21);
  fw21->set_store(0x20, 0, {});
  EXPECT_TRUE(run(set_addressable_data(id21, 0x20, 0, RwBytes::from_vec({}), 0, nullptr)));
  auto w21 = fw21->page_writes(0x20, 0);
  ASSERT_EQ(w21.size(), 79u);
  EXPECT_EQ(w21.back().first, 78u * 52);
  EXPECT_EQ(w21.back().second.size(), 40u);
  EXPECT_EQ(fw21->store(0x20, 0), ByteVec(4096, 0));
  EXPECT_EQ(logged("send addressable data complate with len 4096 in 79 packets"), 1u);
}

TEST_F(ProtocolTest, PagedWriteBounds) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_22(), &fw);
  fw->set_store(0x1A, 0, {});
  struct Case {
    std::size_t len;
    std::uint64_t offset;
    bool ok;
    std::string line;
    std::size_t packets;
  };
  const Case cases[] = {
      {8192, 12288, false, "Can not get ref_at in set_addressable_data 1", 0},  // start page after the image
      {5000, 9000, false, "Can not get ref_at in set_addressable_data 0", 0},
      {4096, 4096, true, "set_addressable_data: address: 4096 addr_end: 8192 data len: 4096", 5},
      {8192, 100, true, "send addressable data complate with len 8192 in 9 packets", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fw->set_store(0x1A, 0, {});
    const std::size_t mark = test::LogLines::instance().mark();
    EXPECT_EQ(run(set_addressable_data(id, 0x1A, 0, RwBytes::from_vec(pattern(c.len)), c.offset, nullptr)), c.ok);
    EXPECT_EQ(test::LogLines::instance().count_since(mark, c.line), 1u);
    EXPECT_EQ(fw->page_writes(0x1A, 0).size(), c.packets);
  }

  // Data that is a view into a larger buffer: its packets are cut from that buffer at the view's
  // own position.
  ByteVec backing(100, 0xEE);
  const ByteVec pages = pattern(8192);
  backing.insert(backing.end(), pages.begin(), pages.end());
  backing.resize(backing.size() + 50, 0xDD);
  const RwBytes whole = RwBytes::from_vec(std::move(backing));
  fw->set_store(0x1A, 0, {});
  EXPECT_TRUE(run(set_addressable_data(id, 0x1A, 0, RwBytes(whole.shared(), 100, 8192), 0, nullptr)));
  EXPECT_EQ(fw->page_writes(0x1A, 0).size(), 9u);
  EXPECT_EQ(fw->store(0x1A, 0), pages);
}

TEST_F(ProtocolTest, WholeReads) {
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_22(), &fw);
  rt::timing().reply = 100ms;

  fw->set_store(0x1A, 1, pattern(1000));
  fw->set_read_chunk(600);
  auto whole = run(read_addressable_data(id, 0x1A, 1));
  ASSERT_TRUE(std::holds_alternative<AddressableRead>(whole));
  ASSERT_TRUE(std::get<AddressableRead>(whole));
  EXPECT_EQ(std::get<AddressableRead>(whole)->first, 1000u);
  EXPECT_EQ(std::get<AddressableRead>(whole)->second.into_vec(), pattern(1000));
  auto requests = fw->requests();
  ASSERT_EQ(requests.size(), 4u);  // probe, reads at 0 and 600, closing probe
  EXPECT_EQ(requests[2].payload, (ByteVec{0x58, 0x02, 0, 0}));

  // The device stops after 300 bytes: the read is not the store, so nothing comes back.
  fw->set_read_chunk(300);
  fw->set_read_stop(0x1A, 1, 300);
  auto stopped = run(read_addressable_data(id, 0x1A, 1));
  ASSERT_TRUE(std::holds_alternative<AddressableRead>(stopped));
  EXPECT_FALSE(std::get<AddressableRead>(stopped));
  EXPECT_EQ(logged("read addressable data incomplete: 300 of 1000 bytes"), 1u);

  // Empty store: one probe, no read.
  fw->clear_requests();
  fw->set_store(0x20, 0, {});
  auto empty = run(read_addressable_data(id, 0x20, 0));
  ASSERT_TRUE(std::holds_alternative<AddressableRead>(empty));
  EXPECT_FALSE(std::get<AddressableRead>(empty));
  EXPECT_EQ(fw->request_count(), 1u);

  // Oversized probe answers are refused before any read.
  fw->set_handler(0x20, [](const hidsim::FirmwareModel::Request&) -> std::optional<hidsim::FirmwareModel::Reply> {
    return hidsim::FirmwareModel::Reply{0x11, {0x00, 0x00, 0x00, 0x02}};
  });
  auto huge = run(read_addressable_data(id, 0x20, 0));
  ASSERT_TRUE(std::holds_alternative<AddressableRead>(huge));
  EXPECT_FALSE(std::get<AddressableRead>(huge));
  fw->set_handler(0x20, nullptr);

  // A wrong address fails the read.
  fw->set_store(0x1A, 3, pattern(100));
  hidsim::FirmwareModel::Fault wrong;
  wrong.wrong_address = 16;
  fw->set_fault(0x1A, 3, wrong);
  auto mismatch = run(read_addressable_data(id, 0x1A, 3));
  ASSERT_TRUE(std::holds_alternative<std::string>(mismatch));
  EXPECT_EQ(std::get<std::string>(mismatch), "Data addr not match");

  // A short probe payload reads as an empty store.
  hidsim::FirmwareModel::Fault short_probe;
  short_probe.short_probe = true;
  fw->set_fault(0x1A, 3, short_probe);
  EXPECT_EQ(run(get_address_len(id, 0x1A, 3)), 0u);
}

// What a whole read makes of the device's answers: the probe's status decides whether there is a
// store at all, an answer longer than what was missing is kept whole, and a packet too short to
// carry its address fails the read.
TEST_F(ProtocolTest, WholeReadTakesTheDevicesAnswersAsTheyCome) {
  using Reply = hidsim::FirmwareModel::Reply;
  using Request = hidsim::FirmwareModel::Request;
  hidsim::FirmwareModel* fw = nullptr;
  DeviceId id = plug_protocol(hidsim::descriptors::protocol_22(), &fw);
  rt::timing().reply = 100ms;
  const ByteVec probe{0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* what;
    Reply probe_answer;
    Reply packet_answer;  // to every packet read
    std::optional<std::pair<std::uint32_t, std::size_t>> result;  // (length, bytes received)
    std::string failure;
    std::size_t requests;
  };
  ByteVec over{0, 0, 0, 0};
  over.resize(4 + 150, 0x5A);
  const Case cases[] = {
      {"probe answered with status 0", {0x00, {100, 0, 0, 0}}, {0, over}, std::nullopt, "", 1},
      {"probe with status 0x11 and length 0", {0x11, {0, 0, 0, 0}}, {0, over}, std::nullopt, "", 1},
      {"answer longer than the store", {0x11, {100, 0, 0, 0}}, {0, over}, std::make_pair(100u, 150u), "", 3},
      {"answer without its address", {0x11, {100, 0, 0, 0}}, {0, {0, 0}}, std::nullopt,
       "Can not get address for data_packet", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fw->clear_requests();
    fw->set_handler(0x1A, [&c, probe](const Request& r) -> std::optional<Reply> {
      return r.payload == probe ? c.probe_answer : c.packet_answer;
    });
    auto read = run(read_addressable_data(id, 0x1A, 4));
    EXPECT_EQ(fw->request_count(), c.requests);
    if (!c.failure.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(read));
      EXPECT_EQ(std::get<std::string>(read), c.failure);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<AddressableRead>(read));
    const AddressableRead& got = std::get<AddressableRead>(read);
    ASSERT_EQ(got.has_value(), c.result.has_value());
    if (!got) continue;
    EXPECT_EQ(got->first, c.result->first);
    EXPECT_EQ(got->second.into_vec(), ByteVec(c.result->second, 0x5A));
  }
  fw->set_handler(0x1A, nullptr);
}
