// SPDX-License-Identifier: MIT
// The notice that a camera's last handle was released.
#pragma once

#include <string>
#include <utility>

#include "thread/message.h"

// Posted (with neither route nor owner) to the WebSocket thread by the camera's
// service thread as it stops: the camera's listener and download sessions are
// shut down, so that their requests and reads come back as on any shut-down.
// Its live-view and playback connections stay open. The WebSocket thread
// deletes the message.
class ReleasedCameraMessage : public Vexlor::Message {
public:
  explicit ReleasedCameraMessage(std::string address) : address_(std::move(address)) {}

  // The camera's dotted address: the key of its sessions.
  const std::string &address() const { return address_; }

private:
  std::string address_;
};
