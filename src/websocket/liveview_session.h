// SPDX-License-Identifier: MIT
// The live view channel's session: the frame stream, and the on/off switches it writes to the camera.
#pragma once

#include <string>

#include "websocket/json_text_writer.h"
#include "websocket/protocol_names.h"
#include "websocket/streaming_session.h"

// The transmit queue holds only live-view switches (_Stream requests without
// a buffer, `enable` on or off). Nobody waits for them: the session owns them
// once queued, writes each as {"liveview":"ON"} or {"liveview":"OFF"} and a
// newline, one per writable callback, and deletes it; a switch still queued
// when the session shuts down or ends is deleted unsent.
//
// WebSocket thread only.
class LiveviewSession : public StreamingSession {
public:
  static constexpr const char *NAME = ProtocolNames::LIVEVIEW;

  LiveviewSession(lws_context *context, std::string address, LwsCalls &calls = LwsCalls::library());
  ~LiveviewSession() override;

  int writable() override;

private:
  void write_front();
  void flush_switches();

  JsonTextWriter json_;
};
