// SPDX-License-Identifier: MIT
// Which cameras discovery accepts, and the camera-found record it builds for them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "discovery/discovery_datagram.h"
#include "vexlor/vexlor.h"

namespace Vexlor {

// A device version read as major, minor and patch numbers.
struct DeviceVersion {
  int major;
  int minor;
  int patch;
};

// Whether a manufacturer name is the series' maker: the whole text equals
// "vexlor", ignoring ASCII case.
bool is_vexlor_manufacturer(const std::string &name);

// Reads a device version text: the parts between dots (empty parts skipped),
// the first three read as numbers in the manner of atoi (leading blanks, a
// sign, decimal digits; no digits read 0), clamped to int; a missing part
// reads 0.
DeviceVersion parse_device_version(const std::string &text);

// Whether firmware of this version is supported: 2.3.6 or later.
bool is_supported_version(const DeviceVersion &version);

// Copies the acknowledgement's texts into an initialised record, each up to
// its field's width or its first NUL, and leaves every flag word as it is.
void copy_camera_information(const std::array<uint8_t, ACKNOWLEDGEMENT_BYTES> &datagram,
                             VX_CAMERA_INFORMATION &record);

} // namespace Vexlor
