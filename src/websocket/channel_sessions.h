// SPDX-License-Identifier: MIT
// The download and playback channels' sessions: streaming sessions that never write to the camera.
#pragma once

#include <string>

#include "websocket/streaming_session.h"

inline constexpr const char *DOWNLOAD_PROTOCOL = "vx-download-protocol";
inline constexpr const char *PLAYBACK_PROTOCOL = "vx-playback-protocol";
inline constexpr const char *LIVEVIEW_PROTOCOL = "vx-liveview-protocol";

// Each names its sub-protocol; its protocol connects it.
class DownloadSession : public StreamingSession {
public:
  DownloadSession(lws_context *context, std::string address, LwsCalls &calls = LwsCalls::library());
};

class PlaybackSession : public StreamingSession {
public:
  PlaybackSession(lws_context *context, std::string address, LwsCalls &calls = LwsCalls::library());
};
