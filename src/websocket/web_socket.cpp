// SPDX-License-Identifier: MIT
// The WebSocket service thread: the one thread that services every camera connection.
#include "websocket/web_socket.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <utility>

#include "callback/callback_request.h"
#include "camera_services/stream.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/message.h"
#include "thread/process_objects.h"
#include "thread/sync_message.h"
#include "websocket/download_message.h"
#include "websocket/gvcp_listener_message.h"
#include "websocket/gvcp_message.h"
#include "websocket/channel_sessions.h"
#include "websocket/gvcp_listener_protocol.h"
#include "websocket/gvcp_protocol.h"
#include "websocket/liveview_session.h"
#include "websocket/streaming_protocol.h"
#include "websocket/released_camera_message.h"
#include "websocket/web_socket_message.h"
#include "websocket/ws_protocol.h"

namespace {

// How long the unload hook waits for the thread to take its stop request.
constexpr std::chrono::milliseconds UNLOAD_STOP_BOUND{2000};

Vexlor::InstanceSlot<WebSocket> &slot = Vexlor::make_process_object<Vexlor::InstanceSlot<WebSocket>>();

} // namespace

WebSocket::Ref WebSocket::get_instance() {
  return slot.get([] {
    Vexlor::watch_process_exit_from_use();
    logger_print(__FILE__, __LINE__, "Create/start WebSocket");
    return new WebSocket();
  });
}

WebSocket::Ref WebSocket::find_instance() { return slot.find(); }

WebSocket::Ref WebSocket::take_instance() { return slot.take(); }

void WebSocket::stop_instance(Ref instance) {
  if (!instance)
    return;
  logger_print(__FILE__, __LINE__, "Shutdown/delete WebSocket");
  instance->stop();
}

void WebSocket::shutdown_instance() { stop_instance(take_instance()); }

bool WebSocket::end_at_unload() {
  // A creation under way may be waiting for a thread that needs the loader's
  // lock, which the unload holds: then the instance is left alone.
  Ref instance;
  if (!slot.try_take(instance))
    return false;
  if (!instance)
    return true;
  auto *halt = new Vexlor::Message;
  halt->type = Vexlor::Message::HALT;
  instance->post(halt);
  // The thread must be gone before its code is unmapped, so it is waited
  // for: neither its loop nor its exit takes the loader's lock (the library
  // binds every symbol at load, and the name-service modules that a
  // connection's name lookup uses were loaded when that camera's handle was
  // opened, by the same lookup). The bound only keeps an unforeseen stall
  // from hanging the unload.
  if (instance->wait_for_loop_end(UNLOAD_STOP_BOUND)) {
    logger_print(__FILE__, __LINE__, "Shutdown/delete WebSocket");
    instance->stop();
    return true;
  }
  logger_print(__FILE__, __LINE__, "WebSocket thread did not stop at unload; left running");
  instance->retain(); // never freed: its thread may still use it
  return false;
}

template <typename Protocol> std::unique_ptr<Protocol> WebSocket::add_protocol() {
  lws_protocols slot;
  std::memset(&slot, 0, sizeof slot);
  auto protocol = std::make_unique<Protocol>(&slot);
  protocol_table_.push_back(slot);
  protocols_[slot.name] = protocol.get();
  return protocol;
}

WebSocket::WebSocket() : Vexlor::Thread(true) {
  gvcp_protocol_ = add_protocol<GvcpProtocol>();
  download_protocol_ = add_protocol<StreamingChannel<DownloadSession>>();
  playback_protocol_ = add_protocol<StreamingChannel<PlaybackSession>>();
  gvcp_listener_protocol_ = add_protocol<GvcpListenerProtocol>();
  liveview_protocol_ = add_protocol<StreamingChannel<LiveviewSession>>();
  lws_protocols terminator;
  std::memset(&terminator, 0, sizeof terminator);
  protocol_table_.push_back(terminator);

  lws_set_log_level(LLL_ERR | LLL_WARN, nullptr);

  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = protocol_table_.data();
  info.extensions = nullptr;
  info.gid = -1;
  info.uid = -1;
  info.user = this;
  // Receives of a full streaming piece at once, not in 4 KiB steps.
  info.pt_serv_buf_size = ProtocolNames::STREAM_RX_BUFFER_SIZE;
  context_ = lws_create_context(&info);
  if (context_ == nullptr)
    throw Vexlor::LogicError(__FILE__, __LINE__, "Could not create libwebsockets context");
  {
    Vexlor::MutexLock lock(wake_lock_);
    wake_context_ = context_;
  }
  VX_TRACE(TRACE_WEBSOCKET, "new @ 0x%08" PRIXPTR, reinterpret_cast<uintptr_t>(this));
  start();
}

