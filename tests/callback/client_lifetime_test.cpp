// SPDX-License-Identifier: MIT
// Which clients leaving stop the callback thread, seen in-process through the instance.
#include <string>

#include <gtest/gtest.h>

#include "callback/callback_subsystem.h"
#include "lifetime_scenarios.h"
#include "support/log_capture.h"

namespace {

using CallbackTestSupport::Scenario;

class CallbackThreadLifetime : public ::testing::TestWithParam<Scenario> {};

TEST_P(CallbackThreadLifetime, RunsExactlyWhileSomeClientNeedsIt) {
  VexlorTestSupport::LogCapture log;
  CallbackTestSupport::run_scenario(
      GetParam(),
      [](bool expected) { return static_cast<bool>(CallbackSubsystem::find_instance()) == expected; },
      [] { CallbackSubsystem::get_instance(); });
  CallbackSubsystem::shutdown_instance();
}

// Unregistering runs under the API lock, where creating the callback thread
// could deadlock with its construction: with none there, it erases nothing and
// starts none.
TEST(CallbackThreadLifetimeUnregister, CreatesNoInstanceForTheLeavingClient) {
  VexlorTestSupport::LogCapture log;
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, CallbackTestSupport::ignore_event, nullptr), 0);
  CallbackSubsystem::shutdown_instance();
  ASSERT_TRUE(log.opened());
  ASSERT_FALSE(CallbackSubsystem::find_instance());
  const size_t before = log.text().size();
  EXPECT_EQ(VX_unregister(client), 0);
  EXPECT_FALSE(CallbackSubsystem::find_instance());
  EXPECT_EQ(log.text().substr(before), "");
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CallbackThreadLifetime,
                         ::testing::ValuesIn(CallbackTestSupport::lifetime_scenarios),
                         CallbackTestSupport::scenario_name);

} // namespace
