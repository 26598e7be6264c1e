// SPDX-License-Identifier: MIT
// The playback settings request: a read or a set-up of the camera's playback.
#pragma once

#include "vexlor/internal/sdk/settings.h"

// Instantiated only over Vexlor::SyncMessage.
template <typename MessageType>
class PlaybackSettings : public MessageType, public Settings<VX_PLAYBACK_SETTINGS> {
public:
  PlaybackSettings(const VX_PLAYBACK_SETTINGS *record, CameraServices *services)
      : Settings<VX_PLAYBACK_SETTINGS>(record, services) {}

  bool is_set() const override;
  void set() override;
  void get() override;
  void mark_incomplete() override;
};
