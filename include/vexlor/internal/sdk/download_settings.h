// SPDX-License-Identifier: MIT
// The download settings request: a read or a set-up of the download range, quality and format.
#pragma once

#include "vexlor/internal/sdk/settings.h"

// Instantiated only over Vexlor::SyncMessage.
template <typename MessageType>
class DownloadSettings : public MessageType, public Settings<VX_DOWNLOAD_SETTINGS> {
public:
  DownloadSettings(const VX_DOWNLOAD_SETTINGS *record, CameraServices *services)
      : Settings<VX_DOWNLOAD_SETTINGS>(record, services) {}

  bool is_set() const override;
  void set() override;
  void get() override;
  void mark_incomplete() override;
};
