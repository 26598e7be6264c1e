// SPDX-License-Identifier: MIT
// The listener channel's protocol: one listener session per camera.
#include "websocket/gvcp_listener_protocol.h"

#include <utility>

#include "thread/message.h"
#include "websocket/gvcp_listener_message.h"
#include "websocket/gvcp_listener_session.h"

GvcpListenerProtocol::GvcpListenerProtocol(lws_protocols *slot) : WsProtocol(slot, NAME, RX_BUFFER_SIZE) {}

void GvcpListenerProtocol::subscribe(lws_context *context, Vexlor::Message *message) {
  send_when_open(context, dynamic_cast<_GvcpListenerMessage *>(message)->address(), message);
}

WsSession *GvcpListenerProtocol::make_session(lws_context *context, std::string address) {
  return new GvcpListenerSession(context, std::move(address));
}

bool GvcpListenerProtocol::refuses_held(const Vexlor::Message *message) const {
  const auto *request = dynamic_cast<const _GvcpListenerMessage *>(message);
  return request != nullptr && request->closed(); // its sender's exchanges were closed meanwhile
}

void GvcpListenerProtocol::stop_session(Vexlor::Message *message) {
  const std::string &address = dynamic_cast<_GvcpListenerMessage *>(message)->address();
  auto *session = static_cast<GvcpListenerSession *>(find_session(address.c_str()));
  if (session == nullptr) {
    complete_message(message, 2);
    return;
  }
  session->forget_owner();
  session->shutdown();
  complete_on_removal(address, message);
}

void GvcpListenerProtocol::forget_owner(const std::string &address) {
  if (auto *session = static_cast<GvcpListenerSession *>(find_session(address.c_str())))
    session->forget_owner();
}
