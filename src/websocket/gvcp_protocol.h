// SPDX-License-Identifier: MIT
// The JSON control channel's protocol: one control session per camera.
#pragma once

#include "websocket/protocol_names.h"
#include "websocket/ws_protocol.h"

class GvcpProtocol : public WsProtocol {
public:
  static constexpr const char *NAME = ProtocolNames::GVCP;
  // A reply is taken from one receive of at most this many bytes.
  static constexpr std::size_t RX_BUFFER_SIZE = ProtocolNames::TEXT_RX_BUFFER_SIZE;

  explicit GvcpProtocol(lws_protocols *slot);

  WsSession *make_session(lws_context *context, std::string address) override;
};
