// SPDX-License-Identifier: MIT
// The camera-information request: a read of the camera's identification strings.
#pragma once

#include "vexlor/internal/sdk/settings.h"

// Instantiated only over Vexlor::SyncMessage.
template <typename MessageType>
class CameraInformation : public MessageType, public Settings<VX_CAMERA_INFORMATION> {
public:
  CameraInformation(const VX_CAMERA_INFORMATION *record, CameraServices *services)
      : Settings<VX_CAMERA_INFORMATION>(record, services) {}

  bool is_set() const override;
  // The information cannot be written: only folds the string flags into the overall word.
  void set() override;
  void get() override;
  void mark_incomplete() override;
  // Chg on each string that differs from the request's; the overall word is kept.
  // With `out` null the marks are made and nothing is copied.
  void copy_result(const VX_CAMERA_INFORMATION *request, VX_CAMERA_INFORMATION *out) override;
};
