// SPDX-License-Identifier: MIT
// One camera's listener connection: the subscription request out, the camera's notices in.
#include "websocket/gvcp_listener_session.h"

#include <cinttypes>
#include <exception>
#include <memory>
#include <utility>

#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/message.h"
#include "thread/thread.h"
#include "websocket/camera_json.h"
#include "websocket/gvcp_listener_message.h"
#include "websocket/gvcp_listener_protocol.h"

GvcpListenerSession::GvcpListenerSession(lws_context *context, std::string address)
    : WsSession(context, std::move(address)) {
  VX_TRACE(TRACE_GVCP_LISTENER, "Create (%s) @ 0x%08" PRIXPTR, address_.c_str(),
           reinterpret_cast<uintptr_t>(this));
  connect_info_.protocol = GvcpListenerProtocol::NAME;
  connect();
}

GvcpListenerSession::~GvcpListenerSession() {
  VX_TRACE(TRACE_GVCP_LISTENER, "Destroy (%s) @ 0x%08" PRIXPTR, address_.c_str(),
           reinterpret_cast<uintptr_t>(this));
  if (owner_ == nullptr)
    return;
  try {
    auto ended = std::make_unique<GvcpListenerMessage<Vexlor::Message>>(Json::Value(), address_, true);
    ended->set_generation(generation_);
    owner_->post(ended.get());
    ended.release();
  } catch (const std::exception &exception) {
    logger_print(__FILE__, __LINE__, "Could not report the end of the listener of %s: %s",
                 address_.c_str(), exception.what());
  }
}

int GvcpListenerSession::established() {
  if (connection_established_)
    throw Vexlor::LogicError(__FILE__, __LINE__, "Connection already established");
  connection_established_ = true;
  VX_TRACE(TRACE_GVCP_LISTENER, "Established (%s); %d message(s) waiting", address_.c_str(),
           static_cast<int>(tx_queue_.size()));
  if (!tx_queue_.empty())
    lws_.callback_on_writable(wsi_);
  return 0;
}

int GvcpListenerSession::writable() {
  int result = WsSession::writable();
  if (result == 0 && !tx_queue_.empty()) {
    Vexlor::Message *front = tx_queue_.front();
    auto *request = dynamic_cast<_GvcpListenerMessage *>(front);
    if (request == nullptr)
      throw Vexlor::LogicError(__FILE__, __LINE__, "Wrong message type");
    if (owner_ == nullptr) {
      owner_ = front->owner;
      owner_hold_ = request->owner_hold();
      generation_ = request->generation();
    }
    const std::string text = json_.text(request->json());
    if (text.size() > JsonTextWriter::MAX_JSON) {
      result = -1;
    } else {
      VX_TRACE(TRACE_GVCP_LISTENER, "GVCP Listener Tx (%s):\n    %s", address_.c_str(), text.c_str());
      result = json_.write(lws_, wsi_, text) == static_cast<int>(text.size()) ? 0 : -1;
    }
    if (result == 0) {
      tx_queue_.pop_front();
      complete_message(front, 1);
    } else {
      logger_print(__FILE__, __LINE__, "GVCP Listener write error; flush %d messages from Tx queue",
                   static_cast<int>(tx_queue_.size()));
    }
    if (result == 0 && !tx_queue_.empty())
      lws_.callback_on_writable(wsi_);
  }
  if (result != 0)
    flush_queue();
  return result;
}

int GvcpListenerSession::receive(const void *data, size_t length) {
  const bool last = lws_is_final_fragment(wsi_) && lws_remaining_packet_payload(wsi_) == 0;
  switch (assembler_.add(data, length, last)) {
  case NoticeAssembler::Result::PARTIAL:
    break;
  case NoticeAssembler::Result::TOO_LONG:
    logger_print(__FILE__, __LINE__, "Notice of %zu bytes from %s is longer than %zu bytes; dropped",
                 assembler_.length(), address_.c_str(), NoticeAssembler::MAX_NOTICE);
    break;
  case NoticeAssembler::Result::WHOLE:
    deliver(assembler_.text(), lws_frame_is_binary(wsi_) != 0);
    break;
  }
  return 0;
}

void GvcpListenerSession::deliver(const std::string &text, bool binary) {
  Json::Value notice;
  if (owner_ == nullptr || binary || !parse_camera_json(text.data(), text.size(), notice)) {
    logger_print(__FILE__, __LINE__, "Could not parse gvcp listener JSON, or no CameraServices thread yet (%s)",
                 address_.c_str());
    return;
  }
  auto posted = std::make_unique<GvcpListenerMessage<Vexlor::Message>>(std::move(notice), address_, false);
  owner_->post(posted.get());
  posted.release();
  VX_TRACE(TRACE_GVCP_LISTENER, "GVCP Listener Rx (%s):\n    %s", address_.c_str(), text.c_str());
}
