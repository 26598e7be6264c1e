// SPDX-License-Identifier: MIT
// The receive thread: discovery's one UDP socket and the acknowledgements that reach it.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <memory>

#include "discovery/discovery_datagram.h"
#include "discovery/discovery_tx.h"
#include "platform/file_descriptor.h"
#include "platform/wake_event.h"
#include "thread/thread.h"

// Owns the UDP socket (broadcast enabled, not bound: the first command binds
// it to an ephemeral port, where the acknowledgements come back) and the
// transmit ticker that sends on it. Its loop waits on its wake-up event and
// the socket together; queued messages come before datagrams, and one
// datagram is read per wake-up of the socket. Each well-formed
// acknowledgement goes to the discovery thread as a DiscoveryMessage owned
// by this thread; anything else is dropped silently.
//
// The loop ends after handling its HALT, or at a receive failure other than
// finding nothing (logged "Exception during Discovery Rx; terminating: ...");
// from then on the thread refuses posts as after a HALT. The ticker runs on
// in either case until this object is deleted.
class DiscoveryRxTx : public Vexlor::Thread {
public:
  // Sets up the wake-up event, the socket and the ticker, starts the ticker
  // (the first command goes out at once) and opens the loop's gate. Throws
  // RuntimeError ("Could not create signal event", "Could not create
  // socket", "Could not set SO_BROADCAST", or the ticker's timer failure,
  // each with the system's error text), leaving nothing open or running.
  explicit DiscoveryRxTx(Vexlor::Thread *protocol);
  // Stops the ticker, then the loop; closes the socket and the event.
  ~DiscoveryRxTx() override;

  // Thread::post, then wakes the loop. Thread safe.
  void post(Vexlor::Message *message) override;
  // The receive loop. Receive thread only.
  void run() override;
  // Only the destructor's HALT comes here in the library. Receive thread only.
  void handle_message(Vexlor::Message *message) override;

private:
  // The socket, closed however the object ends, also a half-built one.
  class Socket : public Vexlor::FileDescriptor {
  public:
    Socket();
  };

  // Reads one datagram, if one is waiting.
  void receive();
  // Filters one datagram and posts it on.
  void on_datagram(const uint8_t *bytes, std::size_t length, const sockaddr_in &sender);

  Vexlor::Thread *protocol_; // the discovery thread; not owned
  Vexlor::WakeEvent signal_; // set by post
  Socket sock_;
  std::unique_ptr<DiscoveryTx> tx_;
  std::array<uint8_t, Vexlor::RECEIVE_BYTES> packet_buffer_{}; // receive thread only
};
