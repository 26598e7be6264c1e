// SPDX-License-Identifier: MIT
// Factory defaults of an Orvane-series camera's registers for each image sensor.
#pragma once

#include <cstdint>
#include <string>

#include "sim/register_model.h"
#include "sim/sim_types.h"

namespace VexlorSim {

// Register values with a meaning of their own.
constexpr std::uint32_t kStateIdle = 1;
constexpr std::uint32_t kKrnModeBit = 0x80000000u;

// The registers of a camera with the given sensor, served at `address`
// (which names the camera in its serial number and user-defined name).
// The values are consistent with each other: the ROI lies within the
// sensor's limits, the frame rate below the sensor's ceiling for that ROI,
// the session length within the image memory, and no recording exists.
RegisterModel orvane_registers(SensorType sensor, const std::string &address);

// The text register 0x00E8 holds for a user-defined name: the name in
// base 64 inside a frame of 4 leading and 7 trailing characters.
std::string framed_user_defined_name(const std::string &name);

} // namespace VexlorSim
