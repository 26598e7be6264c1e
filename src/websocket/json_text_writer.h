// SPDX-License-Identifier: MIT
// JSON values written to a camera as single text messages.
#pragma once

#include <cstddef>
#include <string>

#include <json/json.h>
#include <libwebsockets.h>

#include "websocket/ws_session.h"

// Writes each text from a buffer with the room libwebsockets needs in front
// of what it writes. One per session: WebSocket thread only.
class JsonTextWriter {
public:
  // The longest text, its newline included.
  static constexpr std::size_t MAX_JSON = 1024;

  // The value's text as it goes out, a newline at its end.
  std::string text(const Json::Value &value) { return writer_.write(value); }
  // Writes `text`, at most MAX_JSON bytes, as one text message on `wsi`.
  // Returns the byte count libwebsockets reports, or -1.
  int write(LwsCalls &calls, lws *wsi, const std::string &text);

private:
  Json::FastWriter writer_;
  unsigned char buffer_[LWS_PRE + MAX_JSON + 1] = {};
};
