// SPDX-License-Identifier: MIT
// The WebSocket thread's part in stream reads: queuing them at the camera's streaming sessions.
#include <exception>
#include <memory>

#include "camera_services/camera_services.h"
#include "camera_services/stream.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/message.h"
#include "thread/sync_message.h"
#include "vexlor/vexlor.h"
#include "websocket/channel_sessions.h"
#include "websocket/download_message.h"
#include "websocket/streaming_protocol.h"
#include "websocket/web_socket.h"

namespace {

// A read that no session holds goes back along its route at once: no failure
// looks like an empty success.
void abort_read(Vexlor::Message *message) {
  dynamic_cast<_Stream *>(message)->set_result(0, 0, STREAM_ABORTED, 0);
  complete_message(message, 2);
}

template <typename Failure> void log_stream_failure(const std::string &address, const Failure &text) {
  logger_print(__FILE__, __LINE__, "Exception processing stream request for %s: %s", address.c_str(), text);
}

} // namespace

StreamingProtocol *WebSocket::streaming_protocol(std::string_view name) const {
  if (name == ProtocolNames::DOWNLOAD)
    return download_protocol_.get();
  if (name == ProtocolNames::LIVEVIEW)
    return liveview_protocol_.get();
  if (name == ProtocolNames::PLAYBACK)
    return playback_protocol_.get();
  return nullptr;
}

void WebSocket::handle_stream(Vexlor::Message *message) {
  auto *stream = dynamic_cast<_Stream *>(message);
  const std::string_view protocol = stream->protocol();
  const std::string &address = stream->address();
  StreamingProtocol *channel = streaming_protocol(protocol);
  if (channel == nullptr) {
    logger_print(__FILE__, __LINE__, "Stream request for unknown protocol %.*s", static_cast<int>(protocol.size()),
                 protocol.data());
    abort_read(message);
    return;
  }
  try {
    if (stream->stop()) {
      // Shut here, whatever the camera's service thread is doing: the reads
      // come back from the session, and a start not yet made is called off.
      StreamingSession *session = channel->find_streaming_session(address);
      if (channel == download_protocol_.get()) {
        if (session != nullptr) {
          logger_print(__FILE__, __LINE__, "Begin download session shutdown for %s (stop)", address.c_str());
          session->shutdown();
        }
        // Reported to the callback thread, when it is the stop's owner.
        complete_message(message, 1);
        return;
      }
      if (session != nullptr)
        session->shutdown();
      delete message;
      return;
    }
    if (stream->buffer() == nullptr) {
      // A live-view switch: the live view session writes it and deletes it.
      channel->streaming_session(context_, address)->send(message);
      return;
    }
    queue_read(*channel, message);
  } catch (const Vexlor::Exception &exception) {
    log_stream_failure(address, exception.str().c_str());
    abort_read(message);
  } catch (const std::exception &exception) {
    log_stream_failure(address, exception.what());
    abort_read(message);
  }
}

void WebSocket::queue_read(StreamingProtocol &channel, Vexlor::Message *message) {
  StreamingSession *session = channel.streaming_session(context_, dynamic_cast<_Stream *>(message)->address());
  // The download channel makes download sessions only.
  if (&channel == download_protocol_.get())
    queue_download_read(static_cast<DownloadSession &>(*session), message);
  else
    session->post_rx_buffer(message);
}

void WebSocket::queue_download_read(DownloadSession &session, Vexlor::Message *message) {
  auto *stream = dynamic_cast<_Stream *>(message);
  if (session.start_asked() || stream->services() == nullptr) {
    session.post_rx_buffer(message);
    return;
  }
  // The session's first read: the camera's service thread starts the download.
  // Everything that can fail comes before the session takes the read, so that
  // a failure completes it once, at the caller.
  auto start = std::make_shared<DownloadStart>();
  auto notice = std::make_unique<DownloadMessage<Vexlor::Message>>(stream->address(), start);
  notice->owner = this;
  notice->owner_hold = Ref(this);
  const CameraServices::Ref services(stream->services());
  session.post_rx_buffer(message);
  session.ask_start(std::move(start));
  // A stopped service thread sends the notice straight back, unanswered.
  services->post(notice.release());
}

void WebSocket::handle_download(Vexlor::Message *message) {
  auto *download = dynamic_cast<_DownloadMessage *>(message);
  if (dynamic_cast<Vexlor::SyncMessage *>(message) == nullptr) {
    // A start notice back from the camera's service thread, for the session
    // that asked only: a newer session of the camera has its own.
    const std::unique_ptr<Vexlor::Message> ends_here(message);
    auto *session = static_cast<DownloadSession *>(download_protocol_->find_streaming_session(download->address()));
    if (session != nullptr) {
      try {
        session->start_answered(download->start(), message->status == 1, download->end_frame());
      } catch (const Vexlor::Exception &exception) {
        log_stream_failure(download->address(), exception.str().c_str());
      }
    }
    return;
  }
  try {
    StreamingSession *session = download_protocol_->streaming_session(context_, download->address());
    queue_download_read(static_cast<DownloadSession &>(*session), download->stream());
    download->clear_stream();
    complete_message(message, 1);
  } catch (const Vexlor::Exception &exception) {
    log_stream_failure(download->address(), exception.str().c_str());
    complete_message(message, 2);
  } catch (const std::exception &exception) {
    log_stream_failure(download->address(), exception.what());
    complete_message(message, 2);
  }
}
