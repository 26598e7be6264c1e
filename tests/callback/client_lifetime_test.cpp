// SPDX-License-Identifier: MIT
// Which clients leaving stop the callback thread, through the registry exports in-process.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "callback/callback_subsystem.h"
#include "support/log_capture.h"
#include "vexlor/vexlor.h"

namespace {

using VexlorTestSupport::LogCapture;

int ignore_event(int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *, void *) { return 0; }

enum class Op {
  REGISTER_WITH_CALLBACK,
  REGISTER_WITHOUT_CALLBACK,
  UNREGISTER,
  USE, // a use that needs the callback thread but registers nothing (a camera's event, a stream call)
};

struct Step {
  Op op;
  int client; // index of the client in the scenario
  bool running_after;
};

struct Scenario {
  const char *name;
  std::vector<Step> steps;
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

class CallbackThreadLifetime : public ::testing::TestWithParam<Scenario> {};

TEST_P(CallbackThreadLifetime, RunsExactlyWhileSomeClientNeedsIt) {
  LogCapture log;
  VX_CLIENT_HANDLE clients[3] = {};
  int number = 0;
  for (const Step &step : GetParam().steps) {
    switch (step.op) {
    case Op::REGISTER_WITH_CALLBACK:
      ASSERT_EQ(VX_register(&clients[step.client], ignore_event, nullptr), 0);
      break;
    case Op::REGISTER_WITHOUT_CALLBACK:
      ASSERT_EQ(VX_register(&clients[step.client], nullptr, nullptr), 0);
      break;
    case Op::UNREGISTER:
      ASSERT_EQ(VX_unregister(clients[step.client]), 0);
      break;
    case Op::USE:
      CallbackSubsystem::get_instance();
      break;
    }
    EXPECT_EQ(static_cast<bool>(CallbackSubsystem::find_instance()), step.running_after)
        << "after step " << number;
    ++number;
  }
  CallbackSubsystem::shutdown_instance();
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, CallbackThreadLifetime,
    ::testing::Values(
        Scenario{"LastCallbackClientStopsIt",
                 {{Op::REGISTER_WITH_CALLBACK, 0, true},
                  {Op::REGISTER_WITH_CALLBACK, 1, true},
                  {Op::UNREGISTER, 0, true},
                  {Op::UNREGISTER, 1, false}}},
        Scenario{"ClientWithoutCallbackLeavingKeepsItForCallbackClient",
                 {{Op::REGISTER_WITH_CALLBACK, 0, true},
                  {Op::REGISTER_WITHOUT_CALLBACK, 1, true},
                  {Op::UNREGISTER, 1, true},
                  {Op::UNREGISTER, 0, false}}},
        Scenario{"LastCallbackClientStopsItThoughClientsWithoutStay",
                 {{Op::REGISTER_WITHOUT_CALLBACK, 0, false},
                  {Op::REGISTER_WITH_CALLBACK, 1, true},
                  {Op::UNREGISTER, 1, false},
                  {Op::UNREGISTER, 0, false}}},
        Scenario{"LastClientStopsAThreadStartedWithoutCallback",
                 {{Op::REGISTER_WITHOUT_CALLBACK, 0, false},
                  {Op::USE, 0, true},
                  {Op::UNREGISTER, 0, false}}},
        Scenario{"ClientWithoutCallbackLeavingKeepsItForAnotherClient",
                 {{Op::REGISTER_WITHOUT_CALLBACK, 0, false},
                  {Op::REGISTER_WITHOUT_CALLBACK, 1, false},
                  {Op::USE, 0, true},
                  {Op::UNREGISTER, 0, true},
                  {Op::UNREGISTER, 1, false}}},
        Scenario{"UnregisteringNeverStartsIt",
                 {{Op::REGISTER_WITHOUT_CALLBACK, 0, false},
                  {Op::REGISTER_WITHOUT_CALLBACK, 1, false},
                  {Op::UNREGISTER, 0, false},
                  {Op::UNREGISTER, 1, false}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
