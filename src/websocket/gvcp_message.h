// SPDX-License-Identifier: MIT
// One JSON exchange on a camera's control channel: the request and its reply.
#pragma once

#include <atomic>
#include <string>
#include <utility>

#include <json/value.h>

// The payload of a control request. The sender fills `request`, sends the
// message to the WebSocket thread and waits; the control session writes the
// request to the camera named by `address` and parses the camera's reply into
// `response`. Status on return: 1 with `response` filled, 2 when the reply
// did not parse or the exchange failed (write error, connection lost or shut
// down, the WebSocket thread stopping). A failed exchange whose connection
// could not be made, or ended before the reply, also carries the cause in
// `failure`.
//
// Touched by one thread at a time: the sender before `send` and after it
// returns, the WebSocket thread in between.
class _GvcpMessage {
public:
  _GvcpMessage() = default;
  _GvcpMessage(Json::Value request, std::string address)
      : request_(std::move(request)), address_(std::move(address)) {}
  virtual ~_GvcpMessage() = default;

  Json::Value &request() { return request_; }
  // Null until the control session has parsed a reply into it.
  Json::Value &response() { return response_; }
  const std::string &address() const { return address_; }
  // Why the connection failed, as a sentence naming the camera; empty when the
  // exchange succeeded or failed for a reason the control session logged.
  const std::string &failure() const { return failure_; }
  void set_failure(std::string failure) { failure_ = std::move(failure); }
  // The sender's flag that its exchanges must fail (set once its stop closed
  // the camera's control connection); null for none. The sender keeps it
  // while the message is on its way.
  void fail_when(const std::atomic<bool> *closed) { closed_ = closed; }
  bool closed() const { return closed_ != nullptr && closed_->load(); }

private:
  const std::atomic<bool> *closed_ = nullptr;
  Json::Value request_;
  Json::Value response_;
  std::string address_;
  std::string failure_;
};

// The message that carries a control request; T is Vexlor::SyncMessage for
// every sender in the library.
template <typename T> class GvcpMessage : public T, public _GvcpMessage {
public:
  GvcpMessage() = default;
  GvcpMessage(Json::Value request, std::string address)
      : T(), _GvcpMessage(std::move(request), std::move(address)) {}
};
