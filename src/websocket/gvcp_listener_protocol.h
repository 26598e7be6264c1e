// SPDX-License-Identifier: MIT
// The listener channel: the camera's notices after "notify".
#pragma once

#include "websocket/protocol_names.h"
#include "websocket/ws_protocol.h"

// This version makes no session of its own on it (see WsProtocol::make_session).
class GvcpListenerProtocol : public WsProtocol {
public:
  static constexpr const char *NAME = ProtocolNames::GVCP_LISTENER;
  static constexpr std::size_t RX_BUFFER_SIZE = ProtocolNames::TEXT_RX_BUFFER_SIZE;

  explicit GvcpListenerProtocol(lws_protocols *slot) : WsProtocol(slot, NAME, RX_BUFFER_SIZE) {}
};
