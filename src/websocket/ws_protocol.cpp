// SPDX-License-Identifier: MIT
// The owner of every session of one sub-protocol, and the libwebsockets callback of all of them.
#include "websocket/ws_protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <strings.h>
#include <utility>
#include <vector>

#include "errors/exception.h"
#include "errors/logger.h"
#include "platform/error_text.h"
#include "thread/message.h"
#include "websocket/web_socket.h"
#include "websocket/web_socket_message.h"

WsProtocol::WsProtocol(lws_protocols *slot, const char *name, std::size_t rx_buffer_size) {
  std::memset(&entry_, 0, sizeof entry_);
  entry_.name = name;
  entry_.callback = ws_protocol_callback;
  entry_.per_session_data_size = 4;
  entry_.rx_buffer_size = rx_buffer_size;
  entry_.user = this;
  *slot = entry_;
}

WsProtocol::~WsProtocol() {
  for (auto &held : std::exchange(held_, {}))
    complete_message(held.second, 2);
  sessions_.clear();
  for (auto &pending : pending_shutdowns_) {
    try {
      complete_message(pending.second, 1);
    } catch (const Vexlor::Exception &exception) {
      logger_print(__FILE__, __LINE__, "Completing a shutdown request failed: %s", exception.str().c_str());
    } catch (const std::exception &exception) {
      logger_print(__FILE__, __LINE__, "Completing a shutdown request failed: %s", exception.what());
    }
  }
}

void WsProtocol::handle_message(Vexlor::Message *message) {
  auto *request = dynamic_cast<_WebSocketMessage *>(message);
  if (request == nullptr)
    throw Vexlor::LogicError(__FILE__, __LINE__, "Wrong message type");
  const auto found = sessions_.find(request->address());
  if (found == sessions_.end()) {
    logger_print(__FILE__, __LINE__, "Request to shut down non-existent %s session with %s", entry_.name,
                 request->address().c_str());
    complete_message(message, 2);
    return;
  }
  // A shut-down that fails is answered by the caller: only one that went out
  // waits for the session's end.
  found->second->shutdown();
  complete_on_removal(request->address(), message);
}

void WsProtocol::complete_on_removal(const std::string &address, Vexlor::Message *message) {
  pending_shutdowns_.emplace(address, message);
}

WsSession *WsProtocol::make_session(lws_context *, std::string address) {
  Vexlor::RuntimeError error;
  error.add(__FILE__, __LINE__, "The %s channel is not available in this version; no session with %s",
            entry_.name, address.c_str());
  throw error;
}

void WsProtocol::remove_session(lws *wsi, WsSession *session) {
  auto found = sessions_.begin();
  while (found != sessions_.end() && found->second.get() != session)
    ++found;
  if (found == sessions_.end()) {
    logger_print(__FILE__, __LINE__, "Session not found in session list");
    return;
  }
  const std::string address = found->first;
  sessions_.erase(found); // deletes the session: its queued messages complete with status 2

  auto pending = pending_shutdowns_.equal_range(address);
  while (pending.first != pending.second) {
    const auto *request = dynamic_cast<_WebSocketMessage *>(pending.first->second);
    if (request != nullptr && request->request_code() != 0) {
      ++pending.first;
      continue;
    }
    Vexlor::Message *message = pending.first->second;
    pending.first = pending_shutdowns_.erase(pending.first);
    complete_message(message, 1);
  }

  const std::vector<Vexlor::Message *> messages = take_held(address);
  if (messages.empty())
    return;
  lws_context *context = lws_get_context(wsi);
  const auto *web_socket = static_cast<const WebSocket *>(lws_context_user(context));
  for (Vexlor::Message *message : messages) {
    if (web_socket == nullptr || web_socket->halted() || refuses_held(message)) {
      complete_message(message, 2); // the context is going, or its sender stopped: no new connection
      continue;
    }
    try {
      get_or_make_session(context, address)->send(message);
    } catch (const Vexlor::Exception &exception) {
      refuse(message, exception);
    }
  }
}

void WsProtocol::send_when_open(lws_context *context, const std::string &address, Vexlor::Message *message) {
  const auto found = sessions_.find(address);
  if (found != sessions_.end() && found->second->shutting_down()) {
    held_.emplace(address, message);
    return;
  }
  get_or_make_session(context, address)->send(message);
}

std::vector<Vexlor::Message *> WsProtocol::take_held(const std::string &address) {
  const auto range = held_.equal_range(address);
  std::vector<Vexlor::Message *> messages;
  for (auto held = range.first; held != range.second; ++held)
    messages.push_back(held->second);
  held_.erase(range.first, range.second);
  return messages;
}

void WsProtocol::fail_held(const std::string &address) {
  for (Vexlor::Message *message : take_held(address))
    complete_message(message, 2);
}

void WsProtocol::refuse(Vexlor::Message *message, const Vexlor::Exception &exception) {
  logger_print(__FILE__, __LINE__, "Exception processing %s message: %s", entry_.name, exception.str().c_str());
  complete_message(message, 2);
}

int WsProtocol::connection_error(lws *, WsSession *) { return 0; }

int WsProtocol::closed(lws *, WsSession *) { return 0; }

bool WsProtocol::has_session(const std::string &address) const { return sessions_.count(address) != 0; }

WsSession *WsProtocol::find_session(const char *address) const {
  const auto found = sessions_.find(address);
  return found == sessions_.end() ? nullptr : found->second.get();
}

