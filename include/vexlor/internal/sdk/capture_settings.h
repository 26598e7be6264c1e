// SPDX-License-Identifier: MIT
// The capture settings request: a read or a set-up of the capture geometry, timing and exposure.
#pragma once

#include "vexlor/internal/sdk/settings.h"

// Instantiated only over Vexlor::SyncMessage.
template <typename MessageType>
class CaptureSettings : public MessageType, public Settings<VX_CAPTURE_SETTINGS> {
public:
  CaptureSettings(const VX_CAPTURE_SETTINGS *record, CameraServices *services)
      : Settings<VX_CAPTURE_SETTINGS>(record, services) {}

  bool is_set() const override;
  void set() override;
  void get() override;
  void mark_incomplete() override;
  // Chg on every item whose value or companions differ from the request's, on its
  // group word and on the overall word. With `out` null nothing is marked.
  void copy_result(const VX_CAPTURE_SETTINGS *request, VX_CAPTURE_SETTINGS *out) override;

private:
  // Rebuilds the Err and Chg bits of the group and overall words from the items.
  void summarize_flags();
};
