// SPDX-License-Identifier: MIT
// One camera's listener connection: the subscription request out, the camera's notices in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "websocket/json_text_writer.h"
#include "websocket/notice_assembler.h"
#include "websocket/ws_session.h"

namespace Vexlor {
class Thread;
}

// Requests (GvcpListenerMessage, each with a waiting sender) are written in
// order and completed as soon as they are written: status 1, or 2 for all of
// them when a write fails. The owner of the first request written, the
// camera's service thread, receives every notice from then on, each parsed
// once whole (parse_camera_json) and posted as a GvcpListenerMessage; the
// session keeps the request's hold on the owner's memory meanwhile. When the
// session ends while it still has its owner (the camera closed the
// connection, the connection failed, the camera was lost, the WebSocket
// thread was deleted), it tells the owner so with a GvcpListenerMessage whose
// `stop` is set, carrying the generation of that first request.
//
// WebSocket thread only (and the thread that deletes the WebSocket object).
class GvcpListenerSession : public WsSession {
public:
  GvcpListenerSession(lws_context *context, std::string address);
  ~GvcpListenerSession() override;

  int established() override;
  int writable() override;
  int receive(const void *data, size_t length) override;

  // From now on no notice and no end reaches the owner.
  void forget_owner() {
    owner_ = nullptr;
    owner_hold_.reset();
  }

private:
  void deliver(const std::string &text, bool binary);

  Vexlor::Thread *owner_ = nullptr;
  std::shared_ptr<void> owner_hold_; // keeps the owner's memory while set
  uint32_t generation_ = 0;          // of the request that named the owner
  JsonTextWriter json_;
  NoticeAssembler assembler_;
};
