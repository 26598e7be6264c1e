// SPDX-License-Identifier: MIT
// The listener channel's protocol: one listener session per camera.
#pragma once

#include <string>

#include "websocket/protocol_names.h"
#include "websocket/ws_protocol.h"

// Besides the base's shut-down requests it takes stop requests (a
// _GvcpListenerMessage with `stop`) from a camera's service thread: the
// session forgets its owner at once, so that nothing more reaches that
// thread, and closes; the request is completed (status 1) once the session
// has been removed, or at once (status 2) when the camera has none.
//
// A subscription request that finds the camera's session closing (a release,
// a camera-lost close) waits for that session's end and then goes to a new
// session, so that it is never written to a connection about to close;
// one whose sender's exchanges were closed meanwhile fails (status 2) instead.
//
// WebSocket thread only.
class GvcpListenerProtocol : public WsProtocol {
public:
  static constexpr const char *NAME = ProtocolNames::GVCP_LISTENER;
  // A notice comes in receives of at most this many bytes; longer ones in pieces.
  static constexpr std::size_t RX_BUFFER_SIZE = ProtocolNames::TEXT_RX_BUFFER_SIZE;

  explicit GvcpListenerProtocol(lws_protocols *slot);

  WsSession *make_session(lws_context *context, std::string address) override;

  // A subscription request: queued on the camera's session, made first when
  // there is none, or held until a closing session has ended (see above,
  // send_when_open). Throws as send_when_open.
  void subscribe(lws_context *context, Vexlor::Message *message);

  // A stop request of the camera's service thread, as above.
  void stop_session(Vexlor::Message *message);
  // The camera's session, if it has one, posts nothing more to its owner.
  void forget_owner(const std::string &address);

protected:
  bool refuses_held(const Vexlor::Message *message) const override;
};
