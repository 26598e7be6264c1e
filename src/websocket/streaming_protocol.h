// SPDX-License-Identifier: MIT
// The protocol base of the three streaming channels: receive pieces, sessions and their ends.
#pragma once

#include <string>

#include "websocket/ws_protocol.h"

class StreamingSession;

// Receives of up to 0x20000 bytes; a session whose connection closes or fails
// has its thread stopped here before the base removes and deletes it.
//
// WebSocket thread only, as WsProtocol.
class StreamingProtocol : public WsProtocol {
public:
  StreamingProtocol(lws_protocols *slot, const char *name);

  int connection_error(lws *wsi, WsSession *session) override;
  int closed(lws *wsi, WsSession *session) override;

  // The camera's streaming session, made first (and connected) when there is
  // none; a failed connect propagates and leaves nothing behind.
  StreamingSession *streaming_session(lws_context *context, const std::string &address);
  StreamingSession *find_streaming_session(const std::string &address) const;
};

// One protocol per channel: each makes its own session class, and is named by it.
template <typename Session> class StreamingChannel : public StreamingProtocol {
public:
  static constexpr const char *NAME = Session::NAME;

  explicit StreamingChannel(lws_protocols *slot) : StreamingProtocol(slot, NAME) {}

  WsSession *make_session(lws_context *context, std::string address) override;
};
