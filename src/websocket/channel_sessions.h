// SPDX-License-Identifier: MIT
// The download and playback channels' sessions: streaming sessions that never write to the camera.
#pragma once

#include <string>

#include "websocket/protocol_names.h"
#include "websocket/streaming_session.h"

// Each names its sub-protocol; its protocol connects it.
class DownloadSession : public StreamingSession {
public:
  static constexpr const char *NAME = ProtocolNames::DOWNLOAD;

  DownloadSession(lws_context *context, std::string address, LwsCalls &calls = LwsCalls::library());
};

class PlaybackSession : public StreamingSession {
public:
  static constexpr const char *NAME = ProtocolNames::PLAYBACK;

  PlaybackSession(lws_context *context, std::string address, LwsCalls &calls = LwsCalls::library());
};
