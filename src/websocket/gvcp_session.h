// SPDX-License-Identifier: MIT
// One camera's JSON control connection: one request in flight, replies matched by order.
#pragma once

#include <cstddef>
#include <string>

#include "websocket/json_text_writer.h"
#include "websocket/ws_session.h"

// The channel has no request identifiers: the next text message after a
// request was written is its reply. Requests wait in `tx_queue_` (each a
// GvcpMessage); the front one is the one in flight while `state_` is
// AWAITING_REPLY. A camera that breaks that pairing (a reply that does not
// come in one whole receive, text while no reply is awaited, or a binary
// message, which is never a reply) loses its
// connection, so that no later reply is matched to the wrong request; every
// request of that camera then completes with status 2 and other cameras are
// untouched.
//
// WebSocket thread only.
class GvcpSession : public WsSession {
public:
  enum State { IDLE = 0, AWAITING_REPLY = 1 };

  GvcpSession(lws_context *context, std::string address);
  ~GvcpSession() override;

  int established() override;
  int writable() override;
  int receive(const void *data, size_t length) override;
  void connection_lost(const std::string &cause) override;

private:
  // Completes the front request: removes it from the queue first.
  void complete_front(int status);

  State state_ = IDLE;
  JsonTextWriter json_;
};
