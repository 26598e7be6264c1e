// SPDX-License-Identifier: MIT
// The protocol base of the three streaming channels: receive pieces, sessions and their ends.
#include "websocket/streaming_protocol.h"

#include <memory>
#include <utility>

#include "errors/exception.h"
#include "errors/logger.h"
#include "websocket/channel_sessions.h"
#include "websocket/liveview_session.h"
#include "websocket/streaming_session.h"

StreamingProtocol::StreamingProtocol(lws_protocols *slot, const char *name)
    : WsProtocol(slot, name, StreamingSession::RX_PIECE) {}

int StreamingProtocol::connection_error(lws *wsi, WsSession *session) {
  auto *streaming = dynamic_cast<StreamingSession *>(session);
  if (streaming == nullptr)
    return closed(wsi, session);
  if (!session->shutting_down())
    logger_print(__FILE__, __LINE__, "Streaming connection to %s on %s failed; its reads come back aborted",
                 session->address().c_str(), name());
  streaming->abort_rx();
  // A connect that failed inside its own call never entered the map.
  if (!has_session(session->address())) {
    streaming->stop_thread();
    return 0;
  }
  return closed(wsi, session);
}

int StreamingProtocol::closed(lws *, WsSession *session) {
  WsSession *mapped = find_session(session->address().c_str());
  if (mapped == nullptr) {
    Vexlor::LogicError error;
    error.add(__FILE__, __LINE__, "Could not find session for %s in session list", session->address().c_str());
    throw error;
  }
  auto *streaming = dynamic_cast<StreamingSession *>(mapped);
  if (streaming == nullptr)
    throw Vexlor::LogicError(__FILE__, __LINE__, "StreamingProtocol::closed() for a non-stremaing session");
  streaming->stop_thread();
  return 0;
}

StreamingSession *StreamingProtocol::streaming_session(lws_context *context, const std::string &address) {
  return dynamic_cast<StreamingSession *>(get_or_make_session(context, address));
}

StreamingSession *StreamingProtocol::find_streaming_session(const std::string &address) const {
  return dynamic_cast<StreamingSession *>(find_session(address.c_str()));
}

template <typename Session>
WsSession *StreamingChannel<Session>::make_session(lws_context *context, std::string address) {
  auto session = std::make_unique<Session>(context, std::move(address));
  session->connect();
  return session.release();
}

template class StreamingChannel<DownloadSession>;
template class StreamingChannel<PlaybackSession>;
template class StreamingChannel<LiveviewSession>;
