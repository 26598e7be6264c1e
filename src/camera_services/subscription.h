// SPDX-License-Identifier: MIT
// Subscription requests: one client's change events of one camera on or off.
#pragma once

#include <cstdint>

#include "common/camera_handle.h"
#include "vexlor/vexlor.h"

class CameraServices;

// The payload. The camera's service thread hands it to the register database,
// which reads `on` and the camera address string of `services`; the callback
// thread applies it to its registry.
class _Subscription {
public:
  _Subscription(CameraServices *services, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                bool on)
      : on_(on), services_(services), client_(client), camera_(handle_to_address(camera)) {}
  virtual ~_Subscription() = default;

  bool on() const { return on_; }                         // true subscribes
  CameraServices *services() const { return services_; }  // not owned
  VX_CLIENT_HANDLE client() const { return client_; }
  uint32_t camera() const { return camera_; }              // the camera's IPv4 address

private:
  bool on_;
  CameraServices *services_;
  VX_CLIENT_HANDLE client_;
  uint32_t camera_;
};

// Used as SubscriptionMessage<Vexlor::SyncMessage>, built on the sender's stack.
template <typename T> class SubscriptionMessage : public T, public _Subscription {
public:
  SubscriptionMessage(CameraServices *services, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                      bool on)
      : T(), _Subscription(services, client, camera, on) {}
};
