// SPDX-License-Identifier: MIT
// The listener channel's protocol: one listener session per camera.
#include "websocket/gvcp_listener_protocol.h"

#include <utility>
#include <vector>

#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/message.h"
#include "websocket/gvcp_listener_message.h"
#include "websocket/gvcp_listener_session.h"
#include "websocket/web_socket.h"

GvcpListenerProtocol::GvcpListenerProtocol(lws_protocols *slot) : WsProtocol(slot, NAME, RX_BUFFER_SIZE) {}

GvcpListenerProtocol::~GvcpListenerProtocol() {
  for (auto &waiting : std::exchange(waiting_, {}))
    complete_message(waiting.second, 2);
}

void GvcpListenerProtocol::subscribe(lws_context *context, Vexlor::Message *message) {
  const std::string &address = dynamic_cast<_GvcpListenerMessage *>(message)->address();
  WsSession *session = find_session(address.c_str());
  if (session != nullptr && session->shutting_down()) {
    waiting_.emplace(address, message);
    return;
  }
  get_or_make_session(context, address)->send(message);
}

void GvcpListenerProtocol::remove_session(lws *wsi, WsSession *session) {
  const std::string address = session->address();
  WsProtocol::remove_session(wsi, session);
  const auto range = waiting_.equal_range(address);
  if (range.first == range.second)
    return;
  std::vector<Vexlor::Message *> requests;
  for (auto waiting = range.first; waiting != range.second; ++waiting)
    requests.push_back(waiting->second);
  waiting_.erase(range.first, range.second);
  lws_context *context = lws_get_context(wsi);
  const auto *web_socket = static_cast<const WebSocket *>(lws_context_user(context));
  for (Vexlor::Message *request : requests) {
    if (web_socket == nullptr || web_socket->halted()) {
      complete_message(request, 2); // the context is going: no new connection
      continue;
    }
    if (dynamic_cast<_GvcpListenerMessage *>(request)->closed()) {
      complete_message(request, 2); // its sender's exchanges were closed meanwhile
      continue;
    }
    try {
      get_or_make_session(context, address)->send(request);
    } catch (const Vexlor::Exception &exception) {
      logger_print(__FILE__, __LINE__, "Exception processing GvcpListener message: %s", exception.str().c_str());
      complete_message(request, 2);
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
  session->shutdown();
  complete_on_removal(address, message);
}

void GvcpListenerProtocol::forget_owner(const std::string &address) {
  if (auto *session = static_cast<GvcpListenerSession *>(find_session(address.c_str())))
    session->forget_owner();
}
