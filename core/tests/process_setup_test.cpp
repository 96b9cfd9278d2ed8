// The process set-up that every module's start runs first.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <csignal>

#include <gtest/gtest.h>

#include "api/process_setup.h"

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

}  // namespace
