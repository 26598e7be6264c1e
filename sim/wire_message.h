// SPDX-License-Identifier: MIT
// One piece of output the camera writes on a connection.
#pragma once

#include <chrono>
#include <string>

namespace VexlorSim {

struct WireMessage {
  enum class Kind {
    Text,          // a whole text message
    FirstFragment, // the first fragment of a text message
    LastFragment,  // its continuation, which ends the message
    Binary,        // a whole binary message
    Close,         // close the connection
  };

  Kind kind;
  std::string bytes;
  // Not written before this time; later pieces wait behind it, so replies stay in order.
  std::chrono::steady_clock::time_point due{};
};

} // namespace VexlorSim
