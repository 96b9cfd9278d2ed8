// The host's shutdown callbacks: posting stops once the last registration is shut down.
#include <gtest/gtest.h>

#include <string>

#include "bridge/callbacks.h"
#include "bridge/host.h"
#include "fake_host.h"
#include "quvo/boundary.h"

namespace {

using quvo::bridge::post_reply;
using quvo::bridge::ReplyWriter;

// The warning written when a reply to `port` is refused, or empty.
std::string post_to_closed_port() {
  auto& host = quvo::test::FakeHost::instance();
  const std::int64_t port = host.new_port();
  host.close_port(port);
  testing::internal::CaptureStdout();
  post_reply(port, ReplyWriter(QUVO_REPLY_SUCCESS));
  return testing::internal::GetCapturedStdout();
}

TEST(BridgeShutdown, LastShutdownSwitchesToTheDoNothingPoster) {
  auto& host = quvo::test::FakeHost::instance();
  void (*first)(void*) = core_create_shutdown_callback();
  void (*second)(void*) = core_create_shutdown_callback();
  ASSERT_NE(first, nullptr);

  first(nullptr);  // one registration left: posting is unchanged
  EXPECT_NE(post_to_closed_port(), "");
  const std::int64_t open = host.new_port();
  post_reply(open, ReplyWriter(QUVO_REPLY_SUCCESS));
  EXPECT_EQ(host.queued(open), 1u);

  second(nullptr);  // the last one: replies are dropped without a warning
  EXPECT_EQ(post_to_closed_port(), "");
  const std::int64_t later = host.new_port();
  post_reply(later, ReplyWriter(QUVO_REPLY_SUCCESS));
  EXPECT_EQ(host.queued(later), 0u);

  // Nobody answers callbacks any more: a call fails at once instead of waiting for ever.
  quvo::bridge::SafeCallbackString callback(quvo::bridge::HostRef::adopt(
      host.make_function([](const std::vector<quvo::test::HostMsg>&) { return quvo::test::output_flag(true); })));
  EXPECT_THROW(callback.call("after shutdown"), quvo::bridge::CallbackFailed);
}

}  // namespace
