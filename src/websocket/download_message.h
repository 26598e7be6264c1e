// SPDX-License-Identifier: MIT
// The hand-over of a download read to the download session, or the notice that the session opened.
#pragma once

#include <string>
#include <utility>

#include "thread/counted.h"

namespace Vexlor {
class Message;
}
class WebSocket;

// Hand-over (a camera's service thread sends it to the WebSocket thread):
// `stream` is the read request to queue at the camera's download session; the
// WebSocket thread clears it once the session has taken the request and sets
// `started` when this read opened the session. Notice (the WebSocket thread
// posts it to the camera's service thread): `started` true, `stream` null.
//
// `stream` is never owned: the read request belongs to its own route.
class _DownloadMessage {
public:
  _DownloadMessage(bool started, std::string address);
  // Throws Vexlor::LogicError "Wrong message type (need _Stream)" when
  // `stream` is not a stream request.
  explicit _DownloadMessage(Vexlor::Message *stream);
  virtual ~_DownloadMessage();

  const std::string &address() const { return address_; }
  bool started() const { return started_; }
  void set_started(bool started) { started_ = started; }
  Vexlor::Message *stream() const { return stream_; }
  void clear_stream() { stream_ = nullptr; }

  // A notice holds the WebSocket thread it returns to while it is out: the
  // camera's service thread may answer it after that thread was stopped.
  Vexlor::CountedRef<WebSocket> owner_hold;

private:
  std::string address_;
  bool started_;
  Vexlor::Message *stream_;
};

template <typename T> class DownloadMessage : public T, public _DownloadMessage {
public:
  DownloadMessage(bool started, std::string address) : T(), _DownloadMessage(started, std::move(address)) {}
  explicit DownloadMessage(Vexlor::Message *stream) : T(), _DownloadMessage(stream) {}
};
