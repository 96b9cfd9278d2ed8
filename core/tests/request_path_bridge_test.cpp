// The request path seen from outside, through the library's exports as the application calls it,
// on the simulated device: replies that lost a part on the way, replies whose rest comes late,
// long writes with short requests beside them, and the shapes a normal reply comes in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/quvo_device/structures/key_info.h"
#include "bounded_wait.h"
#include "protocol_env.h"
#include "record_calls.h"

namespace request_path_bridge {

using namespace quvo;
using namespace std::chrono_literals;
using quvo::test::Args;
using quvo::test::Bytes;
using quvo::test::call_posted;
using quvo::test::call_sync;
using quvo::test::lend;
using quvo::test::Reply;
using quvo::wire::Obj;
using Fw = quvo::hidsim::FirmwareModel;
using Answer = std::optional<Bytes>;  // nothing: the call answered absent

constexpr int kGetDeviceInfo = 591, kDeviceInfoIntoVec = 129, kGetSystemInfo = 618, kSystemInfoIntoVec = 485,
              kSetKeyInfo = 643, kKeyInfoIntoVec = 251, kPullScreen = 630, kGetStatus = 616, kGetCpuUsage = 138;

Args on(u128 device) { return std::move(Args().text(u128_to_string(device))); }

Bytes pattern(std::size_t n, std::uint8_t first) {
  Bytes v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

// The reports of one reply as the device frames them (report id 0x21, 64 bytes each).
std::vector<Bytes> segments(std::uint8_t cmd, const Bytes& payload) {
  return hidsim::frame::encode(0x21, 0x13, cmd, 0, 0, payload, 64);
}

std::vector<Bytes> joined(std::initializer_list<std::vector<Bytes>> parts) {
  std::vector<Bytes> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The bytes of a record answered by a posted call, read through its into_vec row; the record is
// released afterwards. Nothing when the call answered absent.
Answer record_answer(const Bytes& raw, Obj type, int into_vec) {
  Reply r = Reply::of(raw);
  EXPECT_TRUE(r.ok());
  if (!r.ok() || !r.flag()) return std::nullopt;
  const std::uint64_t handle = r.scalar<std::uint64_t>();
  r.scalar<std::int32_t>();  // size hint
  Args a;
  Reply bytes = Reply::of(call_sync(into_vec, lend(a, type, handle)));
  bridge::pool(type).decrement(handle);
  EXPECT_TRUE(bytes.ok());
  return bytes.list();
}

Answer read_device_info(DeviceId id) {
  return record_answer(call_posted(kGetDeviceInfo, on(id)), Obj::DeviceInfo, kDeviceInfoIntoVec);
}

Answer read_system_info(DeviceId id) {
  return record_answer(call_posted(kGetSystemInfo, on(id)), Obj::SystemInfo, kSystemInfoIntoVec);
}

Answer write_key_info(DeviceId id, std::uint8_t index, const Bytes& record) {
  const std::uint64_t h =
      quvo::test::enter(Obj::KeyInfo, device::KeyInfo(device::RwBytes::from_vec(device::ByteVec(record))));
  Args a = on(id);
  a.u8(index);
  lend(a, Obj::KeyInfo, h);
  Answer answer = record_answer(call_posted(kSetKeyInfo, a), Obj::KeyInfo, kKeyInfoIntoVec);
  bridge::pool(Obj::KeyInfo).decrement(h);
  return answer;
}

// The screen buffer of a pull of `len` bytes: its content before the pull's own packets come.
Answer pull_screen(DeviceId id, std::uint32_t len) {
  Args a = on(id);
  a.u32(len);
  Reply r = Reply::of(call_posted(kPullScreen, a));
  EXPECT_TRUE(r.ok());
  return r.list();
}

// The processor load in a copy of the device's status.
Answer cpu_usage(DeviceId id) {
  Reply copy = Reply::of(call_sync(kGetStatus, on(id)));
  EXPECT_TRUE(copy.ok());
  const std::uint64_t status = copy.scalar<std::uint64_t>();
  Args a;
  Reply load = Reply::of(call_sync(kGetCpuUsage, lend(a, Obj::DeviceStatus, status)));
  bridge::pool(Obj::DeviceStatus).decrement(status);
  return Bytes{load.scalar<std::uint8_t>()};
}

// A part of a scripted answer: its reports, sent `after` the request came.
struct Burst {
  std::vector<Bytes> reports;
  std::chrono::milliseconds after{0};
};

// The device answers the device-information reads with a script: the k-th read (from 0) gets
// the bursts of scripts[k], and nothing else.
void script_device_info_in_bursts(Fw& fw, std::vector<std::vector<Burst>> scripts) {
  fw.set_fault(0x00, 0, Fw::Fault::silence(-1));
  auto seen = std::make_shared<std::size_t>(0);
  fw.set_handler(0x00, [&fw, scripts = std::move(scripts), seen](const Fw::Request&) -> std::optional<Fw::Reply> {
    const std::size_t k = (*seen)++;
    if (k < scripts.size()) {
      for (const Burst& burst : scripts[k]) {
        if (!burst.reports.empty()) fw.send_raw(0x21, burst.reports, burst.after);
      }
    }
    return std::nullopt;
  });
}

// The same, each read's reports all at once.
void script_device_info(Fw& fw, std::vector<std::vector<Bytes>> scripts) {
  std::vector<std::vector<Burst>> bursts;
  for (auto& reports : scripts) bursts.push_back({Burst{std::move(reports)}});
  script_device_info_in_bursts(fw, std::move(bursts));
}

// The reply's segments with one byte of one segment changed on the way (its checksum fails).
std::vector<Bytes> broken(std::vector<Bytes> reports, std::size_t segment, std::size_t byte, std::uint8_t flip) {
  reports[segment][byte] ^= flip;
  return reports;
}

// The reply's segments with one segment's header changed and its checksum made right again.
std::vector<Bytes> malformed(std::vector<Bytes> reports, std::size_t segment, std::size_t byte, std::uint8_t value) {
  Bytes& r = reports[segment];
  r[byte] = value;
  r[2] = r[3] = 0;
  const auto crc = hidsim::frame::checksum(r);
  r[2] = static_cast<std::uint8_t>(crc);
  r[3] = static_cast<std::uint8_t>(crc >> 8);
  return reports;
}

// Adds an application report listener to the device through the library's exports, as a page
// does: `on_report` runs on the application's user-interface thread for each report, and the
// reading thread waits for it.
void listen_to_reports(DeviceId id, std::function<void(const Bytes&)> on_report) {
  auto& host = quvo::test::FakeHost::instance();
  const std::uint64_t fn = host.make_function([on_report](const std::vector<quvo::test::HostMsg>& args) {
    if (args.size() == 2) on_report(args[1].bytes);
    return quvo::test::output_flag(true);
  });
  Bytes made;
  host.run_on_ui([&] { made = call_sync(543, Args().u64(fn)); });
  ASSERT_EQ(made.size(), 13u);
  std::uint64_t listener = 0;
  std::memcpy(&listener, made.data() + 1, 8);
  bridge::pool(Obj::SafeCallback2u128Vecu8).increment(listener);  // the count a lent argument gives back
  EXPECT_EQ(call_posted(553, std::move(on(id).u64(listener))), (Bytes{0}));
}

// One call of a row: it starts once `ready` holds (after the call before it answered, when
// `after_previous`), and answers one of `accepted`.
struct Call {
  const char* what;
  bool after_previous;
  std::function<bool()> ready;
  std::function<Answer(DeviceId)> run;
  std::vector<Answer> accepted;
};

// A device set up by `arrange`, and calls to it, each on a thread of its own; the device's
// requests wait `reply` for their replies.
struct Row {
  const char* name;
  std::function<void(Fw&, const std::string& path)> arrange;
  std::vector<Call> calls;
  std::chrono::milliseconds reply{1000};
};

class RequestPathBridge : public quvo::test::ProtocolTest {
 protected:
  void SetUp() override {
    quvo::test::FakeHost::instance();
    ProtocolTest::SetUp();
    // Reports sent back to back follow each other within this, also on a loaded machine.
    rt::timing().segment_follow = 250ms;
  }

  // Each row on a device of its own, plugged in for it; `path` is its interface meanwhile.
  void run_rows(std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      Fw* fw = nullptr;
      hidsim::DeviceId sim = 0;
      const DeviceId id = plug_protocol(hidsim::descriptors::protocol_21(), &fw, &sim);
      path_ = hidsim::interface_path(sim, 0);
      hidsim::clear_written();
      rt::timing().reply = row.reply;
      row.arrange(*fw, path_);
      std::vector<std::shared_future<Answer>> answers;
      for (const Call& call : row.calls) {
        std::shared_future<Answer> previous = answers.empty() ? std::shared_future<Answer>() : answers.back();
        answers.push_back(std::async(std::launch::async, [&call, previous, id] {
                            if (call.after_previous) previous.wait();
                            EXPECT_TRUE(call.ready()) << call.what;
                            return call.run(id);
                          }).share());
      }
      for (std::size_t i = 0; i < row.calls.size(); ++i) {
        EXPECT_THAT(quvo::test::ready_within(answers[i], row.calls[i].what), testing::AnyOfArray(row.calls[i].accepted))
            << row.calls[i].what;
      }
      hidsim::clear_faults(path_);
    }
  }

  static bool always() { return true; }
  static Answer info_read(DeviceId id) { return read_device_info(id); }

  std::string path_;
};

// A reply that lost its rest, a reply whose first or a middle segment broke, a reply whose rest
// comes late, a late part of a reply nobody waits for any more, a slow device or a slow
// application between the segments of a reply, replies of one key right behind a lost or a
// broken one, a broken report naming the key, a screen stream with a broken packet, and a long
// write with short reads beside it: each call answers what it asked for, whole, or absent; never
// bytes of two packets glued, never a packet cut short, never a good reply dropped for a broken
// one, and no call fails for waiting behind another.
TEST_F(RequestPathBridge, RepliesWithALostOrLatePartAndWritesBesideOthers) {
  const Bytes head_lost = pattern(150, 1);  // three segments: 56 + 56 + 38
  const Bytes own_40 = pattern(40, 0x40), own_42 = pattern(42, 0x60);
  const Bytes late = pattern(64, 0x10), own_64 = pattern(64, 0x80);  // two segments: 56 + 8
  std::vector<Bytes> broken_head = segments(0x00, pattern(100, 7));
  broken_head[0][10] ^= 0xFF;
  const Bytes three = pattern(150, 0x30), own_30 = pattern(30, 0x90), slow = pattern(100, 0x21);
  const Bytes long_record = pattern(150 * 56, 3);  // 150 reports each way
  const Bytes info = pattern(40, 0xA0);
  const auto long_write_under_way = [&] { return hidsim::wait_for_written(path_, 5, quvo::test::kWait); };
  Fw* model = nullptr;
  const auto requests_came = [&](std::size_t n) {
    return [&model, n] { return model->wait_for_requests(n, quvo::test::kWait); };
  };
  // A middle segment the decoder cannot read, then the next read's own reply.
  const auto middle_unreadable = [&](std::vector<Bytes> reply) {
    return [reply, &own_30](Fw& fw, const std::string&) { script_device_info(fw, {reply, segments(0x00, own_30)}); };
  };
  const std::vector<Call> absent_then_own_30 = {{"first read", false, always, info_read, {std::nullopt}},
                                                {"next read", true, always, info_read, {own_30}}};
  // A's reply comes only after A stopped waiting and loses its rest; B starts once the device's
  // reports of it were read, and B's own reply comes more than back to back behind them.
  std::atomic<std::size_t> reports_read{0};
  const auto reply_after_a_late_part = [&](const char* name, std::vector<Bytes> late_part, Bytes own) -> Row {
    const auto late_part_read = [&, late_part] {
      const std::size_t before = reports_read.load();
      hidsim::push_inputs(path_, late_part);
      return hidsim::wait_until([&] { return reports_read.load() >= before + late_part.size(); }, quvo::test::kWait);
    };
    return {name,
            [own](Fw& fw, const std::string&) {
              script_device_info_in_bursts(fw, {{}, {Burst{segments(0x00, own), 300ms}}});
            },
            {{"read whose reply comes late", false, always,
              [&](DeviceId id) {
                listen_to_reports(id, [&](const Bytes& report) {
                  if (report.size() > 8 && report[6] == 0x00) ++reports_read;
                });
                return info_read(id);
              },
              {std::nullopt}},
             {"next read", true, late_part_read, info_read, {own}}},
            3000ms};
  };
  const Bytes own_100 = pattern(100, 0xA0);
  const Bytes a_150 = pattern(150, 0x01), b_150 = pattern(150, 0x81);
  // Two reads of one key at once; the device answers both when the second comes.
  const auto two_reads_answered = [&](std::vector<Burst> answer) {
    return [&model, answer](Fw& fw, const std::string&) {
      model = &fw;
      script_device_info_in_bursts(fw, {{}, answer});
    };
  };
  const auto a_with_broken = [&](std::size_t segment) { return broken(segments(0x00, a_150), segment, 20, 0xFF); };
  const auto b_with_broken = [&](std::size_t segment) { return broken(segments(0x00, b_150), segment, 20, 0xFF); };
  // A broken report whose command byte reads as the device-information read's.
  std::vector<Bytes> named_00 = segments(0x02, pattern(30, 5));
  named_00[0][6] = 0x00;
  // A screen of 2000 bytes streamed in 40 one-report packets, the one at 500 broken.
  const Bytes screen = pattern(2000, 3);
  Bytes screen_seen = screen;
  std::fill(screen_seen.begin() + 500, screen_seen.begin() + 550, 0);
  run_rows({
      {"lost tail",
       [&](Fw& fw, const std::string&) {
         const auto first = segments(0x00, head_lost);
         script_device_info(fw, {{first[0], first[1]}, segments(0x00, own_40)});
       },
       {{"first read", false, always, info_read, {std::nullopt}}, {"next read", true, always, info_read, {own_40}}}},
      {"broken head",
       [&](Fw& fw, const std::string&) { script_device_info(fw, {{broken_head[0]}, segments(0x00, own_42)}); },
       {{"first read", false, always, info_read, {std::nullopt}}, {"next read", true, always, info_read, {own_42}}}},
      {"late tail",
       [&](Fw& fw, const std::string&) {
         const auto first = segments(0x00, late);
         script_device_info(fw, {{first[0]}, joined({{first[1]}, segments(0x00, own_64)})});
       },
       {{"first read", false, always, info_read, {std::nullopt}},
        {"next read", true, always, info_read, {late, own_64}}}},
      {"long write with short reads beside it",
       [&](Fw& fw, const std::string& path) {
         fw.set_list(0x10, {Bytes(long_record.size(), 0)});
         fw.set_record(0x00, 0, info);
         hidsim::Faults slow;
         slow.write_delay = 10ms;  // the write takes 1.5 s and more
         hidsim::set_faults(path, slow);
       },
       {{"long write", false, always, [&](DeviceId id) { return write_key_info(id, 0, long_record); }, {long_record}},
        {"read beside it", false, long_write_under_way, info_read, {info}},
        {"another read beside it", false, long_write_under_way, info_read, {info}},
        {"a read after that", true, always, info_read, {info}}}},
      {"late tail, the next reply 300 ms behind it",
       [&](Fw& fw, const std::string&) {
         const auto first = segments(0x00, late);
         script_device_info_in_bursts(fw, {{Burst{{first[0]}}}, {Burst{{first[1]}}, Burst{segments(0x00, own_64), 300ms}}});
       },
       {{"first read", false, always, info_read, {std::nullopt}},
        {"next read", true, always, info_read, {late, own_64}}},
       3000ms},
      {"a slow device: the last segment 1.2 s after the one before",
       [&](Fw& fw, const std::string&) {
         const auto all = segments(0x00, three);
         script_device_info_in_bursts(fw, {{Burst{{all[0], all[1]}}, Burst{{all[2]}, 1200ms}}});
       },
       {{"read", false, always, info_read, {three}}},
       3000ms},
      {"the application's report listener busy 1.2 s on the first segment",
       [&](Fw& fw, const std::string&) { fw.set_record(0x00, 0, slow); },
       {{"read", false, always,
         [](DeviceId id) {
           listen_to_reports(id, [](const Bytes& report) {
             if (report.size() > 8 && report[6] == 0x00 && (report[5] >> 2) == 1) std::this_thread::sleep_for(1200ms);
           });
           return info_read(id);
         },
         {slow}}},
       3000ms},
      {"a middle segment broken in its index byte", middle_unreadable(broken(segments(0x00, three), 1, 7, 0x05)),
       absent_then_own_30},
      {"a middle segment broken in its command byte", middle_unreadable(broken(segments(0x00, three), 1, 6, 0x07)),
       absent_then_own_30},
      {"a middle segment whose length field is below 4",
       middle_unreadable(malformed(segments(0x00, three), 1, 4, 0x02)), absent_then_own_30},
      {"a middle segment with echo 05", middle_unreadable(malformed(segments(0x00, three), 1, 1, 0x05)),
       absent_then_own_30},
      {"two reads of one key at once after a lost packet",
       [&](Fw& fw, const std::string&) {
         model = &fw;
         script_device_info(fw, {{segments(0x00, pattern(100, 1))[0]}, segments(0x00, own_40), segments(0x00, own_40)});
       },
       {{"read that loses its reply", false, always, info_read, {std::nullopt}},
        {"read after it", true, always, info_read, {own_40}},
        {"read beside that", false, requests_came(2), info_read, {own_40}}}},
      {"a broken reply with a good one of its key right behind it",
       [&](Fw& fw, const std::string&) {
         model = &fw;
         script_device_info(fw, {{}, {broken(segments(0x00, own_42), 0, 12, 0xFF)[0], segments(0x00, own_40)[0]}});
       },
       {{"read whose reply breaks", false, always, info_read, {std::nullopt}},
        {"read beside it", false, requests_came(1), info_read, {own_40}}}},
      reply_after_a_late_part("lost tail, its head after the time-out",
                              {segments(0x00, head_lost)[0], segments(0x00, head_lost)[1]}, own_40),
      reply_after_a_late_part("a lone first segment after the time-out", {segments(0x00, pattern(100, 1))[0]},
                              own_100),
      {"two replies of one key, each with a broken segment",
       two_reads_answered({Burst{joined({a_with_broken(1), b_with_broken(0)})}}),
       {{"first read", false, always, info_read, {std::nullopt, a_150}},
        {"second read", false, requests_came(1), info_read, {std::nullopt, b_150}}}},
      {"a reply with a broken middle segment, the next reply of its key 1.5 s behind",
       two_reads_answered({Burst{a_with_broken(1)}, Burst{segments(0x00, b_150), 1500ms}}),
       {{"first read", false, always, info_read, {std::nullopt, a_150}},
        {"second read", false, requests_came(1), info_read, {b_150}}},
       3000ms},
      {"a late broken one-segment reply, then the next read's own",
       [&](Fw& fw, const std::string&) {
         script_device_info(fw, {{}, joined({{broken(segments(0x00, own_42), 0, 12, 0xFF)[0]}, segments(0x00, own_40)})});
       },
       {{"read whose reply comes late", false, always, info_read, {std::nullopt}},
        {"next read", true, always, info_read, {own_40}}}},
      {"a broken report naming the key, then the read's own reply",
       [&](Fw& fw, const std::string&) { script_device_info(fw, {joined({broken(named_00, 0, 12, 0xFF), segments(0x00, own_40)})}); },
       {{"read", false, always, info_read, {own_40}}},
       3000ms},
      {"a screen stream with a broken packet",
       [&](Fw& fw, const std::string&) {
         fw.set_fault(0x25, 0, Fw::Fault::silence(-1));
         fw.set_record(0x00, 0, info);
         fw.set_handler(0x25, [&fw, &screen](const Fw::Request&) -> std::optional<Fw::Reply> {
           std::vector<Bytes> stream;
           for (std::uint32_t at = 0; at < screen.size(); at += 50) {
             Bytes packet{static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8), 0, 0};
             packet.insert(packet.end(), screen.begin() + at, screen.begin() + at + 50);
             stream.push_back(segments(0x25, packet)[0]);
             if (at == 500) stream.back()[20] ^= 0xFF;
           }
           fw.send_raw(0x21, stream);
           return std::nullopt;
         });
       },
       {{"pull", false, always, [](DeviceId id) { return pull_screen(id, 2000); }, {Bytes(2000, 0)}},
        {"read behind the stream", true, always, info_read, {info}},
        {"pull again", true, always, [](DeviceId id) { return pull_screen(id, 2000); }, {screen_seen}}}},
  });
}

// Normal replies in one, two and three segments, two replies whose segments interleave, and a
// screen-buffer packet or a broadcast between the segments of a reply: each reply is whole, and
// handed over as its last segment comes (a reply held back would be handed over only as its
// request's time limit ends here: too late).
TEST_F(RequestPathBridge, ReplyShapes) {
  rt::timing().segment_gap = std::chrono::hours(1);
  rt::timing().segment_follow = 0ms;
  const Bytes one = pattern(40, 1), two = pattern(100, 2), three = pattern(150, 3);
  const Bytes system = pattern(120, 0x50), screen = pattern(8, 0xE0);
  const auto answered = [](Bytes payload) {
    return [payload](Fw& fw, const std::string&) { fw.set_record(0x00, 0, payload); };
  };
  Fw* model = nullptr;
  const auto info_requested = [&] { return model->wait_for_requests(1, quvo::test::kWait); };
  run_rows({
      {"one segment", answered(one), {{"read", false, always, info_read, {one}}}},
      {"two segments", answered(two), {{"read", false, always, info_read, {two}}}},
      {"three segments", answered(three), {{"read", false, always, info_read, {three}}}},
      {"two keys interleaved",
       [&](Fw& fw, const std::string&) {
         model = &fw;
         const auto a = segments(0x00, two), b = segments(0x02, system);
         script_device_info(fw, {{}});
         // The second request's answer brings both replies, their segments interleaved.
         fw.set_fault(0x02, 0, Fw::Fault::silence(-1));
         fw.set_handler(0x02, [&fw, all = std::vector<Bytes>{a[0], b[0], b[1], a[1], b[2]}](const Fw::Request&) {
           fw.send_raw(0x21, all);
           return std::optional<Fw::Reply>();
         });
       },
       {{"device information", false, always, info_read, {two}},
        {"system information", false, info_requested, [](DeviceId id) { return read_system_info(id); }, {system}}}},
      {"a screen-buffer packet between the segments",
       [&](Fw& fw, const std::string&) {
         fw.set_fault(0x25, 0, Fw::Fault::silence(-1));  // the pulls' own packets never come
         Bytes packet{0, 0, 0, 0};
         packet.insert(packet.end(), screen.begin(), screen.end());
         const auto a = segments(0x00, three);
         script_device_info(fw, {{a[0], segments(0x25, packet)[0], a[1], a[2]}});
       },
       {{"pull", false, always, [](DeviceId id) { return pull_screen(id, 8); }, {Bytes(8, 0)}},
        {"read", true, always, info_read, {three}},
        {"pull again", true, always, [](DeviceId id) { return pull_screen(id, 8); }, {screen}}}},
      {"a broadcast between the segments",
       [&](Fw& fw, const std::string&) {
         const auto a = segments(0x00, two);
         const Bytes load{0x04, 77};
         script_device_info(fw, {{a[0], hidsim::frame::encode(0x21, 0, 0xFF, 0, 0, load, 64)[0], a[1]}});
       },
       {{"read", false, always, info_read, {two}}, {"status", true, always, cpu_usage, {Bytes{77}}}}},
  });
}

}  // namespace request_path_bridge
