// Device operations on texts, the name and the lock, the screen buffer, the addressed stores and
// the system commands, run against the simulated device's firmware model.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/quvo_device/device_api/addressed_ops.h"
#include "api/quvo_device/device_api/screen_ops.h"
#include "api/quvo_device/device_api/system_ops.h"
#include "api/quvo_device/device_api/text_ops.h"
#include "api/quvo_device/report_codec/report_frame.h"
#include "protocol_env.h"

using namespace quvo;
using namespace quvo::device;
using namespace std::chrono_literals;
using hidsim::FirmwareModel;

namespace {

using Request = FirmwareModel::Request;
using Reply = FirmwareModel::Reply;

StringContent text(ByteVec area, std::optional<std::uint8_t> encoding) {
  return StringContent(RwBytes::from_vec(std::move(area)), encoding);
}

ByteVec ascii(const std::string& s) { return ByteVec(s.begin(), s.end()); }

FirmwareModel::Fault answer_with(std::optional<std::uint8_t> status) {
  FirmwareModel::Fault f;
  if (status) f.status = status;
  else f.silent = -1;
  return f;
}

class DeviceOpsTest : public quvo::test::ProtocolTest {
 protected:
  // A device on short reports (0x21), its firmware model and its interface path.
  DeviceId plug_short() {
    hidsim::DeviceId sim = 0;
    const DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw_, &sim);
    path_ = hidsim::interface_paths(sim).at(0);
    return id;
  }

  Request last_request() const {
    auto all = fw_->requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? Request{} : all.back();
  }

  FirmwareModel* fw_ = nullptr;
  std::string path_;
};

// ---- Texts, name and lock ----------------------------------------------------------------------

TEST_F(DeviceOpsTest, TextListsCarryTheReplyStatusAsEncoding) {
  const DeviceId id = plug_short();
  // Script names: index 0 in GB18030 (status 2), 1 in UTF-16LE (status 3), 2 ends the list.
  fw_->set_handler(cmd::kScriptNames, [](const Request& rq) -> std::optional<Reply> {
    if (rq.index == 0) return Reply{2, {0xC4, 0xE3, 0}};
    if (rq.index == 1) return Reply{3, {0x41, 0, 0, 0}};
    return Reply{0x10, {}};
  });
  auto names = run(get_texts(id, TextFamily::ScriptNames));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].encoding_byte(), 2);
  EXPECT_EQ(names[0].bytes().into_vec(), (ByteVec{0xC4, 0xE3, 0}));
  EXPECT_EQ(names[1].encoding_byte(), 3);
  EXPECT_EQ(names[1].bytes().str(3, 0), "A");
  for (const Request& rq : fw_->requests()) {
    EXPECT_EQ(rq.cmd, cmd::kScriptNames);
    EXPECT_EQ(rq.status, 3);  // the empty text marked UTF-16LE
    EXPECT_TRUE(rq.payload.empty());
  }

  // A refused index 0 (status 4, although 4 is UTF-8) gives the empty list.
  fw_->answer_every_index(cmd::kStrings, {0x41, 0}, 4);
  EXPECT_TRUE(run(get_texts(id, TextFamily::Strings)).empty());
}

TEST_F(DeviceOpsTest, TextWriteSendsTheEncodingInTheLastStatus) {
  const DeviceId id = plug_short();
  fw_->set_record(cmd::kStrings, 255, {});
  hidsim::clear_written();
  const ByteVec area(60, 0x33);
  auto stored = run(set_text(id, TextFamily::Strings, 255, text(area, 2)));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->bytes().into_vec(), area);  // the device's answer, its status 0 as encoding
  EXPECT_EQ(stored->encoding_byte(), 0);

  const Request rq = last_request();
  EXPECT_EQ(rq.index, 255);
  EXPECT_EQ(rq.payload, area);
  EXPECT_EQ(rq.segments, 2u);
  auto written = hidsim::written(path_);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(status_of(written[0]), 1);
  EXPECT_EQ(len_of(written[0]), 56 + 4);
  EXPECT_EQ(status_of(written[1]), 2);
  EXPECT_EQ(len_of(written[1]), 4 + 4);

  // Without an encoding byte nothing is sent.
  const std::size_t before = fw_->request_count();
  EXPECT_FALSE(run(set_text(id, TextFamily::Passwords, 0, text(area, std::nullopt))));
  EXPECT_EQ(fw_->request_count(), before);
}

