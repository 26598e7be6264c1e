// SPDX-License-Identifier: MIT
// The download and playback channels' sessions: streaming sessions that never write to the camera.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "websocket/download_message.h"
#include "websocket/protocol_names.h"
#include "websocket/streaming_session.h"

// Each names its sub-protocol; its protocol connects it.
//
// A download session asks the camera's service thread once for its
// download's start (ask_start), and learns from the answer where the range
// ends. Until then it keeps the reads it has filled, since any of them may
// hold the range's last frame. From the answer on it closes itself after the
// read that ends the range's last frame, which it marks STREAM_CLOSED; the
// reads queued behind come back as on any shut-down. A start that failed
// closes it, its queued reads coming back with STREAM_CLOSED | STREAM_ABORTED.
// A shut-down before the answer calls the start off.
//
// Once the session closes, every read it still holds (the one that ended the
// range among them) comes back only when the session is gone, so that a read
// sent in answer finds a new session.
class DownloadSession : public StreamingSession {
public:
  static constexpr const char *NAME = ProtocolNames::DOWNLOAD;

  DownloadSession(lws_context *context, std::string address, LwsCalls &calls = LwsCalls::library());
  ~DownloadSession() override;

  bool start_asked() const { return start_ != nullptr; }
  // From now on the session waits for the answer to `start`'s notice.
  void ask_start(std::shared_ptr<DownloadStart> start) { start_ = std::move(start); }
  // The answer to the notice of `start`: ignored unless it is this session's
  // start, unanswered, and the session is still open.
  void start_answered(const DownloadStart *start, bool started, std::uint32_t end_frame);
  void shutdown() override;

protected:
  void pass_on(Vexlor::Message *message) override;
  void hand_back(Vexlor::Message *message, int status) override;

private:
  struct Kept {
    Vexlor::Message *message;
    int status;
  };

  std::shared_ptr<DownloadStart> start_;
  bool answered_ = false;
  std::uint32_t end_frame_ = 0;
  std::vector<Kept> kept_; // reads out of the queue and not yet passed on, oldest first
};

class PlaybackSession : public StreamingSession {
public:
  static constexpr const char *NAME = ProtocolNames::PLAYBACK;

  PlaybackSession(lws_context *context, std::string address, LwsCalls &calls = LwsCalls::library());
};