WsSession *WsProtocol::get_or_make_session(lws_context *context, std::string address) {
  const auto found = sessions_.find(address);
  if (found != sessions_.end())
    return found->second.get();
  std::unique_ptr<WsSession> session(make_session(context, address));
  WsSession *made = session.get();
  sessions_.emplace(std::move(address), std::move(session));
  return made;
}

namespace {

// A connection error may arrive through another protocol's callback than the
// session's own: the session's protocol name decides.
WsProtocol *protocol_of(lws *wsi, WsProtocol *protocol, WsSession *session) {
  const char *own = session->protocol_name();
  if (protocol->name() != nullptr && own != nullptr && strcasecmp(protocol->name(), own) == 0)
    return protocol;
  auto *web_socket = static_cast<WebSocket *>(lws_context_user(lws_get_context(wsi)));
  WsProtocol *found = web_socket == nullptr || own == nullptr ? nullptr : web_socket->find_protocol(own);
  return found != nullptr ? found : protocol;
}

std::string closed_cause(const WsSession &session) {
  return "Connection to camera " + session.address() + " closed before the reply";
}

// Why a connection that was not shut down ended, naming the camera; empty
// when the library closed it itself. `text` is libwebsockets' own (null when
// it gave none), `error_number` the errno that a connect failing at once left.
std::string failed_connection_cause(const WsSession &session, const char *text, size_t length,
                                    int error_number) {
  if (session.shutting_down())
    return std::string();
  if (session.is_established())
    return closed_cause(session);
  const std::string camera = "camera " + session.address();
  if (session.connecting()) {
    // The connect itself failed (no route, for instance): its errno says why.
    if (error_number == 0 || error_number == EINPROGRESS || error_number == EAGAIN ||
        error_number == EALREADY)
      return "Cannot connect to " + camera;
    return "Cannot connect to " + camera + ": " + vx_strerror(error_number);
  }
  // libwebsockets reports a refused connection and a connect that timed out
  // alike: the time it took tells them apart.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", session.seconds_connecting());
  if (text != nullptr)
    return "Cannot connect to " + camera + " after " + seconds + ": " +
           std::string(text, strnlen(text, length));
  return "Connection to " + camera + " timed out after " + seconds +
         ", before its WebSocket handshake completed";
}

int dispatch_callback(lws *wsi, lws_callback_reasons reason, WsProtocol *protocol, WsSession *session,
                      void *in, size_t len) {
  switch (reason) {
  case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
  case LWS_CALLBACK_WSI_DESTROY: {
    const int error_number = errno; // before anything else can change it
    // A connection can also end before it was established without a
    // connection error (a handshake that times out): its destruction, still
    // carrying the session, then counts as one.
    const bool error = reason == LWS_CALLBACK_CLIENT_CONNECTION_ERROR && in != nullptr;
    VX_TRACE(TRACE_WEBSOCKET, "Connection error (%s): %.*s", session->address().c_str(),
             error ? static_cast<int>(len) : 0, error ? static_cast<const char *>(in) : "");
    const std::string cause = failed_connection_cause(
        *session, error ? static_cast<const char *>(in) : nullptr, len, error_number);
    session->connection_failed(cause);
    if (!cause.empty())
      session->connection_lost(cause);
    protocol = protocol_of(wsi, protocol, session);
    const int result = protocol->connection_error(wsi, session);
    protocol->remove_session(wsi, session);
    return result;
  }
  case LWS_CALLBACK_CLIENT_CLOSED: {
    if (!session->shutting_down())
      session->connection_lost(closed_cause(*session));
    const int result = protocol->closed(wsi, session);
    protocol->remove_session(wsi, session);
    return result;
  }
  case LWS_CALLBACK_CLIENT_ESTABLISHED:
    return session->on_established();
  case LWS_CALLBACK_CLIENT_RECEIVE:
    return session->receive(in, len);
  case LWS_CALLBACK_CLIENT_WRITEABLE:
    return session->writable();
  default:
    return 0;
  }
}

} // namespace

int ws_protocol_callback(lws *wsi, lws_callback_reasons reason, void *user, void *in, size_t len) {
  switch (reason) {
  case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
  case LWS_CALLBACK_WSI_DESTROY:
  case LWS_CALLBACK_CLIENT_CLOSED:
  case LWS_CALLBACK_CLIENT_ESTABLISHED:
  case LWS_CALLBACK_CLIENT_RECEIVE:
  case LWS_CALLBACK_CLIENT_WRITEABLE:
    break;
  default:
    // Every other reason (protocol init, the wake-up's EVENT_WAIT_CANCELLED,
    // connection bookkeeping) may come with `user` NULL or stale: not read.
    return 0;
  }
  const lws_protocols *entry = lws_get_protocol(wsi);
  if (entry == nullptr || entry->user == nullptr || user == nullptr)
    return 0;
  auto *protocol = static_cast<WsProtocol *>(entry->user);
  auto *session = static_cast<WsSession *>(user);
  const bool ending = reason == LWS_CALLBACK_CLIENT_CONNECTION_ERROR ||
                      reason == LWS_CALLBACK_WSI_DESTROY || reason == LWS_CALLBACK_CLIENT_CLOSED;
  int result;
  try {
    result = dispatch_callback(wsi, reason, protocol, session, in, len);
  } catch (...) {
    if (auto *web_socket = static_cast<WebSocket *>(lws_context_user(lws_get_context(wsi))))
      web_socket->callback_failed(std::current_exception());
    result = -1;
  }
  // The session is gone (or was never taken in): later callbacks of this
  // connection must not find it.
  if (ending)
    lws_set_wsi_user(wsi, nullptr);
  return result;
}