TEST_F(DeviceOpsTest, DeviceNameReadAndWrite) {
  const DeviceId id = plug_short();
  // Read: the reply's status decides the decoding; the length counts the payload's bytes.
  const struct {
    std::uint8_t status;
    ByteVec payload;
    std::string name;
  } reads[] = {
      {3, [] { ByteVec p{0x41, 0, 0x42, 0}; p.resize(32, 0); return p; }(), "AB"},
      {0, {0x41, 0, 0x42, 0, 0, 0}, ""},
      {3, {0, 0, 0x41, 0}, ""},
  };
  for (const auto& r : reads) {
    fw_->set_handler(cmd::kDeviceName, [&](const Request&) { return std::optional<Reply>(Reply{r.status, r.payload}); });
    auto got = run(get_device_name(id));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, r.name);
    EXPECT_EQ(got->second, r.payload.size());
    EXPECT_EQ(last_request().status, 3);
    EXPECT_TRUE(last_request().payload.empty());
  }

  // Write: UTF-16LE cut or zero-padded to len, sent plain; the answer decoded as UTF-16LE.
  fw_->set_handler(cmd::kDeviceName, nullptr);
  fw_->set_record(cmd::kDeviceName, 0, {});
  const struct {
    std::string name;
    std::uint64_t len;
    ByteVec sent;
  } writes[] = {
      {"AB", 8, {0x41, 0, 0x42, 0, 0, 0, 0, 0}},
      {"ABCDE", 4, {0x41, 0, 0x42, 0}},
      {"ABCDE", 3, {0x41, 0, 0x42}},  // the cut may split a code unit
      {"AB", 0, {}},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name + " " + std::to_string(w.len));
    auto answer = run(set_device_name(id, w.name, w.len));
    EXPECT_EQ(last_request().payload, w.sent);
    EXPECT_EQ(last_request().status, 0);
    if (w.len == 8) {
      EXPECT_EQ(answer, "AB");
    }
  }
  // An answer that starts with a zero code unit gives nothing, although the write was accepted.
  fw_->set_handler(cmd::kDeviceName, [](const Request&) { return std::optional<Reply>(Reply{0, {0, 0, 0x41, 0}}); });
  EXPECT_FALSE(run(set_device_name(id, "AB", 4)));
}

