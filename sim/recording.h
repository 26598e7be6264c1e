// SPDX-License-Identifier: MIT
// The camera's recording state machine on its registers: commands, the recording, frame sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/register_model.h"

namespace VexlorSim {

// Camera states (0xE854) and the partition state (0xC100) of a finished recording.
constexpr std::uint32_t kStateArmed = 2;     // recording before the trigger
constexpr std::uint32_t kStateTriggered = 4; // recording after the trigger
constexpr std::uint32_t kStateRecorded = 8;  // a recording can be played back and downloaded
constexpr std::uint32_t kPartitionRecorded = 3;

// Bytes of one frame of the current ROI and bit mode (0xD300, 0xD304,
// 0xC020); 0 for an empty ROI.
std::uint32_t frame_bytes(const RegisterModel &model);

// The commands (stores to 0xD310) the present state takes: 1 returns to
// idle, 2 arms the recording, 4 triggers it.
bool command_allowed(const RegisterModel &model, std::uint32_t command);

// Carries out an accepted command; adds the registers it changed to `changed`.
void run_command(RegisterModel &model, std::uint32_t command, std::vector<std::string> &changed);

// Ends a recording as a trigger does: the session length's worth of frames
// with the trigger where 0xC080 puts it, state 8, partition state 3.
void finish_recording(RegisterModel &model, std::vector<std::string> &changed);

// Whether a store to 0xC290 starts a download now.
bool download_allowed(const RegisterModel &model, std::uint32_t value);

} // namespace VexlorSim
