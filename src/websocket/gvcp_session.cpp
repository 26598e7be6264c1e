// SPDX-License-Identifier: MIT
// One camera's JSON control connection: one request in flight, replies matched by order.
#include "websocket/gvcp_session.h"

#include <cinttypes>
#include <utility>

#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/message.h"
#include "websocket/camera_json.h"
#include "websocket/gvcp_message.h"
#include "websocket/gvcp_protocol.h"

GvcpSession::GvcpSession(lws_context *context, std::string address)
    : WsSession(context, std::move(address)) {
  VX_TRACE(TRACE_GVCP, "Create (%s) @ 0x%08" PRIXPTR, address_.c_str(), reinterpret_cast<uintptr_t>(this));
  connect_info_.protocol = GvcpProtocol::NAME;
  connect();
}

GvcpSession::~GvcpSession() {
  VX_TRACE(TRACE_GVCP, "Destroy (%s) @ 0x%08" PRIXPTR, address_.c_str(), reinterpret_cast<uintptr_t>(this));
}

int GvcpSession::established() {
  if (connection_established_)
    throw Vexlor::LogicError(__FILE__, __LINE__, "Connection already established");
  if (state_ != IDLE)
    throw Vexlor::LogicError(__FILE__, __LINE__, "State not IDLE as connection established");
  connection_established_ = true;
  VX_TRACE(TRACE_GVCP, "Established (%s); %d message(s) waiting", address_.c_str(),
           static_cast<int>(tx_queue_.size()));
  if (!tx_queue_.empty())
    lws_callback_on_writable(wsi_);
  return 0;
}

int GvcpSession::writable() {
  int result = WsSession::writable();
  while (result == 0 && state_ == IDLE && !tx_queue_.empty()) {
    auto *request = dynamic_cast<_GvcpMessage *>(tx_queue_.front());
    if (request == nullptr)
      throw Vexlor::LogicError(__FILE__, __LINE__, "Wrong message type");
    const std::string text = json_.text(request->request());
    if (text.size() > JsonTextWriter::MAX_JSON) {
      // One request the camera could not take: it alone fails, the channel goes on.
      logger_print(__FILE__, __LINE__, "JSON too long (%zu bytes) for %s; request refused", text.size(),
                   address_.c_str());
      complete_front(2);
      continue;
    }
    VX_TRACE(TRACE_GVCP, "GVCP Tx (%s):\n    %s", address_.c_str(), text.c_str());
    if (json_.write(lws_, wsi_, text) == static_cast<int>(text.size()))
      state_ = AWAITING_REPLY;
    else
      result = -1;
  }
  if (result != 0) {
    state_ = IDLE;
    logger_print(__FILE__, __LINE__, "GVCP write error; flush %d messages from Tx queue",
                 static_cast<int>(tx_queue_.size()));
    flush_queue();
  }
  return result;
}

int GvcpSession::receive(const void *data, size_t length) {
  const int shown = static_cast<int>(length);
  const char *text = static_cast<const char *>(data);
  if (lws_frame_is_binary(wsi_)) {
    logger_print(__FILE__, __LINE__, "Binary message from %s; closing its control connection",
                 address_.c_str());
    return -1;
  }
  if (state_ != AWAITING_REPLY) {
    logger_print(__FILE__, __LINE__, "Unsolicited text from %s; closing its control connection:\n    %.*s",
                 address_.c_str(), shown, text);
    return -1;
  }
  if (!lws_is_final_fragment(wsi_)) {
    logger_print(__FILE__, __LINE__,
                 "Reply from %s longer than %zu bytes or fragmented; closing its control connection",
                 address_.c_str(), GvcpProtocol::RX_BUFFER_SIZE);
    return -1;
  }
  auto *request = dynamic_cast<_GvcpMessage *>(tx_queue_.front());
  const bool parsed = parse_camera_json(text, length, request->response());
  VX_TRACE(TRACE_GVCP, "GVCP Rx (%s) %3s:\n    %.*s", address_.c_str(), parsed ? "OK" : "ERR", shown, text);
  state_ = IDLE;
  complete_front(parsed ? 1 : 2);
  if (!tx_queue_.empty())
    lws_callback_on_writable(wsi_);
  return 0;
}

void GvcpSession::connection_lost(const std::string &cause) {
  for (Vexlor::Message *message : tx_queue_)
    if (auto *request = dynamic_cast<_GvcpMessage *>(message))
      request->set_failure(cause);
}

void GvcpSession::complete_front(int status) {
  Vexlor::Message *message = tx_queue_.front();
  tx_queue_.pop_front();
  complete_message(message, status);
}
