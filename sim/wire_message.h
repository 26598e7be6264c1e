// SPDX-License-Identifier: MIT
// One piece of output the camera writes on a connection.
#pragma once

#include <chrono>
#include <string>

namespace VexlorSim {

struct WireMessage {
  enum class Kind {
    Text,
    Binary,
    Close, // close the connection
  };

  Kind kind;
  std::string bytes;
  // Not written before this time; later pieces wait behind it, so replies stay in order.
  std::chrono::steady_clock::time_point due{};
  // A message may go out in fragments: every fragment but the first is a
  // continuation, and only the last one has `fin`.
  bool continuation = false;
  bool fin = true;
};

} // namespace VexlorSim
