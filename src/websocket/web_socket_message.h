// SPDX-License-Identifier: MIT
// A request to one protocol to close its session with one camera.
#pragma once

#include <string>
#include <utility>

// `request_code` 0 asks to shut the session down; it is the only code the
// library builds. The protocol completes the request when the session has been
// removed (status 1), or at once with status 2 when it has no session for the
// address.
class _WebSocketMessage {
public:
  _WebSocketMessage(int request_code, std::string address, std::string protocol)
      : request_code_(request_code), address_(std::move(address)), protocol_(std::move(protocol)) {}
  virtual ~_WebSocketMessage() = default;

  int request_code() const { return request_code_; }
  const std::string &address() const { return address_; }
  // Sub-protocol name of the session; selects the protocol object.
  const std::string &protocol() const { return protocol_; }

private:
  int request_code_;
  std::string address_;
  std::string protocol_;
};

template <typename T> class WebSocketMessage : public T, public _WebSocketMessage {
public:
  WebSocketMessage(int request_code, std::string address, std::string protocol)
      : T(), _WebSocketMessage(request_code, std::move(address), std::move(protocol)) {}
};
