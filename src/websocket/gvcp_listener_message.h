// SPDX-License-Identifier: MIT
// Traffic of a camera's listener channel: the subscription request, or a camera notice.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <json/value.h>

// Outgoing (sent to the WebSocket thread with the camera's service thread as
// owner): `json` is the subscription request. Incoming (posted by the
// listener session to the camera's service thread): `json` is the notice as
// parsed. `stop` asks to shut the camera's listener session down instead.
// `generation` tells one listener session of a camera from the one before: a
// subscription request carries its session's, which that session's end
// (incoming, with `stop`) carries back; 0 is none.
// A subscription request fails (status 2) rather than open a connection once
// its sender's exchanges are closed (as _GvcpMessage::fail_when).
class _GvcpListenerMessage {
public:
  _GvcpListenerMessage(Json::Value json, std::string address, bool stop)
      : json_(std::move(json)), address_(std::move(address)), stop_(stop) {}
  virtual ~_GvcpListenerMessage() = default;

  Json::Value &json() { return json_; }
  const std::string &address() const { return address_; }
  bool stop() const { return stop_; }
  uint32_t generation() const { return generation_; }
  void set_generation(uint32_t generation) { generation_ = generation; }
  // A subscription request's hold on its owner's memory (empty when the
  // owner outlives the channel by other means): the session keeps it while
  // it may post to the owner.
  std::shared_ptr<void> &owner_hold() { return owner_hold_; }
  void fail_when(const std::atomic<bool> *closed) { closed_ = closed; }
  bool closed() const { return closed_ != nullptr && closed_->load(); }

private:
  const std::atomic<bool> *closed_ = nullptr;
  Json::Value json_;
  std::string address_;
  bool stop_;
  uint32_t generation_ = 0;
  std::shared_ptr<void> owner_hold_;
};

template <typename T> class GvcpListenerMessage : public T, public _GvcpListenerMessage {
public:
  GvcpListenerMessage(Json::Value json, std::string address, bool stop)
      : T(), _GvcpListenerMessage(std::move(json), std::move(address), stop) {}
};