TEST_F(DeviceOpsTest, LockChecksThePasswordAndNeverLogsIt) {
  const DeviceId id = plug_short();
  fw_->set_record(cmd::kLock, 0, {});
  fw_->set_record(cmd::kUnlock, 0, {});
  const std::string secret = "hunter22";
  const struct {
    ByteVec area;
    std::optional<std::uint8_t> encoding;
    std::optional<bool> result;
    const char* line;  // the refusal line, if any
  } cases[] = {
      {ascii(secret), 4, true, nullptr},
      {ascii("abcd"), 4, true, nullptr},
      {ByteVec(32, 'x'), 4, true, nullptr},
      {ascii("abc"), 4, std::nullopt, "Password length must be between 4 and 32"},
      {ByteVec(33, 'x'), 4, std::nullopt, "Password length must be between 4 and 32"},
      {ByteVec(40, 'x'), 3, std::nullopt, "Password must be ASCII"},
      {ascii(secret), std::nullopt, std::nullopt, "Password must be ASCII"},
  };
  for (bool lock : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (lock ? "lock " : "unlock ") << c.area.size() << " bytes");
      log_mark_ = quvo::test::LogLines::instance().mark();
      const std::size_t before = fw_->request_count();
      EXPECT_EQ(run(lock_with_password(id, lock, text(c.area, c.encoding))), c.result);
      if (c.line) {
        EXPECT_EQ(log_since(), std::vector<std::string>{c.line});  // one line, nothing sent
        EXPECT_EQ(fw_->request_count(), before);
      } else {
        const Request rq = last_request();
        EXPECT_EQ(rq.cmd, lock ? cmd::kLock : cmd::kUnlock);
        EXPECT_EQ(rq.status, 4);
        EXPECT_EQ(rq.payload, c.area);
      }
    }
  }
  // A refused status is false.
  fw_->set_fault(cmd::kLock, 0, answer_with(0x3F));
  EXPECT_EQ(run(lock_with_password(id, true, text(ascii(secret), 4))), false);

  // No line of the whole test shows the secret, in any of the forms bytes are logged in.
  const ByteVec bytes = ascii(secret);
  std::string hex = hex_list(bytes), dec = dec_list(bytes);
  hex = hex.substr(1, hex.size() - 2);
  dec = dec.substr(1, dec.size() - 2);
  // Nor its checksum, a sum over the password that would narrow it down to a few thousand.
  std::size_t headers = 0;
  for (const std::string& line : quvo::test::LogLines::instance().since(0)) {
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_EQ(line.find(hex), std::string::npos) << line;
    EXPECT_EQ(line.find(dec), std::string::npos) << line;
    for (const char* c : {", 05, 00]", ", 06, 00]"}) {
      if (line.rfind("Sending report: [", 0) == 0 && line.find(c) != std::string::npos) {
        ++headers;
        EXPECT_EQ(line.substr(std::string("Sending report: ").size(), 17), "[21, 13, **, **, ") << line;
      }
    }
  }
  EXPECT_GT(headers, 0u) << "the lock and unlock reports are logged with their headers";
}

// ---- Screen buffer ------------------------------------------------------------------------------

TEST_F(DeviceOpsTest, ScreenPullAnswersTheBufferAndAsksAgain) {
  EXPECT_TRUE(run(pull_screen_buffer(DeviceId{12345}, 8)).empty());
  EXPECT_EQ(logged("No codec found for device"), 1u);

  const DeviceId id = plug_short();
  fw_->set_screen({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4);
  // The first pull answers zeros and sends one empty request.
  EXPECT_EQ(run(pull_screen_buffer(id, 8)), ByteVec(8, 0));
  const Request rq = last_request();
  EXPECT_EQ(rq.cmd, cmd::kScreenBuffer);
  EXPECT_EQ(rq.index, 0);
  EXPECT_TRUE(rq.payload.empty());
  // Later pulls show what the device sent, cut to the asked length.
  const ByteVec screen{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_TRUE(hidsim::wait_until([&] { return run(pull_screen_buffer(id, 8)) == screen; }, quvo::test::kWait));

  // len 0 empties the buffer and still pulls.
  const std::size_t before = fw_->request_count();
  EXPECT_TRUE(run(pull_screen_buffer(id, 0)).empty());
  EXPECT_EQ(fw_->request_count(), before + 1);

  // A pull whose report cannot be written still answers the buffer.
  hidsim::Faults faults;
  faults.write_fails = true;
  hidsim::set_faults(path_, faults);
  EXPECT_EQ(run(pull_screen_buffer(id, 3)).size(), 3u);
  EXPECT_EQ(logged("Pull screen buffer: Send report failed"), 1u);
  hidsim::clear_faults(path_);
}

// ---- Addressed stores ----------------------------------------------------------------------------

TEST_F(DeviceOpsTest, AllScriptsUpToTheFirstEmptySlot) {
  const DeviceId id = plug_short();
  fw_->set_store(cmd::kScripts, 0, {1, 2, 3});
  fw_->set_store(cmd::kScripts, 1, {4, 5});
  auto scripts = run(get_all_scripts(id));
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].first, 3u);
  EXPECT_EQ(scripts[0].second.bytes().into_vec(), (ByteVec{1, 2, 3}));
  EXPECT_EQ(scripts[1].second.bytes().into_vec(), (ByteVec{4, 5}));
  for (const Request& rq : fw_->requests()) EXPECT_LE(rq.index, 2);  // slot 3 is never probed
  EXPECT_EQ(last_request().index, 2);
}

