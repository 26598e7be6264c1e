// SPDX-License-Identifier: MIT
// Which leaving clients stop the callback and WebSocket threads, and in which order.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "callback/lifetime_scenarios.h"
#include "support/log_capture.h"
#include "vexlor/vexlor.h"
#include "websocket/web_socket.h"

namespace {

using CallbackTestSupport::Op; // Op::USE starts the WebSocket thread, as a camera request does

struct Step {
  Op op;
  int client;
  std::vector<std::string> lifecycle; // the threads' start and stop lines the step writes
};

struct Scenario {
  const char *name;
  std::vector<Step> steps;
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

const std::string START_CALLBACKS = "Create/start CallbackSubsystem";
const std::string STOP_CALLBACKS = "Shutdown/delete CallbackSubsystem";
const std::string START_DISCOVERY = "Create/start DiscoveryProtocol";
const std::string STOP_DISCOVERY = "Shutdown/delete DiscoveryProtocol";
const std::string START_WEBSOCKET = "Create/start WebSocket";
const std::string STOP_WEBSOCKET = "Shutdown/delete WebSocket";

// The texts of the start and stop lines in `log`, in order.
std::vector<std::string> lifecycle_lines(const std::string &log) {
  static const std::regex line(R"(: \S+\.cpp, \d+: ((Create/start|Shutdown/delete) \w+)\n)");
  std::vector<std::string> texts;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    texts.push_back((*it)[1]);
  return texts;
}

class LeavingClients : public ::testing::TestWithParam<Scenario> {};

TEST_P(LeavingClients, StopTheThreadsNoClientNeeds) {
  VexlorTestSupport::LogCapture log;
  ASSERT_TRUE(log.opened());
  VX_CLIENT_HANDLE clients[2] = {};
  int number = 0;
  for (const Step &step : GetParam().steps) {
    const size_t before = log.text().size();
    CallbackTestSupport::apply_step(step.op, clients[step.client], [] { WebSocket::get_instance(); });
    if (HasFatalFailure())
      return;
    EXPECT_EQ(lifecycle_lines(log.text().substr(before)), step.lifecycle) << "step " << number;
    ++number;
  }
  WebSocket::shutdown_instance();
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, LeavingClients,
    ::testing::Values(
        Scenario{"LastClientStopsTheCallbackThreadThenTheWebSocketThread",
                 {{Op::REGISTER_WITH_CALLBACK, 0, {START_CALLBACKS, START_DISCOVERY}},
                  {Op::USE, 0, {START_WEBSOCKET}},
                  {Op::UNREGISTER, 0, {STOP_CALLBACKS, STOP_DISCOVERY, STOP_WEBSOCKET}}}},
        Scenario{"WebSocketThreadStaysForAClientWithoutCallback",
                 {{Op::REGISTER_WITHOUT_CALLBACK, 1, {}},
                  {Op::REGISTER_WITH_CALLBACK, 0, {START_CALLBACKS, START_DISCOVERY}},
                  {Op::USE, 0, {START_WEBSOCKET}},
                  {Op::UNREGISTER, 0, {STOP_CALLBACKS, STOP_DISCOVERY}},
                  {Op::UNREGISTER, 1, {STOP_WEBSOCKET}}}},
        Scenario{"NextUseAfterTheLastClientStartsItAgain",
                 {{Op::REGISTER_WITHOUT_CALLBACK, 0, {}},
                  {Op::REGISTER_WITHOUT_CALLBACK, 1, {}},
                  {Op::USE, 0, {START_WEBSOCKET}},
                  {Op::UNREGISTER, 1, {}},
                  {Op::UNREGISTER, 0, {STOP_WEBSOCKET}},
                  {Op::REGISTER_WITHOUT_CALLBACK, 0, {}},
                  {Op::USE, 0, {START_WEBSOCKET}},
                  {Op::UNREGISTER, 0, {STOP_WEBSOCKET}}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
