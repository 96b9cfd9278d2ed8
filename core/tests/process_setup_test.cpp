// The process set-up that every module's start runs first.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <csignal>

#include <gtest/gtest.h>

#include "api/process_setup.h"
#include "fake_host.h"
#include "quvo/boundary.h"

namespace {

TEST(ProcessSetup, KeepsAnExistingBacktraceSettingAndInstallsTheHookOnce) {
  ::setenv(quvo::kBacktraceVariable, "0", 1);
  quvo::default_process_setup();
  quvo::default_process_setup();
  EXPECT_STREQ(std::getenv(quvo::kBacktraceVariable), "0");
  EXPECT_TRUE(quvo::process_hook_installed());
}

TEST(ProcessSetupDeathTest, FailureReportsWhatAndTheStackThenEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ::unsetenv(quvo::kBacktraceVariable);
        quvo::default_process_setup();
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      "quvo_core failed: boom\nstack backtrace:");
}

TEST(ProcessSetupDeathTest, WithoutBacktracesOnlyTheFailureIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv(quvo::kBacktraceVariable, "0", 1);
        quvo::default_process_setup();
        std::terminate();
      },
      testing::KilledBySignal(SIGABRT), "quvo_core failed: terminate called without an active exception\n");
}

// The text of a Panic reply (action byte, then a length-prefixed text); "" for any other reply.
std::string panic_text(const quvo::test::Bytes& reply) {
  if (reply.size() < 5 || reply[0] != QUVO_REPLY_PANIC) return "";
  std::int32_t n = 0;
  std::memcpy(&n, reply.data() + 1, 4);
  return std::string(reply.begin() + 5, reply.begin() + 5 + n);
}

// A call that fails (one argument byte too many) answers its failure's text; once a module's start
// ran the set-up, the text ends in the failing thread's stack. Every such failure is reported on
// standard error. Run in a fresh process: the set-up is once per process.
TEST(ProcessSetupDeathTest, PanicRepliesCarryTheStackOnceAModuleStarted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string before = panic_text(quvo::test::call_sync(550, {0x01}));
        if (before.empty() || before.find("stack backtrace") != std::string::npos) std::_Exit(1);
        ::unsetenv(quvo::kBacktraceVariable);
        quvo::default_process_setup();
        const std::string after = panic_text(quvo::test::call_sync(550, {0x01}));
        if (after.rfind(before + "\nstack backtrace:\n  0: ", 0) != 0) std::_Exit(2);
        ::setenv(quvo::kBacktraceVariable, "0", 1);
        const std::string off = panic_text(quvo::test::call_sync(550, {0x01}));
        if (off != before + "\nstack backtrace disabled: set QUVO_BACKTRACE=1 to record one") std::_Exit(3);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      "quvo_core caught a failure: [^\n]*data length 1[^\n]*\n"
      "quvo_core caught a failure: [^\n]*data length 1[^\n]*\nstack backtrace:\n");
}

}  // namespace
