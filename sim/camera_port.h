// SPDX-License-Identifier: MIT
// Binding a TCP socket to a camera's port on one address.
#pragma once

#include <string>

namespace VexlorSim {

// Returns a TCP socket (close-on-exec, non-blocking, SO_REUSEADDR) bound to
// ADDRESS:7681; throws std::runtime_error when the address is not IPv4 or
// the port is taken there.
int bind_camera_port(const std::string &address);

} // namespace VexlorSim
