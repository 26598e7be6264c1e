// SPDX-License-Identifier: MIT
// The transmit ticker: the discovery command on every Ethernet adapter, every two seconds.
#pragma once

#include <cstdint>

#include "thread/thread.h"
#include "thread/ticker.h"

// At every period, first posts a DiscoveryTick to the discovery thread (so
// that the database ages even when nothing can be sent), then sends one
// discovery command to UDP port 3956 at the directed broadcast address of
// each Ethernet adapter's first IPv4 address, every adapter with the same
// request id. A failed send is logged and the later adapters still get the
// command; an adapter list that cannot be read is logged and ends the tick.
class DiscoveryTx : public Vexlor::Ticker {
public:
  static constexpr unsigned PERIOD_US = 2000000;

  // `sock` is the receive thread's socket, which it keeps open for as long as
  // this ticker lives. Idle until started.
  DiscoveryTx(Vexlor::Thread *protocol, int sock);
  ~DiscoveryTx() override;

  // The ticker thread only.
  void tick() override;

private:
  void send_to(uint32_t broadcast, const uint8_t *command, std::size_t length) const;

  Vexlor::Thread *protocol_; // the discovery thread: target of the ticks; not owned
  uint16_t request_id_ = 1;  // of the next command; the ticker thread only
  int sock_;                 // not owned
};
