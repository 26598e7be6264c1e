// SPDX-License-Identifier: MIT
// The JSON control channel's protocol: one control session per camera.
#include "websocket/gvcp_protocol.h"

#include <utility>

#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/message.h"
#include "websocket/gvcp_message.h"
#include "websocket/gvcp_session.h"
#include "websocket/web_socket_message.h"

GvcpProtocol::GvcpProtocol(lws_protocols *slot) : WsProtocol(slot, NAME, RX_BUFFER_SIZE) {}

WsSession *GvcpProtocol::make_session(lws_context *context, std::string address) {
  return new GvcpSession(context, std::move(address));
}

void GvcpProtocol::handle_message(Vexlor::Message *message) {
  if (const auto *request = dynamic_cast<const _WebSocketMessage *>(message))
    fail_held(request->address());
  WsProtocol::handle_message(message);
}

void GvcpProtocol::refuse(Vexlor::Message *message, const Vexlor::Exception &exception) {
  logger_print(__FILE__, __LINE__, "Exception processing GVCP message: %s", exception.str().c_str());
  const auto *failure = dynamic_cast<const ConnectFailure *>(&exception);
  auto *request = dynamic_cast<_GvcpMessage *>(message);
  if (failure != nullptr && request != nullptr)
    request->set_failure(failure->cause());
  complete_message(message, 2);
}

bool GvcpProtocol::refuses_held(const Vexlor::Message *message) const {
  const auto *request = dynamic_cast<const _GvcpMessage *>(message);
  return request != nullptr && request->closed();
}
