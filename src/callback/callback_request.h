// SPDX-License-Identifier: MIT
// An event for the host's callbacks, posted to the callback thread.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "callback/callback_subsystem.h"
#include "thread/message.h"
#include "vexlor/vexlor.h"

// The poster fills the members, sets itself as `owner` and posts the event to
// the callback thread (a camera-lost event goes through the WebSocket thread
// first, with the callback thread as the one hop of its route, set with
// CallbackSubsystem::add_to_route). The callback thread forwards it back after
// delivery, and the poster deletes it; `status` is never set. The poster
// outlives its events, or holds a counted reference for each, as the camera
// service threads do.
class CallbackRequest : public Vexlor::Message {
public:
  CallbackRequest() = default;
  ~CallbackRequest() override { std::free(data); }

  int event = VX_EVENT_CAMERA_FOUND; // VX_EVENT_*
  uint32_t camera = 0;               // the camera's IPv4 address in network byte order
  std::string address;               // the camera's dotted address, for a camera-lost event only
  void *data = nullptr;              // from malloc, owned: the record handed to the callbacks
  // The callback thread of the route, when it has one (CallbackSubsystem::add_to_route).
  CallbackSubsystem::Ref route_hold;
};
