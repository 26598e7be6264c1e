// SPDX-License-Identifier: MIT
// Which clients leaving stop the callback thread, seen in-process through the instance.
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

INSTANTIATE_TEST_SUITE_P(Scenarios, CallbackThreadLifetime,
                         ::testing::ValuesIn(CallbackTestSupport::lifetime_scenarios),
                         CallbackTestSupport::scenario_name);

} // namespace
