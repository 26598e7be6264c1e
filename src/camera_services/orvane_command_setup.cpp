// SPDX-License-Identifier: MIT
// The camera series' recording commands: stores to the state change register.
#include "camera_services/orvane_operations.h"

namespace {

constexpr uint32_t SET = VX_FLAG_SET;
constexpr uint32_t ERR = VX_FLAG_ERR;
constexpr uint32_t CHG = VX_FLAG_CHG;

const ItemCheck<VX_COMMAND> state_check = {
    &VX_COMMAND::state_flags,
    {"0xD310", nullptr},
    "Did not receive expected status state change register (0xD310)",
    {&VX_COMMAND::state}};

} // namespace

void OrvaneOperations::command(VX_COMMAND *command, const std::string &address) {
  LoadChanges changes;
  VX_COMMAND &c = *command;
  VX_COMMAND read_back = initialised(VX_command_init, "VX_command_init");
  c.state_flags &= SET;
  plain_stores_.clear();
  if (c.state_flags & SET)
    checked([&] {
      switch (c.state) {
      case VX_CMD_1:
        plain_stores_.queue("0xC100", 0);
        plain_stores_.queue("0xD310", 1);
        break;
      case VX_CMD_2:
      case VX_CMD_3:
        plain_stores_.queue("0xD310", c.state);
        break;
      default:
        refuse(c.state_flags, "Format is not one of VX_CMD_*");
      }
    });

  if (plain_stores_.count() > 0) {
    const StoreResults results = store_registers(plain_stores_.stores, address);
    read_command(changes, &read_back, address);
    check_command_status(c, read_back, results);
    if (c.state != read_back.state || c.allowed != read_back.allowed) {
      c.state = read_back.state;
      c.allowed = read_back.allowed;
      c.state_flags |= CHG;
    }
  }
  c.overall_flags |= c.state_flags & (ERR | CHG);
}

void OrvaneOperations::check_command_status(VX_COMMAND &command, const VX_COMMAND &read_back,
                                            const StoreResults &results) {
  command.overall_flags = confirm_item(command, read_back, results, state_check);
}
