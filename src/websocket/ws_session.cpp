// SPDX-License-Identifier: MIT
// One client connection from the library to one camera on one sub-protocol.
#include "websocket/ws_session.h"

#include <cinttypes>
#include <cstring>
#include <utility>

#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/message.h"
#include "thread/sync_message.h"

namespace {

// The camera's WebSocket endpoint.
constexpr int CAMERA_PORT = 7681;

} // namespace

int LwsCalls::rx_flow_control(lws *wsi, int enable) { return lws_rx_flow_control(wsi, enable); }

int LwsCalls::callback_on_writable(lws *wsi) { return lws_callback_on_writable(wsi); }

int LwsCalls::write(lws *wsi, unsigned char *payload, size_t length, lws_write_protocol mode) {
  return lws_write(wsi, payload, length, mode);
}

void LwsCalls::kill_async(lws *wsi) { lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC); }

LwsCalls &LwsCalls::library() {
  static LwsCalls calls; // no state: nothing to destroy out of order
  return calls;
}

void complete_message(Vexlor::Message *message, int status) {
  message->status = status;
  if (dynamic_cast<Vexlor::SyncMessage *>(message) == nullptr && message->route.empty() &&
      message->owner == nullptr)
    delete message;
  else
    message->forward();
}

WsSession::WsSession(lws_context *context, std::string address, LwsCalls &calls)
    : address_(std::move(address)), lws_(calls) {
  VX_TRACE(TRACE_WEBSOCKET, "Create @ 0x%08" PRIXPTR, reinterpret_cast<uintptr_t>(this));
  std::memset(&connect_info_, 0, sizeof connect_info_);
  connect_info_.context = context;
  connect_info_.address = address_.c_str();
  connect_info_.host = address_.c_str();
  connect_info_.port = CAMERA_PORT;
  connect_info_.ssl_connection = 0;
  connect_info_.path = "/";
  connect_info_.origin = nullptr;
  connect_info_.ietf_version_or_minus_one = -1;
  connect_info_.userdata = this;
}

WsSession::~WsSession() {
  VX_TRACE(TRACE_WEBSOCKET, "Destroy @ 0x%08" PRIXPTR, reinterpret_cast<uintptr_t>(this));
  while (!tx_queue_.empty()) {
    Vexlor::Message *message = tx_queue_.front();
    tx_queue_.pop_front();
    try {
      complete_message(message, 2);
    } catch (const Vexlor::Exception &exception) {
      logger_print(__FILE__, __LINE__, "Completing a queued message failed: %s", exception.str().c_str());
    } catch (const std::exception &exception) {
      logger_print(__FILE__, __LINE__, "Completing a queued message failed: %s", exception.what());
    }
  }
}

void WsSession::flush_queue() {
  while (!tx_queue_.empty()) {
    Vexlor::Message *message = tx_queue_.front();
    tx_queue_.pop_front();
    complete_message(message, 2);
  }
}

int WsSession::writable() {
  if (!shutting_down_)
    return 0;
  if (!rx_on_) {
    rx_on_ = true;
    lws_.rx_flow_control(wsi_, 1);
  }
  return -1;
}

void WsSession::send(Vexlor::Message *message) {
  tx_queue_.push_back(message);
  if (!connection_established_)
    return;
  if (tx_queue_.size() == 1 && lws_.callback_on_writable(wsi_) < 0) {
    // The caller completes the message it could not send: it must not stay
    // here too, or the session's end would complete it a second time.
    tx_queue_.pop_back();
    throw Vexlor::LogicError(__FILE__, __LINE__, "lws_callback_on_writable() failed");
  }
}

int WsSession::on_established() {
  const int result = established();
  if (result != 0 || !shutting_down_)
    return result;
  return lws_.callback_on_writable(wsi_) < 0 ? -1 : 0;
}

void WsSession::shutdown() {
  shutting_down_ = true;
  VX_TRACE(TRACE_WEBSOCKET, "Shutdown");
  if (!connection_established_) {
    lws_.kill_async(wsi_);
    return;
  }
  if (lws_.callback_on_writable(wsi_) < 0)
    throw Vexlor::LogicError(__FILE__, __LINE__, "lws_callback_on_writable() failed");
}

lws *WsSession::connect() {
  VX_TRACE(TRACE_WEBSOCKET, "Client connect %s to %s", connect_info_.protocol, connect_info_.address);
  connect_started_ = std::chrono::steady_clock::now();
  connecting_ = true;
  wsi_ = lws_client_connect_via_info(&connect_info_);
  connecting_ = false;
  if (wsi_ == nullptr || connect_failed_) {
    ConnectFailure error(connect_cause_);
    error.add(__FILE__, __LINE__, "lws_client_connect_via_info() failed");
    if (!connect_cause_.empty())
      error.add(__FILE__, __LINE__, "%s", connect_cause_.c_str());
    throw error;
  }
  return wsi_;
}

double WsSession::seconds_connecting() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - connect_started_).count();
}

void WsSession::connection_lost(const std::string &) {}
