// SPDX-License-Identifier: MIT
// Making sockets inside another network namespace of the process's host.
#pragma once

#include <functional>
#include <string>

namespace VexlorSim {

// Runs `work` on a thread of its own that has joined the network namespace
// named by `path` (a file such as /proc/PID/ns/net), so that every socket
// `work` makes belongs to that namespace and stays there; with an empty path,
// runs it on the calling thread. Returns when `work` has; what it throws is
// thrown on, and a namespace that cannot be joined throws std::runtime_error.
void run_in_network_namespace(const std::string &path, const std::function<void()> &work);

} // namespace VexlorSim
