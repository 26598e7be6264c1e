// SPDX-License-Identifier: MIT
// The camera's recording state machine on its registers: commands, the recording, frame sizes.
#include "sim/recording.h"

#include <algorithm>

#include "sim/orvane_registers.h"

namespace VexlorSim {
namespace {

std::uint32_t read(const RegisterModel &model, const char *name) {
  return model.value(name).value_or(0);
}

std::uint64_t round_up_div(std::uint64_t value, std::uint64_t divisor) {
  return (value + divisor - 1) / divisor;
}

} // namespace

std::uint32_t frame_bytes(const RegisterModel &model) {
  const std::uint64_t width = read(model, "0xD300");
  const std::uint64_t height = read(model, "0xD304");
  const std::uint32_t code = read(model, "0xC020");
  std::uint64_t line;
  if (code == 48)
    line = round_up_div(width, 5) * 8;
  else if (code == 3 || (code >= 32 && code <= 35))
    line = round_up_div(width, 3) * 4;
  else
    line = round_up_div(width, 4) * 4;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(line * height, 0xFFFFFFFFu));
}

bool command_allowed(const RegisterModel &model, std::uint32_t command) {
  std::uint32_t allowed;
  switch (read(model, "0xE854")) {
  case 0:
  case kStateIdle:
    allowed = 1 | 2;
    break;
  case kStateArmed:
    allowed = 1 | 4;
    break;
  case kStateTriggered:
    allowed = 0;
    break;
  default:
    allowed = 1;
    break;
  }
  return (command == 1 || command == 2 || command == 4) && (command & allowed) != 0;
}

void run_command(RegisterModel &model, std::uint32_t command, std::vector<std::string> &changed) {
  switch (command) {
  case 1:
    for (const char *name : {"0xC140", "0xC180", "0xC08C", "0xC090"})
      model.update(name, 0, changed);
    model.update("0xE854", kStateIdle, changed);
    break;
  case 2:
    model.update("0xC08C", 0, changed);
    model.update("0xC090", 0, changed);
    model.update("0xE854", kStateArmed, changed);
    break;
  case 4:
    finish_recording(model, changed);
    break;
  default:
    break;
  }
}

void finish_recording(RegisterModel &model, std::vector<std::string> &changed) {
  const std::uint64_t bytes = frame_bytes(model);
  const std::uint64_t frame_qw = ((bytes + 31) >> 5) * 2 + 2;
  const std::uint32_t length = read(model, "0xC010");
  const std::uint32_t overhead = read(model, "0xC01C");
  const auto frames =
      static_cast<std::uint32_t>(length > overhead ? (length - overhead) / frame_qw : 0);
  const std::uint32_t position = read(model, "0xC080");
  std::uint32_t trigger;
  if (position & 0x80000000u)
    trigger = std::min(position & 0x7FFFFFFFu, frames);
  else
    trigger = static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(frames > 0 ? frames - 1 : 0) * std::min(position, 100u) + 50) /
        100);
  model.update("0xC140", frames, changed);
  model.update("0xC180", trigger, changed);
  model.update("0xC08C", trigger, changed);
  model.update("0xC090", frames - trigger, changed);
  model.update("0xC100", kPartitionRecorded, changed);
  model.update("0xE854", kStateRecorded, changed);
}

bool download_allowed(const RegisterModel &model, std::uint32_t value) {
  return read(model, "0xE854") == kStateRecorded && read(model, "0xC100") == kPartitionRecorded &&
         (value & 0x800) != 0;
}

} // namespace VexlorSim
