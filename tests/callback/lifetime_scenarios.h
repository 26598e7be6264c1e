// SPDX-License-Identifier: MIT
// Sequences of registrations and the callback thread's expected life, shared by
// the black-box and the in-process test of it; the steps serve the registry's test too.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexlor/vexlor.h"

namespace CallbackTestSupport {

enum class Op {
  REGISTER_WITH_CALLBACK,
  REGISTER_WITHOUT_CALLBACK,
  UNREGISTER,
  USE, // registers nothing: for the callback thread, a subscription or a stream call
};

struct Step {
  Op op;
  int client; // index of the client in the scenario
  bool running_after;
};

struct Scenario {
  const char *name;
  std::vector<Step> steps;
  bool uses() const {
    for (const Step &step : steps)
      if (step.op == Op::USE)
        return true;
    return false;
  }
};

inline void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

inline int ignore_event(int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *, void *) { return 0; }

// Performs one step on `client`; `use()` performs Op::USE.
template <typename Use> void apply_step(Op op, VX_CLIENT_HANDLE &client, Use use) {
  switch (op) {
  case Op::REGISTER_WITH_CALLBACK:
    ASSERT_EQ(VX_register(&client, ignore_event, nullptr), 0);
    break;
  case Op::REGISTER_WITHOUT_CALLBACK:
    ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
    break;
  case Op::UNREGISTER:
    ASSERT_EQ(VX_unregister(client), 0);
    break;
  case Op::USE:
    use();
    break;
  }
}

// Runs the steps; after each, `running()` must say whether the callback thread
// runs. `use()` performs Op::USE.
template <typename Running, typename Use>
void run_scenario(const Scenario &scenario, Running running, Use use) {
  VX_CLIENT_HANDLE clients[3] = {};
  int number = 0;
  for (const Step &step : scenario.steps) {
    apply_step(step.op, clients[step.client], use);
    if (::testing::Test::HasFatalFailure())
      return;
    EXPECT_TRUE(running(step.running_after)) << "after step " << number;
    ++number;
  }
}

inline const Scenario lifetime_scenarios[] = {
    {"LastCallbackClientStopsItAndTheNextStartsItAgain",
     {{Op::REGISTER_WITH_CALLBACK, 0, true},
      {Op::REGISTER_WITH_CALLBACK, 1, true},
      {Op::UNREGISTER, 0, true},
      {Op::UNREGISTER, 1, false},
      {Op::REGISTER_WITH_CALLBACK, 2, true},
      {Op::UNREGISTER, 2, false}}},
    {"ClientsWithoutCallbackStartNothing",
     {{Op::REGISTER_WITHOUT_CALLBACK, 0, false},
      {Op::REGISTER_WITHOUT_CALLBACK, 1, false},
      {Op::UNREGISTER, 0, false},
      {Op::UNREGISTER, 1, false}}},
    {"ClientWithoutCallbackLeavingKeepsItForCallbackClient",
     {{Op::REGISTER_WITHOUT_CALLBACK, 1, false},
      {Op::REGISTER_WITH_CALLBACK, 0, true},
      {Op::UNREGISTER, 1, true},
      {Op::UNREGISTER, 0, false}}},
    {"LastCallbackClientStopsItThoughClientsWithoutStay",
     {{Op::REGISTER_WITHOUT_CALLBACK, 0, false},
      {Op::REGISTER_WITH_CALLBACK, 1, true},
      {Op::UNREGISTER, 1, false},
      {Op::UNREGISTER, 0, false}}},
    {"LastClientStopsAThreadStartedWithoutCallback",
     {{Op::REGISTER_WITHOUT_CALLBACK, 0, false},
      {Op::USE, 0, true},
      {Op::UNREGISTER, 0, false}}},
    {"ClientWithoutCallbackLeavingKeepsItForAnotherClient",
     {{Op::REGISTER_WITHOUT_CALLBACK, 0, false},
      {Op::REGISTER_WITHOUT_CALLBACK, 1, false},
      {Op::USE, 0, true},
      {Op::UNREGISTER, 0, true},
      {Op::UNREGISTER, 1, false}}},
};

inline std::string scenario_name(const ::testing::TestParamInfo<Scenario> &info) {
  return info.param.name;
}

} // namespace CallbackTestSupport
