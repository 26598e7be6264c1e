// SPDX-License-Identifier: MIT
// The hand-over of a download read to the download session, or the notice that asks for its start.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "thread/counted.h"

namespace Vexlor {
class Message;
}
class WebSocket;

// One download session's start, shared by the session and the notice that
// asks the camera's service thread for it; the notice names its session by
// it. `called_off` is set on the WebSocket thread when the session shuts down
// before the answer, and read on the service thread just before it would
// start the camera.
struct DownloadStart {
  std::atomic<bool> called_off{false};
};

// Hand-over (a camera's service thread sends it to the WebSocket thread):
// `stream` is the synchronous read request to queue at the camera's download
// session; the WebSocket thread clears it once the session has taken the
// request. Notice (the WebSocket thread posts it to the camera's service
// thread, which starts the download and posts it back): `start` names the
// session that asked, `end_frame` is the range's end frame the service
// thread loaded, `status` 1 when the camera started.
//
// `stream` is never owned: the read request belongs to its own route.
class _DownloadMessage {
public:
  _DownloadMessage(std::string address, std::shared_ptr<DownloadStart> start);
  // Throws Vexlor::LogicError "Wrong message type (need _Stream)" when
  // `stream` is not a stream request.
  explicit _DownloadMessage(Vexlor::Message *stream);
  virtual ~_DownloadMessage();

  const std::string &address() const { return address_; }
  Vexlor::Message *stream() const { return stream_; }
  void clear_stream() { stream_ = nullptr; }
  // Null for a hand-over.
  const DownloadStart *start() const { return start_.get(); }
  std::uint32_t end_frame() const { return end_frame_; }
  void set_end_frame(std::uint32_t end_frame) { end_frame_ = end_frame; }

  // A notice holds the WebSocket thread it returns to while it is out: the
  // camera's service thread may answer it after that thread was stopped.
  Vexlor::CountedRef<WebSocket> owner_hold;

private:
  std::string address_;
  std::shared_ptr<DownloadStart> start_;
  std::uint32_t end_frame_ = 0;
  Vexlor::Message *stream_;
};

template <typename T> class DownloadMessage : public T, public _DownloadMessage {
public:
  DownloadMessage(std::string address, std::shared_ptr<DownloadStart> start)
      : T(), _DownloadMessage(std::move(address), std::move(start)) {}
  explicit DownloadMessage(Vexlor::Message *stream) : T(), _DownloadMessage(stream) {}
};
