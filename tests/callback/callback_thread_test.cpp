// SPDX-License-Identifier: MIT
// Which registrations start and stop the callback thread, seen from the process's threads.
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lifetime_scenarios.h"
#include "support/process_counts.h"
#include "vexlor/vexlor.h"

namespace {

using VexlorTestSupport::thread_count;

// A thread that has been joined may linger in the task list for a moment.
bool thread_count_becomes(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (thread_count() != expected) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The count before a test: the first thread a process creates may bring a
// helper thread of a sanitizer's runtime with it, so one is created first.
int base_thread_count() {
  std::thread([] {}).join();
  return thread_count();
}

// The scenarios that registrations alone can play. A running callback thread
// shows as four more threads of the process: its own and discovery's three
// (the discovery thread, its receive thread and its ticker).
std::vector<CallbackTestSupport::Scenario> black_box_scenarios() {
  std::vector<CallbackTestSupport::Scenario> scenarios;
  for (const auto &scenario : CallbackTestSupport::lifetime_scenarios)
    if (!scenario.uses())
      scenarios.push_back(scenario);
  return scenarios;
}

class CallbackThread : public ::testing::TestWithParam<CallbackTestSupport::Scenario> {};

TEST_P(CallbackThread, RunsExactlyWhileSomeClientNeedsIt) {
  const int base = base_thread_count();
  CallbackTestSupport::run_scenario(
      GetParam(), [base](bool running) { return thread_count_becomes(base + (running ? 4 : 0)); },
      [] {});
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CallbackThread, ::testing::ValuesIn(black_box_scenarios()),
                         CallbackTestSupport::scenario_name);

} // namespace
