// Failures that reach an export's boundary end the process.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "quvo/boundary.h"
#include "quvo/wire.h"

namespace {

// Each check runs one bad call in a child process and passes only if that child dies with stderr
// matching the given text, so the test process itself survives.
class BridgeDeath : public testing::Test {
 protected:
  void SetUp() override {
    // This style re-executes the test binary for each child instead of only forking, so threads
    // already running here cannot leave it with held locks; the child runs SetUp again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    quvo::test::FakeHost::instance();
  }
};

TEST_F(BridgeDeath, UnknownIdsAndWrongModes) {
  const char* kUnreachable = "internal error: entered unreachable code";
  // 550 is synchronous, 576 pooled: each counts as unknown at the other dispatcher.
  const int past_the_end = quvo::wire::kMaxFunctionId + 1;
  // 506 and 511 bound a gap of ids that no function uses.
  for (int id : {0, -1, 506, 511, past_the_end, 576}) {
    SCOPED_TRACE(id);
    EXPECT_DEATH(core_dispatch_sync(id, core_vec_u8_new(0), 0, 0), kUnreachable);
  }
  for (int id : {0, -1, 509, past_the_end, 550}) {
    SCOPED_TRACE(id);
    EXPECT_DEATH(core_dispatch_primary(id, 1, core_vec_u8_new(0), 0, 0), kUnreachable);
  }
}

TEST_F(BridgeDeath, BadHandlesAndLengthsAtTheExports) {
  EXPECT_DEATH(core_arc_decrement_KeyInfo(reinterpret_cast<const void*>(std::uintptr_t{424242})), "KeyInfo");
  // Handles count from 1 per type, so 1 is plausible but not yet issued here.
  EXPECT_DEATH(core_arc_increment_Vecu8(reinterpret_cast<const void*>(std::uintptr_t{1})), "Vecu8");
  EXPECT_DEATH(core_vec_u8_new(-1), "negative length");
  EXPECT_DEATH(core_host_object_decode(12345), "unknown host object");
  EXPECT_DEATH(core_host_object_drop(12345), "unknown release record");
}

}  // namespace
