// SPDX-License-Identifier: MIT
// Recording commands through the exports: the stores, the camera's answer and the state read back.
#include <functional>
#include <string>
#include <vector>

#include "api_interface/setup_fixture.h"

namespace VexlorCameraTests {
namespace {

using VexlorSim::SimCamera;
using VexlorSim::StoreBehaviour;

struct CommandCase {
  const char *name;
  std::function<void(SimCamera &)> camera; // null: idle (state 1)
  uint32_t command;
  uint32_t allowed_in;       // the record's `allowed` as passed
  std::vector<Store> stores; // empty: the camera is not contacted
  uint32_t state, allowed;   // as the result holds them
  uint32_t flags;            // of `state` and the overall word alike
  const char *logged;
};

void in_state(SimCamera &camera, uint32_t state) { camera.set_register("0xE854", state); }

const char *const not_a_command = "Settings exception: Format is not one of VX_CMD_*";

const CommandCase cases[] = {
    // Idle allows 1 and 2 (mask 3): a record passed with that mask is unchanged.
    {"1 from idle, allowed as the camera's", nullptr, VX_CMD_1, 3, {{"0xC100", 0}, {"0xD310", 1}},
     1, 3, SET, nullptr},
    {"1 from idle, allowed 0", nullptr, VX_CMD_1, 0, {{"0xC100", 0}, {"0xD310", 1}}, 1, 3,
     SET | CHG, nullptr},
    {"2 arms", nullptr, VX_CMD_2, 5, {{"0xD310", 2}}, 2, 5, SET, nullptr},
    {"4 finishes a recording", [](SimCamera &c) { in_state(c, 2); }, VX_CMD_3, 1,
     {{"0xD310", 4}}, 8, 1, SET | CHG, nullptr},
    // The command is sent whatever the state allows; the camera's answer decides.
    {"4 while idle is refused by the camera", nullptr, VX_CMD_3, 3, {{"0xD310", 4}}, 1, 3,
     SET | ERR | CHG, nullptr},
    {"1 in state 4 is refused by the camera", [](SimCamera &c) { in_state(c, 4); }, VX_CMD_1, 0,
     {{"0xC100", 0}, {"0xD310", 1}}, 4, 0, SET | ERR | CHG, nullptr},
    {"0xC100 refused: its status is not looked at",
     [](SimCamera &c) { c.set_store_behaviour("0xC100", StoreBehaviour::Refuse); }, VX_CMD_1, 3,
     {{"0xC100", 0}, {"0xD310", 1}}, 1, 3, SET, nullptr},
    {"0xD310 omitted from the reply",
     [](SimCamera &c) { c.set_store_behaviour("0xD310", StoreBehaviour::Omit); }, VX_CMD_2, 3,
     {{"0xD310", 2}}, 1, 3, SET | ERR | CHG,
     "Did not receive expected status state change register (0xD310)"},
    {"0 is no command", nullptr, 0, 3, {}, 0, 3, SET | ERR, not_a_command},
    {"3 is no command", nullptr, 3, 3, {}, 3, 3, SET | ERR, not_a_command},
    {"8 is no command", nullptr, 8, 3, {}, 8, 3, SET | ERR, not_a_command},
};

class CommandSetup : public SetupTest {};

TEST_F(CommandSetup, StoresTheCommandAndConfirmsTheStateReadBack) {
  for (const CommandCase &c : cases) {
    SCOPED_TRACE(c.name);
    SimCamera &camera = start();
    if (c.camera)
      c.camera(camera);
    VX_COMMAND request;
    VX_command_init(&request, sizeof request);
    request.state = c.command, request.allowed = c.allowed_in;
    // Err and Chg of an earlier result are not read.
    request.state_flags = SET | ERR | CHG, request.overall_flags = ERR | CHG;
    VX_COMMAND result;
    const std::size_t before = log().size();
    ASSERT_EQ(VX_command_syn(client_, camera_, &request, &result), 0) << log();

    EXPECT_EQ(result.state, c.state);
    EXPECT_EQ(result.allowed, c.allowed);
    EXPECT_EQ(result.state_flags, c.flags);
    EXPECT_EQ(result.overall_flags, c.flags);
    expect_logged_since(before, c.logged);
    std::vector<Json::Value> expected;
    if (!c.stores.empty())
      expected = {store_request(c.stores), load_request(command_names)};
    EXPECT_EQ(exchanges(), texts(expected));
  }
}

} // namespace
} // namespace VexlorCameraTests
