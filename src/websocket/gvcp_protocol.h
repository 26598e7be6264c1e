// SPDX-License-Identifier: MIT
// The JSON control channel's protocol: one control session per camera.
#pragma once

#include "websocket/protocol_names.h"
#include "websocket/ws_protocol.h"

// A control request that finds the camera's session closing is held for that
// session's end and then goes to a new one (send_when_open), unless its
// sender's stop has closed the connection meanwhile (_GvcpMessage::closed):
// that one fails with status 2 and opens no connection. A later close of the
// camera's session (an open's bound, a camera-lost close) fails the requests
// held then with status 2, as it fails those queued on the session.
class GvcpProtocol : public WsProtocol {
public:
  static constexpr const char *NAME = ProtocolNames::GVCP;
  // A reply is taken from one receive of at most this many bytes.
  static constexpr std::size_t RX_BUFFER_SIZE = ProtocolNames::TEXT_RX_BUFFER_SIZE;

  explicit GvcpProtocol(lws_protocols *slot);

  WsSession *make_session(lws_context *context, std::string address) override;
  // A close request, which first fails the requests held for the camera.
  void handle_message(Vexlor::Message *message) override;
  // Also gives the request the cause of a connection that failed at once,
  // for its sender to report.
  void refuse(Vexlor::Message *message, const Vexlor::Exception &exception) override;

protected:
  bool refuses_held(const Vexlor::Message *message) const override;
};
