// SPDX-License-Identifier: MIT
// One client connection from the library to one camera on one sub-protocol.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <utility>

#include <libwebsockets.h>

#include "errors/exception.h"

namespace Vexlor {
class Message;
}

// The libwebsockets calls a session makes on its own connection. The library
// uses `library()`, which calls libwebsockets; in-process tests of a session
// stand in for it with a recorder.
class LwsCalls {
public:
  virtual ~LwsCalls() = default;
  virtual int rx_flow_control(lws *wsi, int enable);
  virtual int callback_on_writable(lws *wsi);
  virtual int write(lws *wsi, unsigned char *payload, size_t length, lws_write_protocol mode);
  // Drops the connection on libwebsockets' next pass.
  virtual void kill_async(lws *wsi);

  static LwsCalls &library();
};

// Ends a message that a session or protocol holds: sets `status` and forwards
// it (a synchronous sender wakes). An ordinary message with neither route nor
// owner has nobody waiting for it and is deleted instead.
void complete_message(Vexlor::Message *message, int status);

// The base of every session. The concrete session's constructor names its
// sub-protocol in `connect_info_` and then calls `connect`; from then on
// libwebsockets reports the connection's life through the protocol callback.
//
// WebSocket thread only (and the thread that destroys the WebSocket object,
// once the WebSocket thread has ended). A session takes no lock.
//
// Messages in `tx_queue_` belong to their senders: each leaves the queue only
// by being completed, at the latest by the destructor (status 2).
class WsSession {
public:
  WsSession(lws_context *context, std::string address, LwsCalls &calls = LwsCalls::library());
  virtual ~WsSession();

  WsSession(const WsSession &) = delete;
  WsSession &operator=(const WsSession &) = delete;

  // LWS_CALLBACK_CLIENT_ESTABLISHED, as the protocol callback delivers it:
  // `established`, then a shut-down asked for while the connection was being
  // made, and not yet carried out, closes it. Returns 0, or -1 to close the
  // connection.
  int on_established();
  // The concrete session's part of on_established. Returns 0, or -1 to close
  // the connection.
  virtual int established() = 0;
  // LWS_CALLBACK_CLIENT_WRITEABLE: -1 (close) once a shut-down was asked for,
  // else 0. Concrete sessions call it first and return its result when it is not 0.
  virtual int writable();
  // LWS_CALLBACK_CLIENT_RECEIVE with `length` bytes at `data`.
  virtual int receive(const void *data, size_t length) = 0;
  // Queues `message` for writing and asks for a writable callback when the
  // queue has just become one message long on an established connection.
  // When that request fails, the message is not kept and the caller, which
  // gets Vexlor::LogicError "lws_callback_on_writable() failed", completes it.
  virtual void send(Vexlor::Message *message);
  // Begins closing the connection: the next writable callback returns -1.
  // Before the connection is established no writable callback comes, and a
  // camera may never answer the handshake: the connection is dropped at once
  // instead, and ends as a failed one. Should it be established first all the
  // same, on_established closes it.
  virtual void shutdown();
  bool shutting_down() const { return shutting_down_; }

  // Opens the connection. Throws ConnectFailure
  // "lws_client_connect_via_info() failed" when it fails at once.
  lws *connect();
  const std::string &address() const { return address_; }
  const char *protocol_name() const { return connect_info_.protocol; }
  bool is_established() const { return connection_established_; }
  // Inside `connect`: a connection error now is one that failed at once.
  bool connecting() const { return connecting_; }
  // Seconds since `connect` began.
  double seconds_connecting() const;

  // A connection error reported for this session. When it comes from inside
  // `connect`, the session never enters its protocol's map and `connect`
  // fails, so that the session is freed exactly once, by its failed
  // construction; `cause` (empty when unknown) then goes with that failure.
  void connection_failed(const std::string &cause) {
    connect_failed_ = true;
    connect_cause_ = cause;
  }
  // The connection ended before the session's requests were answered, for
  // `cause` (a sentence naming the camera). Called just before the session is
  // removed, which completes the requests it holds; the control session gives
  // each of them the cause to report.
  virtual void connection_lost(const std::string &cause);

protected:
  // Completes every queued message with status 2, oldest first, each leaving
  // the queue before it is completed.
  void flush_queue();

  bool connection_established_ = false;
  lws *wsi_ = nullptr;
  lws_client_connect_info connect_info_;
  std::deque<Vexlor::Message *> tx_queue_;
  const std::string address_; // connect_info_ points into it: never changes
  bool shutting_down_ = false;
  bool rx_on_ = true;
  LwsCalls &lws_;

private:
  bool connect_failed_ = false;
  bool connecting_ = false;
  std::string connect_cause_;
  std::chrono::steady_clock::time_point connect_started_;
};

// A connection that failed inside WsSession::connect; `cause` says why when
// the failure was reported with one.
class ConnectFailure : public Vexlor::RuntimeError {
public:
  explicit ConnectFailure(std::string cause) : cause_(std::move(cause)) {}
  const std::string &cause() const { return cause_; }

private:
  std::string cause_;
};
