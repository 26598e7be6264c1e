// SPDX-License-Identifier: MIT
// The JSON control channel's protocol: one control session per camera.
#include "websocket/gvcp_protocol.h"

#include <utility>

#include "websocket/gvcp_session.h"

GvcpProtocol::GvcpProtocol(lws_protocols *slot) : WsProtocol(slot, NAME, RX_BUFFER_SIZE) {}

WsSession *GvcpProtocol::make_session(lws_context *context, std::string address) {
  return new GvcpSession(context, std::move(address));
}