void WebSocket::stop() {
  halt_and_join();
  if (context_ == nullptr)
    return;
  VX_TRACE(TRACE_WEBSOCKET, "del @ 0x%08" PRIXPTR, reinterpret_cast<uintptr_t>(this));
  {
    Vexlor::MutexLock lock(wake_lock_);
    wake_context_ = nullptr;
  }
  // Closing the remaining connections runs their callbacks here, on this
  // thread: sessions are removed and their requests completed.
  lws_context_destroy(context_);
  context_ = nullptr;
  if (callback_failure_)
    report_failure(std::exchange(callback_failure_, nullptr));
}

WebSocket::~WebSocket() {
  stop();
  liveview_protocol_.reset();
  gvcp_listener_protocol_.reset();
  playback_protocol_.reset();
  download_protocol_.reset();
  gvcp_protocol_.reset();
}

void WebSocket::post(Vexlor::Message *message) {
  // Held across the whole post, so that the destructor, which takes it before
  // the context goes, waits for a post that is still on its way to the wake-up.
  Vexlor::MutexLock lock(wake_lock_);
  Vexlor::Thread::post(message);
  if (wake_context_ != nullptr && !wake_pending_.exchange(true))
    lws_cancel_service(wake_context_);
}

void WebSocket::run() {
  try {
    serve();
  } catch (...) {
    fail_queued();
    report_failure(std::current_exception());
  }
  Vexlor::MutexLock lock(exit_lock_);
  loop_ended_ = true;
  exit_cv_.notify_all();
}

void WebSocket::serve() {
  for (;;) {
    wake_pending_.store(false);
    while (Vexlor::Message *message = take_message()) {
      if (message->type == Vexlor::Message::HALT) {
        complete_message(message, message->status);
        VX_TRACE(TRACE_WEBSOCKET, "Thread exit");
        return;
      }
      handle_message(message);
    }
    // Returns on socket activity, a libwebsockets timer or a post's wake-up.
    lws_service(context_, 0);
    if (callback_failure_) {
      std::exception_ptr failure = callback_failure_;
      callback_failure_ = nullptr;
      std::rethrow_exception(failure);
    }
  }
}

void WebSocket::fail_queued() {
  // A HALT of its own makes every later post a refusal; when one is queued
  // already (a deletion under way), this one is refused and dropped instead.
  auto *halt = new Vexlor::Message;
  halt->type = Vexlor::Message::HALT;
  Vexlor::Thread::post(halt);
  while (Vexlor::Message *message = take_message()) {
    try {
      // A read that reached no session is no empty success.
      if (auto *read = dynamic_cast<_Stream *>(message))
        read->set_result(0, 0, STREAM_ABORTED, 0);
      complete_message(message, message->type == Vexlor::Message::HALT ? message->status : 2);
    } catch (...) {
      report_root_exception();
    }
  }
}

bool WebSocket::wait_for_loop_end(std::chrono::milliseconds bound) {
  Vexlor::MutexLock lock(exit_lock_);
  return exit_cv_.wait_for(lock, bound, [this]() VX_NO_THREAD_SAFETY_ANALYSIS { return loop_ended_; });
}

void WebSocket::report_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Vexlor::Exception &exception) {
    logger_print(__FILE__, __LINE__, "Exception in WebSocket thread. Vexlor exception:\n%s",
                 exception.str().c_str());
  } catch (const std::exception &exception) {
    logger_print(__FILE__, __LINE__, "Exception in WebSocket thread. std::exception:\n%s", exception.what());
  } catch (...) {
    logger_print(__FILE__, __LINE__, "Exception in WebSocket thread of unknown type");
  }
}

void WebSocket::callback_failed(std::exception_ptr failure) {
  if (!callback_failure_)
    callback_failure_ = failure;
}

WsProtocol *WebSocket::find_protocol(const char *name) const {
  const auto found = protocols_.find(name);
  return found == protocols_.end() ? nullptr : found->second;
}

void WebSocket::handle_message(Vexlor::Message *message) {
  try {
    dispatch(message);
  } catch (const Vexlor::Exception &exception) {
    // Every handler throws only while it still holds the message: it is
    // answered here, once, and the thread goes on with its other cameras.
    logger_print(__FILE__, __LINE__, "Exception handling a message in the WebSocket thread:\n%s",
                 exception.str().c_str());
    complete_message(message, 2);
  } catch (const std::exception &) {
    // The handlers deal with the library's own exceptions; a standard one (out
    // of memory) leaves them before the message was handed on. Its sender is
    // answered, then the failure ends the loop as any other does.
    complete_message(message, 2);
    throw;
  }
}

