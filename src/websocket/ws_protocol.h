// SPDX-License-Identifier: MIT
// The owner of every session of one sub-protocol, and the libwebsockets callback of all of them.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <libwebsockets.h>

#include "websocket/ws_session.h"

namespace Vexlor {
class Exception;
class Message;
} // namespace Vexlor

// The libwebsockets callback of every sub-protocol of the library. It finds
// the protocol through its table entry's `user` and the session through the
// connection's user data, and lets no exception unwind into libwebsockets:
// one raised by a protocol or session is handed to the WebSocket object that
// owns the context, whose loop raises it again once `lws_service` returns.
int ws_protocol_callback(lws *wsi, lws_callback_reasons reason, void *user, void *in, size_t len);

// One sub-protocol: its entry in the libwebsockets protocol table and its
// sessions, one per camera address string, which it owns.
//
// WebSocket thread only (and the thread that destroys the WebSocket object,
// once the WebSocket thread has ended); no lock.
class WsProtocol {
public:
  // Fills the protocol's own entry and its `slot` in the WebSocket object's
  // protocol table alike.
  WsProtocol(lws_protocols *slot, const char *name, std::size_t rx_buffer_size);
  // Completes the messages still held for a session's end (status 2), deletes
  // the remaining sessions (each completes its queued messages with status 2),
  // then completes the shut-down requests still pending (status 1).
  virtual ~WsProtocol();

  WsProtocol(const WsProtocol &) = delete;
  WsProtocol &operator=(const WsProtocol &) = delete;

  // A request (_WebSocketMessage) to close the session with one camera.
  // Throws Vexlor::LogicError "Wrong message type" for any other message.
  virtual void handle_message(Vexlor::Message *message);
  // Creates the session for `address`, which connects at once. A protocol
  // whose channel this version lacks throws Vexlor::RuntimeError.
  virtual WsSession *make_session(lws_context *context, std::string address);
  // Removes and deletes `session`, completes the shut-down requests pending
  // for its camera, then sends the messages held for its end (send_when_open)
  // to a new session; a stopping WebSocket thread completes them with status 2
  // instead, as it does one that refuses_held.
  virtual void remove_session(lws *wsi, WsSession *session);
  virtual int connection_error(lws *wsi, WsSession *session);
  virtual int closed(lws *wsi, WsSession *session);

  bool has_session(const std::string &address) const;
  WsSession *find_session(const char *address) const;
  // The camera's session, made first when there is none; a failed connect
  // propagates and leaves nothing behind.
  WsSession *get_or_make_session(lws_context *context, std::string address);
  // Queues `message` on the camera's session, made first when there is none.
  // One that finds the session closing (a release, a camera-lost close) is
  // held until that session has been removed and then goes to a new session,
  // in arrival order per camera: it is never written to a connection about to
  // close, nor failed with it. Throws as get_or_make_session and
  // WsSession::send, holding nothing then.
  void send_when_open(lws_context *context, const std::string &address, Vexlor::Message *message);
  // Answers a message that could not be handed to a session: logs `exception`
  // and completes it with status 2.
  virtual void refuse(Vexlor::Message *message, const Vexlor::Exception &exception);

  const char *name() const { return entry_.name; }

protected:
  // Completes `message` with status 1 once the session with `address` has
  // been removed, or when the protocol goes first.
  void complete_on_removal(const std::string &address, Vexlor::Message *message);
  // Whether a message held for a session's end fails (status 2) rather than
  // go to the new session; none does here.
  virtual bool refuses_held(const Vexlor::Message *) const { return false; }
  // Completes the messages held for the end of the session with `address`
  // with status 2.
  void fail_held(const std::string &address);

private:
  std::map<std::string, std::unique_ptr<WsSession>> sessions_;
  // Not owned: each request is completed and forwarded, never deleted here.
  // Several may wait for one camera: every one is completed once.
  std::unordered_multimap<std::string, Vexlor::Message *> pending_shutdowns_;
  // Messages held for the end of their camera's closing session, in arrival
  // order per camera. Not owned.
  std::multimap<std::string, Vexlor::Message *> held_;
  // Removes the messages held for `address`, in arrival order.
  std::vector<Vexlor::Message *> take_held(const std::string &address);
  lws_protocols entry_;
};
