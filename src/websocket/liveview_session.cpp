// SPDX-License-Identifier: MIT
// The live view channel's session: the frame stream, and the on/off switches it writes to the camera.
#include "websocket/liveview_session.h"

#include <memory>
#include <utility>

#include "camera_services/stream.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/message.h"
#include "websocket/channel_sessions.h"

LiveviewSession::LiveviewSession(lws_context *context, std::string address, LwsCalls &calls)
    : StreamingSession(context, std::move(address), calls) {
  connect_info_.protocol = NAME;
}

LiveviewSession::~LiveviewSession() { flush_switches(); }

int LiveviewSession::writable() {
  int result = StreamingSession::writable();
  if (result != 0) {
    logger_print(__FILE__, __LINE__, "Base class writable() returns error (perhaps just shutting down)");
  } else if (!tx_queue_.empty()) {
    result = guarded([this] {
      write_front();
      return 0;
    });
  }
  if (result != 0) {
    logger_print(__FILE__, __LINE__, "Live view error or shutdown; flush %u messages from Tx queue",
                 static_cast<unsigned>(tx_queue_.size()));
    flush_switches();
  }
  return result;
}

void LiveviewSession::write_front() {
  Vexlor::Message *message = tx_queue_.front();
  tx_queue_.pop_front();
  // Deleted whatever happens: nobody waits for a switch.
  std::unique_ptr<Vexlor::Message> owned(message);
  const auto *request = dynamic_cast<const _Stream *>(message);
  if (request == nullptr)
    throw Vexlor::LogicError(__FILE__, __LINE__, "Wrong message type (need _Stream)");
  Json::Value control(Json::objectValue);
  control["liveview"] = request->enable() ? "ON" : "OFF";
  const std::string text = json_.text(control);
  const int written = json_.write(lws_, wsi_, text);
  if (written != static_cast<int>(text.size())) {
    Vexlor::RuntimeError error;
    error.add(__FILE__, __LINE__, "lws_write() live view returns %d (expected %d for \"%s\")\n", written,
              static_cast<int>(text.size()), text.c_str());
    throw error;
  }
  if (!tx_queue_.empty() && lws_.callback_on_writable(wsi_) < 0)
    throw Vexlor::LogicError(__FILE__, __LINE__, "lws_callback_on_writable() failed");
}

void LiveviewSession::flush_switches() {
  while (!tx_queue_.empty()) {
    delete tx_queue_.front();
    tx_queue_.pop_front();
  }
}
