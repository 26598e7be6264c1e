// SPDX-License-Identifier: MIT
// The limits a simulated camera holds its capture registers to, per sensor family.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/register_model.h"
#include "sim/sim_types.h"

namespace VexlorSim {

// Refuses stores outside the sensor's limits (the camera answers "Error" and
// keeps the value): bit-mode codes the family lacks (0xC020), an ROI outside
// its minimum and maximum or odd (0xD300, 0xD304), a frame rate from 24 to
// the ceiling of the ROI, read-out mode and cap (0xE824), an exposure outside
// 0xE83C to 1000000 / rate - 0xC0F0 (0xE82C), a session longer than the
// image memory (0xA030) and a trigger frame past the session (0xC080).
void guard_capture_limits(RegisterModel &model, SensorType sensor);

// Whether a store to `name` changes what the frame rate and exposure depend on.
bool affects_timing(const std::string &name);

// What the camera does once a capture change is complete: it lowers a frame
// rate above the new ceiling, then an exposure above the new bound, and adds
// what it lowered to `changed`.
void settle_capture(RegisterModel &model, SensorType sensor, std::vector<std::string> &changed);

} // namespace VexlorSim