TEST_F(DeviceOpsTest, AllScriptsStopsAfterTheLastSlot) {
  const DeviceId id = plug_protocol(hidsim::descriptors::protocol_22(), &fw_);
  for (unsigned slot = 0; slot < 256; ++slot) fw_->set_store(cmd::kScripts, static_cast<std::uint8_t>(slot), {7});
  auto scripts = run(get_all_scripts(id));
  EXPECT_EQ(scripts.size(), 256u);
  std::size_t slot0 = 0;
  for (const Request& rq : fw_->requests()) slot0 += rq.index == 0 ? 1 : 0;
  EXPECT_EQ(slot0, 3u);  // probe, read, probe: slot 0 is not read a second time
}

TEST_F(DeviceOpsTest, StreamedDisplayAssets) {
  const DeviceId id = plug_short();
  ByteVec image(2500);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  fw_->set_store(cmd::kDisplayAssets, 1, image);
  fw_->set_read_chunk(1000);

  std::vector<ByteVec> pieces;
  bool keep_going = true;
  DataSink sink = [&](ByteVec piece) -> rt::Task<bool> {
    pieces.push_back(std::move(piece));
    co_return keep_going;
  };
  run(stream_display_assets(id, 1, sink));
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0], (ByteVec{0xC4, 0x09, 0, 0}));  // 2500
  EXPECT_EQ(pieces[1], ByteVec(image.begin(), image.begin() + 1000));
  EXPECT_EQ(pieces[3], ByteVec(image.begin() + 2000, image.end()));
  EXPECT_TRUE(pieces[4].empty());

  // The sink asks for no more after the first data: one line, the closing probe, the end mark.
  pieces.clear();
  keep_going = false;
  run(stream_display_assets(id, 1, sink));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_TRUE(pieces[2].empty());
  EXPECT_EQ(logged("on_data_recv done"), 1u);
  EXPECT_EQ(last_request().payload, (ByteVec{0xFF, 0xFF, 0xFF, 0xFF}));

  // A reply at another address ends the stream with two empty lists and no failure.
  pieces.clear();
  keep_going = true;
  FirmwareModel::Fault wrong;
  wrong.wrong_address = 8;
  fw_->set_fault(cmd::kDisplayAssets, 1, wrong);
  run(stream_display_assets(id, 1, sink));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_TRUE(pieces[1].empty());
  EXPECT_TRUE(pieces[2].empty());

  // An address that stays unanswered is asked four times, then the stream ends.
  pieces.clear();
  fw_->clear_faults();
  fw_->clear_requests();
  fw_->set_read_stop(cmd::kDisplayAssets, 1, 1000);
  rt::timing().reply = 30ms;
  run(stream_display_assets(id, 1, sink));
  EXPECT_EQ(pieces.size(), 3u);  // length, first packet, end mark
  EXPECT_EQ(fw_->request_count(), 1u + 1 + 4 + 1);

  // An empty store gives the end mark alone.
  pieces.clear();
  fw_->clear_requests();
  run(stream_display_assets(id, 9, sink));
  EXPECT_EQ(pieces, std::vector<ByteVec>{ByteVec{}});
  EXPECT_EQ(fw_->request_count(), 1u);
}

// ---- System commands and live values ------------------------------------------------------------

