// SPDX-License-Identifier: MIT
// The messages of discovery's transport to the discovery thread.
#pragma once

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstdint>

#include "discovery/discovery_datagram.h"
#include "thread/message.h"

// One well-formed discovery acknowledgement. Its owner is the receive thread
// that built it; the discovery thread deletes it after handling.
class DiscoveryMessage : public Vexlor::Message {
public:
  // The first bytes of the acknowledgement; zero beyond its length.
  std::array<uint8_t, Vexlor::ACKNOWLEDGEMENT_BYTES> datagram{};
  sockaddr_in sender{}; // where it came from
  std::chrono::steady_clock::time_point received = std::chrono::steady_clock::now();
};

// One period of the transmit ticker: the discovery database's clock. It has
// no owner; the discovery thread deletes it after handling.
class DiscoveryTick : public Vexlor::Message {};
