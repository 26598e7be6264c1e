// SPDX-License-Identifier: MIT
// A registration request for the callback thread's registry.
#pragma once

#include "thread/sync_message.h"
#include "vexlor/vexlor.h"

// Applied on the callback thread as register_callback is: a callback creates
// or replaces the client's entry (its subscriptions stay), none erases it.
// Unlike a direct register_callback call, it takes effect in turn with the
// messages queued before it. The status comes back as the sender left it.
class CallbackRegister : public Vexlor::SyncMessage {
public:
  CallbackRegister() = default;
  CallbackRegister(VX_CLIENT_HANDLE client, VX_CALLBACK callback, void *user_data)
      : client(client), callback(callback), user_data(user_data) {}

  VX_CLIENT_HANDLE client = nullptr;
  VX_CALLBACK callback = nullptr;
  void *user_data = nullptr;
};