TEST_F(DeviceOpsTest, SaveAndSystemCommandAnswers) {
  const DeviceId id = plug_short();
  rt::timing().reply = 60ms;
  // (device answer, save, reboot): silence is a failed save but a reboot under way.
  const struct {
    std::optional<std::uint8_t> status;
    bool saved;
    bool rebooted;
  } cases[] = {{0, true, true},      {2, true, true},      {3, true, true},
               {0x10, false, false}, {0x3F, false, false}, {std::nullopt, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status ? std::to_string(*c.status) : std::string("silent"));
    fw_->set_fault(cmd::kSaveAll, 0, answer_with(c.status));
    fw_->set_fault(cmd::kSystemCommand, 0, answer_with(c.status));
    EXPECT_EQ(run(save_all(id)), c.saved);
    for (SystemCommand sub : {SystemCommand::Reboot, SystemCommand::Recovery, SystemCommand::Bootloader})
      EXPECT_EQ(run(system_command(id, sub)), c.rebooted);
  }

  // Nothing sent: no report decoder, or the report cannot be written.
  EXPECT_FALSE(run(system_command(DeviceId{4242}, SystemCommand::Reboot)));
  EXPECT_FALSE(run(save_all(DeviceId{4242})));
  hidsim::Faults faults;
  faults.write_fails = true;
  hidsim::set_faults(path_, faults);
  EXPECT_FALSE(run(system_command(id, SystemCommand::Bootloader)));
  hidsim::clear_faults(path_);
}

TEST_F(DeviceOpsTest, SystemPayloadsAndLiveValueRequests) {
  const DeviceId id = plug_short();
  const std::uint8_t lo = kSystemCommandGuard & 0xFF, hi = kSystemCommandGuard >> 8;
  fw_->set_record(cmd::kKeyStatus, 0, {});
  fw_->answer_every_index(cmd::kHallValues, {0x10, 0x20});
  fw_->answer_every_index(cmd::kLedStatus, {0x30});
  const struct {
    const char* name;
    std::function<void()> call;
    std::uint8_t cmd;
    std::uint8_t index;
    ByteVec payload;
  } cases[] = {
      {"save", [&] { run(save_all(id)); }, cmd::kSaveAll, 0, {lo, hi}},
      {"reboot", [&] { run(system_command(id, SystemCommand::Reboot)); }, cmd::kSystemCommand, 0, {lo, hi, 0x01, 0xFE}},
      {"recovery", [&] { run(system_command(id, SystemCommand::Recovery)); }, cmd::kSystemCommand, 0, {lo, hi, 0xFE, 0x01}},
      {"bootloader", [&] { run(system_command(id, SystemCommand::Bootloader)); }, cmd::kSystemCommand, 0, {lo, hi, 0xFF, 0x00}},
      {"key status empty", [&] { EXPECT_TRUE(run(set_key_physical_status(id, {}))); }, cmd::kKeyStatus, 0, {}},
      {"key status", [&] { EXPECT_TRUE(run(set_key_physical_status(id, {0, 4}))); }, cmd::kKeyStatus, 0, {0, 4}},
      {"hall 50um", [&] { EXPECT_TRUE(run(get_hall_values(id, HallUnit::Steps50um, std::nullopt))); }, cmd::kHallValues, 0, {}},
      {"hall um", [&] {
         auto v = run(get_hall_values(id, HallUnit::Micrometres, 255));
         ASSERT_TRUE(v);
         EXPECT_EQ(v->bytes().into_vec(), (ByteVec{0x10, 0x20}));
       }, cmd::kHallValues, 1, {0xFF}},
      {"led status", [&] { EXPECT_TRUE(run(get_led_status(id, std::nullopt))); }, cmd::kLedStatus, 0, {}},
      {"led status 7", [&] { EXPECT_TRUE(run(get_led_status(id, 7))); }, cmd::kLedStatus, 7, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    const Request rq = last_request();
    EXPECT_EQ(rq.cmd, c.cmd);
    EXPECT_EQ(rq.index, c.index);
    EXPECT_EQ(rq.payload, c.payload);
  }

  // The key status read: the reply's bytes, or the empty list when the device is silent.
  fw_->set_record(cmd::kKeyStatus, 0, {1, 2, 3});
  EXPECT_EQ(run(get_key_physical_status(id)), (ByteVec{1, 2, 3}));
  rt::timing().reply = 30ms;
  fw_->set_fault(cmd::kKeyStatus, 0, answer_with(std::nullopt));
  EXPECT_TRUE(run(get_key_physical_status(id)).empty());
  EXPECT_FALSE(run(set_key_physical_status(id, {1})));
}

}  // namespace
