// The bridge's exports, byte for byte, as another program calls them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/dispatch.h"
#include "bridge/host.h"
#include "fake_host.h"
#include "quvo/boundary.h"
#include "quvo/interface_hash.h"
#include "shared_library.h"

namespace {

using quvo::test::Args;
using quvo::test::Bytes;
using quvo::test::call_posted;
using quvo::test::call_sync;

std::string text_after(const Bytes& reply, std::size_t at) {
  std::int32_t n = 0;
  std::memcpy(&n, reply.data() + at, 4);
  return std::string(reply.begin() + static_cast<long>(at) + 4, reply.begin() + static_cast<long>(at) + 4 + n);
}

TEST(BridgeExports, LibraryNameExactBytes) {
  Bytes expected = {0x00, 0x09, 0x00, 0x00, 0x00};
  for (char c : std::string("quvo_core")) expected.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(call_sync(550, {}), expected);
  // A vector longer than the data decodes normally.
  EXPECT_EQ(call_sync(550, {}, 3), expected);
  // One argument byte too many: a Panic reply naming both numbers.
  const Bytes panic = call_sync(550, {0x01});
  ASSERT_FALSE(panic.empty());
  EXPECT_EQ(panic[0], QUVO_REPLY_PANIC);
  EXPECT_NE(text_after(panic, 1).find("data length 1, read position 0"), std::string::npos) << text_after(panic, 1);
}

TEST(BridgeExports, VersionTexts) {
  const Bytes version = call_sync(551, {});
  ASSERT_EQ(version[0], QUVO_REPLY_SUCCESS);
  EXPECT_TRUE(std::regex_match(text_after(version, 1), std::regex(R"(1\.2\.0\.428-[0-9a-f]{8})")))
      << text_after(version, 1);
  EXPECT_EQ(call_sync(551, {}), version);
  const Bytes built = call_sync(549, {});
  ASSERT_EQ(built[0], QUVO_REPLY_SUCCESS);
  EXPECT_TRUE(std::regex_match(text_after(built, 1),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << text_after(built, 1);
}

TEST(BridgeExports, ValidateDataLength) {
  const Bytes mismatch = call_posted(667, Args().bytes({1, 2, 3}).u64(4).text("x"));
  ASSERT_GE(mismatch.size(), 9u);
  EXPECT_EQ(Bytes(mismatch.begin(), mismatch.begin() + 5), (Bytes{0x01, 0x06, 0x00, 0x00, 0x00}));
  EXPECT_EQ(text_after(mismatch, 5), "x 数据长度错误: 期望 4, 实际 3");
  EXPECT_EQ(call_posted(667, Args().bytes({1, 2, 3, 4}).u64(4).text("x")), Bytes{0x00});
  // Arguments that do not decode answer a Panic reply on the port.
  EXPECT_EQ(call_posted(667, Args().bytes({1})).at(0), QUVO_REPLY_PANIC);
}

TEST(BridgeExports, SafeStringFromUtf8) {
  const Bytes bad = call_posted(578, Args().bytes({0xC0, 0x80}));
  ASSERT_GE(bad.size(), 9u);
  EXPECT_EQ(Bytes(bad.begin(), bad.begin() + 5), (Bytes{0x01, 0x05, 0x00, 0x00, 0x00}));
  EXPECT_EQ(text_after(bad, 5).rfind("UTF-8转换失败: ", 0), 0u) << text_after(bad, 5);
  EXPECT_EQ(call_posted(578, Args().bytes({})), (Bytes{0, 0, 0, 0, 0}));
  EXPECT_EQ(call_posted(578, Args().text("ok")), (Bytes{0, 2, 0, 0, 0, 'o', 'k'}));
}

TEST(BridgeExports, NowMillis) {
  const Bytes reply = call_posted(576, {});
  ASSERT_EQ(reply.size(), 9u);
  std::uint64_t millis = 0;
  std::memcpy(&millis, reply.data() + 1, 8);
  const auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count());
  EXPECT_LE(now - millis, 60'000u);
}

TEST(BridgeExports, ArgumentVectors) {
  std::uint8_t* empty = core_vec_u8_new(0);
  EXPECT_NE(empty, nullptr);
  core_vec_u8_free(empty, 0);
  core_free_sync_result(SyncResult{nullptr, 0, 0});

  std::uint8_t* v = core_vec_u8_new(4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], 0);
  std::memcpy(v, "\x01\x02\x03\x04", 4);
  v = core_vec_u8_resize(v, 4, 10);
  EXPECT_EQ(Bytes(v, v + 10), (Bytes{1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
  v = core_vec_u8_resize(v, 10, 3);
  EXPECT_EQ(Bytes(v, v + 3), (Bytes{1, 2, 3}));
  v = core_vec_u8_resize(v, 3, 0);
  EXPECT_NE(v, nullptr);
  core_vec_u8_free(v, 0);

  // Small vectors given back are reused for the next ones of their length: those come zero-filled
  // all the same, and a vector of another length is never handed out for them.
  for (const int len : {1, 3, 7, 8, 16, 17, 33, 64}) {
    for (int round = 0; round < 2; ++round) {
      std::uint8_t* used = core_vec_u8_new(len);
      std::memset(used, 0xA5, static_cast<std::size_t>(len));
      core_vec_u8_free(used, len);
      std::uint8_t* next = core_vec_u8_new(len);
      EXPECT_EQ(Bytes(next, next + len), Bytes(static_cast<std::size_t>(len), 0)) << "length " << len;
      std::memset(next, 0x5A, static_cast<std::size_t>(len));  // writable over its whole length
      core_vec_u8_free(next, len);
    }
  }
  std::uint8_t* short_one = core_vec_u8_new(2);
  core_vec_u8_free(short_one, 2);
  std::uint8_t* longer = core_vec_u8_new(18);  // same slot of the cache as length 2
  EXPECT_NE(longer, short_one);
  std::memset(longer, 1, 18);
  core_vec_u8_free(longer, 18);
  // Vectors given back on a thread that then ends are freed with it (the sanitizer build checks).
  std::thread([] {
    for (int len = 1; len <= 64; ++len) core_vec_u8_free(core_vec_u8_new(len), len);
  }).join();
}

TEST(BridgeExports, HostTableVersion) {
  const QuvoHostApiEntry none[] = {{nullptr, nullptr}};
  const QuvoHostApi v1{1, 0, none};
  const QuvoHostApi v2{2, 3, none};
  quvo::test::FakeHost::instance();
  EXPECT_EQ(core_init_host_api(&v1), -1);
  EXPECT_EQ(core_init_host_api(&v2), 0);  // also when the names the library looks for are missing
  quvo::test::FakeHost::instance().reinstall();
}

TEST(BridgeExports, ReplyToAClosedPortIsReleasedWithAWarning) {
  auto& host = quvo::test::FakeHost::instance();
  const std::int64_t port = host.new_port();
  host.close_port(port);
  testing::internal::CaptureStdout();
  quvo::bridge::post_reply(port, quvo::bridge::ReplyWriter(QUVO_REPLY_SUCCESS));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("port " + std::to_string(port)), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_EQ(host.queued(port), 0u);  // and the bytes were released (the sanitizer build checks it)
}

// The application binds the exports by name.
TEST(BridgeExports, ExportsAreFoundByName) {
  void* library = quvo::test::open_shared_library();
  ASSERT_NE(library, nullptr);
  const std::vector<std::string> names = quvo::test::boundary_export_names();
  EXPECT_EQ(names.size(), 15u + 104u + 10u);
  for (const std::string& name : names) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
}

// Every declared row is bound to a body with the same canonical text, and the library's hash is
// the one computed from the declarations.
TEST(BridgeExports, EveryDeclaredRowIsBound) {
  EXPECT_EQ(core_get_content_hash(), quvo::wire::kInterfaceHash);
  std::string bound;
  for (int id = 1; id <= quvo::wire::kMaxFunctionId; ++id) {
    if (const auto* entry = quvo::bridge::find_entry(id)) entry->canon(bound);
  }
  EXPECT_EQ(bound, quvo::wire::interface_rows_text());
  EXPECT_EQ(quvo::bridge::find_entry(506), nullptr);
}

// The call mode of every function id, as the application expects it: a wrong mode makes every
// call of that function fail on the application side.
TEST(BridgeExports, EveryIdHasItsCallMode) {
  using Ranges = std::vector<std::pair<int, int>>;
  const Ranges pooled = {{5, 5}, {18, 18}, {33, 33}, {53, 54}, {69, 69}, {75, 75}, {102, 102}, {109, 109},
                         {116, 116}, {128, 128}, {158, 158}, {165, 165}, {173, 173}, {187, 187}, {198, 198},
                         {214, 214}, {238, 238}, {249, 249}, {268, 268}, {311, 311}, {323, 323}, {341, 341},
                         {365, 365}, {392, 395}, {399, 399}, {441, 441}, {447, 447}, {456, 456}, {466, 466},
                         {483, 483}, {499, 499}, {515, 515}, {524, 524}, {531, 531}, {552, 552}, {558, 558},
                         {565, 566}, {575, 576}, {578, 578}, {663, 663}, {667, 667}};
  const Ranges async = {{547, 548}, {553, 553}, {560, 563}, {567, 571}, {573, 573}, {577, 577},
                        {579, 579}, {581, 608}, {611, 615}, {617, 620}, {623, 624}, {627, 628},
                        {630, 658}, {660, 662}, {665, 666}, {668, 668}};
  auto in = [](const Ranges& ranges, int id) {
    return std::any_of(ranges.begin(), ranges.end(), [id](auto r) { return r.first <= id && id <= r.second; });
  };
  std::map<int, std::string> modes;
  std::istringstream rows(quvo::wire::interface_rows_text());
  for (std::string line; std::getline(rows, line);) {
    std::istringstream words(line);
    int id = 0;
    std::string name, mode;
    if (words >> id >> name >> mode) modes[id] = mode;
  }
  for (int id = 1; id <= quvo::wire::kMaxFunctionId; ++id) {
    if (id >= 506 && id <= 511) {
      EXPECT_EQ(modes.count(id), 0u) << id;
      continue;
    }
    const char* expected = in(pooled, id) ? "pooled" : in(async, id) ? "async" : "sync";
    ASSERT_EQ(modes.count(id), 1u) << "no function has id " << id;
    EXPECT_EQ(modes[id], expected) << id;
  }
}

}  // namespace