void WebSocket::dispatch(Vexlor::Message *message) {
  if (auto *request = dynamic_cast<_GvcpMessage *>(message))
    handle_gvcp(message, request->address());
  else if (dynamic_cast<_DownloadMessage *>(message) != nullptr)
    handle_download(message);
  else if (dynamic_cast<_Stream *>(message) != nullptr)
    handle_stream(message);
  else if (dynamic_cast<_GvcpListenerMessage *>(message) != nullptr)
    handle_listener(message);
  else if (dynamic_cast<_WebSocketMessage *>(message) != nullptr)
    handle_shutdown(message);
  else if (auto *released = dynamic_cast<ReleasedCameraMessage *>(message)) {
    // The camera's service thread has stopped: nothing more is posted to it.
    gvcp_listener_protocol_->forget_owner(released->address());
    for (WsProtocol *protocol : {static_cast<WsProtocol *>(gvcp_listener_protocol_.get()),
                                 static_cast<WsProtocol *>(download_protocol_.get())})
      if (protocol->has_session(released->address()))
        request_shutdown(*protocol, released->address());
    delete message;
  } else if (auto *event = dynamic_cast<CallbackRequest *>(message)) {
    // A camera-lost event on its way to the callback thread.
    close_camera_sessions(event->address);
    complete_message(message, message->status);
  } else {
    logger_print(__FILE__, __LINE__, "Unrecognized message type");
    complete_message(message, message->status);
  }
}

void WebSocket::handle_gvcp(Vexlor::Message *message, const std::string &address) {
  VX_TRACE(TRACE_WEBSOCKET, "Handle GvcpMessage message for %s", address.c_str());
  if (dynamic_cast<_GvcpMessage *>(message)->closed()) {
    // Its service thread's stop closed the connection: no new one is opened.
    complete_message(message, 2);
    return;
  }
  try {
    gvcp_protocol_->send_when_open(context_, address, message);
  } catch (const Vexlor::Exception &exception) {
    // A connection that failed at once: its sender reports why.
    gvcp_protocol_->refuse(message, exception);
  }
}

void WebSocket::handle_listener(Vexlor::Message *message) {
  auto *listener = dynamic_cast<_GvcpListenerMessage *>(message);
  try {
    if (listener->stop()) {
      gvcp_listener_protocol_->stop_session(message);
      return;
    }
    VX_TRACE(TRACE_WEBSOCKET, "Handle GvcpListenerMessage message for %s", listener->address().c_str());
    if (listener->closed()) {
      // Its service thread's stop closed its exchanges: no new connection.
      complete_message(message, 2);
      return;
    }
    gvcp_listener_protocol_->subscribe(context_, message);
  } catch (const Vexlor::Exception &exception) {
    logger_print(__FILE__, __LINE__, "Exception processing GvcpListener message: %s", exception.str().c_str());
    complete_message(message, 2);
  }
}

void WebSocket::handle_shutdown(Vexlor::Message *message) {
  if (message->status != 0 && dynamic_cast<Vexlor::SyncMessage *>(message) == nullptr) {
    // A completed shutdown request back at its owner, this thread.
    delete message;
    return;
  }
  const std::string &protocol = dynamic_cast<_WebSocketMessage *>(message)->protocol();
  WsProtocol *target = find_protocol(protocol.c_str());
  if (target == nullptr) {
    logger_print(__FILE__, __LINE__, "Shutdown request for unknown protocol %s", protocol.c_str());
    complete_message(message, 2);
    return;
  }
  target->handle_message(message);
}

void WebSocket::close_camera_sessions(const std::string &address) {
  for (const auto &entry : protocols_)
    request_shutdown(*entry.second, address);
}

void WebSocket::request_shutdown(WsProtocol &protocol, const std::string &address) {
  std::unique_ptr<Vexlor::Message> request(new WebSocketMessage<Vexlor::Message>(0, address, protocol.name()));
  request->owner = this;
  try {
    protocol.handle_message(request.get());
    request.release(); // held by the protocol until the session is gone
  } catch (const Vexlor::Exception &exception) {
    // The session could not be asked to close: the others still are.
    logger_print(__FILE__, __LINE__, "Shutdown of the %s session with %s failed:\n%s", protocol.name(),
                 address.c_str(), exception.str().c_str());
  }
}
