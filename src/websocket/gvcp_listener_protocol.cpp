// SPDX-License-Identifier: MIT
// The listener channel's protocol: one listener session per camera.
#include "websocket/gvcp_listener_protocol.h"

#include <exception>
#include <utility>

#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/message.h"
#include "websocket/gvcp_listener_message.h"
#include "websocket/gvcp_listener_session.h"

GvcpListenerProtocol::GvcpListenerProtocol(lws_protocols *slot) : WsProtocol(slot, NAME, RX_BUFFER_SIZE) {}

GvcpListenerProtocol::~GvcpListenerProtocol() {
  for (auto &pending : pending_stops_) {
    try {
      complete_message(pending.second, 1);
    } catch (const std::exception &exception) {
      logger_print(__FILE__, __LINE__, "Completing a listener stop request failed: %s", exception.what());
    }
  }
}

WsSession *GvcpListenerProtocol::make_session(lws_context *context, std::string address) {
  return new GvcpListenerSession(context, std::move(address));
}

void GvcpListenerProtocol::stop_session(Vexlor::Message *message) {
  const std::string &address = dynamic_cast<_GvcpListenerMessage *>(message)->address();
  auto *session = static_cast<GvcpListenerSession *>(find_session(address.c_str()));
  if (session == nullptr) {
    complete_message(message, 2);
    return;
  }
  session->forget_owner();
  pending_stops_.emplace(address, message);
  session->shutdown();
}

void GvcpListenerProtocol::forget_owner(const std::string &address) {
  if (auto *session = static_cast<GvcpListenerSession *>(find_session(address.c_str())))
    session->forget_owner();
}

void GvcpListenerProtocol::remove_session(lws *wsi, WsSession *session) {
  const std::string address = session->address();
  const bool known = find_session(address.c_str()) == session;
  WsProtocol::remove_session(wsi, session);
  if (!known)
    return;
  auto pending = pending_stops_.equal_range(address);
  while (pending.first != pending.second) {
    Vexlor::Message *message = pending.first->second;
    pending.first = pending_stops_.erase(pending.first);
    complete_message(message, 1);
  }
}
