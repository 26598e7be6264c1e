// SPDX-License-Identifier: MIT
// The command request: a read of the camera's state or a recording command.
#pragma once

#include "vexlor/internal/sdk/settings.h"

// Instantiated only over Vexlor::SyncMessage.
template <typename MessageType>
class Command : public MessageType, public Settings<VX_COMMAND> {
public:
  Command(const VX_COMMAND *record, CameraServices *services)
      : Settings<VX_COMMAND>(record, services) {}

  bool is_set() const override;
  void set() override;
  void get() override;
  void mark_incomplete() override;
  // Chg on the state and overall words when the state or the allowed mask differs
  // from the request's. With `out` null nothing is marked.
  void copy_result(const VX_COMMAND *request, VX_COMMAND *out) override;
};
