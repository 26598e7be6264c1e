// SPDX-License-Identifier: MIT
// The service thread of one camera.
#include "camera_services/camera_services.h"

#include <cinttypes>
#include <exception>
#include <memory>

#include "callback/callback_request.h"
#include "callback/callback_subsystem.h"
#include "camera_services/camera_operations.h"
#include "camera_services/stream.h"
#include "camera_services/subscription.h"
#include "common/camera_handle.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/sync_message.h"
#include "vexlor/internal/sdk/settings.h"
#include "websocket/download_message.h"
#include "websocket/gvcp_listener_message.h"
#include "websocket/released_camera_message.h"
#include "websocket/protocol_names.h"
#include "websocket/web_socket.h"
#include "websocket/web_socket_message.h"

namespace {

// The service thread whose worker is the calling thread, set as it takes each
// message; null on every other thread.
thread_local const CameraServices *services_here = nullptr;

} // namespace

// One request carried out by the worker, from its start to its end.
class CameraServices::RequestUnderWay {
public:
  // With `make_web_socket`: the exchanges of a request only find the
  // WebSocket thread, since some run under the database lock, where no thread
  // is created: it is made here, with no lock held, when the last client's
  // unregister has stopped it.
  explicit RequestUnderWay(CameraServices &services, bool make_web_socket = true) : services_(services) {
    if (make_web_socket)
      WebSocket::get_instance();
    // Marked before the HALT is looked at, as the stop sets halting_ before it
    // looks at this: one of the two sees the other, and the connection is
    // closed when a request runs into a stop.
    services_.request_under_way_.store(true);
    if (services_.halting_.load())
      services_.close_control_connection();
  }
  ~RequestUnderWay() { services_.request_under_way_.store(false); }

  RequestUnderWay(const RequestUnderWay &) = delete;
  RequestUnderWay &operator=(const RequestUnderWay &) = delete;

private:
  CameraServices &services_;
};

CameraServices::Ref CameraServices::open(const std::string &address, uint32_t handle,
                                         OpenBound *bound) {
  return Ref(new CameraServices(address, handle, bound));
}

CameraServices::CameraServices(const std::string &address, uint32_t handle, OpenBound *bound)
    : handle_(handle), connection_address_(dotted_address(handle)) {
  WebSocket::get_instance();
  VX_TRACE(TRACE_CAMERA_SERVICES, "Start creating    0x%08" PRIXPTR,
           reinterpret_cast<uintptr_t>(this));
  camera_address_ = address;
  operations_ = CameraOperations::acquire(camera_address_, handle_, bound);
  if (operations_ != nullptr) {
    VX_TRACE(TRACE_CAMERA_SERVICES, "Finished creating 0x%08" PRIXPTR,
             reinterpret_cast<uintptr_t>(this));
    return;
  }
  halt_and_join();
  Vexlor::RuntimeError error;
  error.add(__FILE__, __LINE__, "No database for camera %s", address.c_str());
  throw error;
}

CameraServices::~CameraServices() { stop(); }

void CameraServices::stop() {
  // An ordinary HALT, so that no request is taken after it and this thread
  // goes on at once: a request under way, or one queued before the HALT that
  // starts before the join, has the control connection closed under it
  // (RequestUnderWay) rather than be waited for on the camera.
  if (!halted()) {
    auto *halt = new Vexlor::Message;
    halt->type = Vexlor::Message::HALT;
    halt->owner = this; // the worker deletes it
    post(halt);
  }
  halting_.store(true);
  if (request_under_way_.load())
    close_control_connection();
  join();
  if (operations_ == nullptr)
    return;
  operations_->services_stopped(this);
  CameraOperations::release(operations_);
  operations_ = nullptr;
}

void CameraServices::close_control_connection() {
  // Set before the close is posted: the WebSocket thread fails an exchange of
  // this thread that reaches it after the close, rather than open a new
  // connection to the camera.
  if (exchanges_closed_.exchange(true))
    return;
  // With no WebSocket thread no exchange is under way.
  if (const WebSocket::Ref web_socket = WebSocket::find_instance()) {
    auto *close = new WebSocketMessage<Vexlor::Message>(0, connection_address_, ProtocolNames::GVCP);
    close->owner = web_socket.get(); // which deletes it once done
    web_socket->post(close);
  }
}

const std::atomic<bool> *CameraServices::exchanges_closed_here() {
  return services_here != nullptr ? &services_here->exchanges_closed_ : nullptr;
}

void CameraServices::close_released_sessions() const {
  // An existing WebSocket thread only: with none, the camera has no session.
  if (WebSocket::Ref web_socket = WebSocket::find_instance())
    web_socket->post(new ReleasedCameraMessage(connection_address_));
}

std::shared_ptr<void> CameraServices::hold() {
  retain();
  return std::shared_ptr<void>(this, [](void *services) { static_cast<CameraServices *>(services)->release(); });
}

void CameraServices::get_capture_settings(VX_CAPTURE_SETTINGS *record) {
  operations_->get_capture_settings(record, connection_address_);
}

void CameraServices::get_camera_information(VX_CAMERA_INFORMATION *record) {
  operations_->get_camera_information(record, connection_address_);
}

void CameraServices::setup_capture(VX_CAPTURE_SETTINGS *record) {
  operations_->setup_capture(record, connection_address_);
}

void CameraServices::get_download_settings(VX_DOWNLOAD_SETTINGS *record) {
  operations_->get_download_settings(record, connection_address_);
}

void CameraServices::setup_download(VX_DOWNLOAD_SETTINGS *record) {
  operations_->setup_download(record, connection_address_);
}

void CameraServices::get_playback_settings(VX_PLAYBACK_SETTINGS *record) {
  operations_->get_playback_settings(record, connection_address_);
}

void CameraServices::setup_playback(VX_PLAYBACK_SETTINGS *record) {
  operations_->setup_playback(record, connection_address_);
}

void CameraServices::get_command(VX_COMMAND *record) {
  operations_->get_command(record, connection_address_);
}

void CameraServices::command(VX_COMMAND *record) {
  operations_->command(record, connection_address_);
}

void CameraServices::post_event(CallbackRequest *event) {
  CallbackSubsystem::Ref callbacks = CallbackSubsystem::find_instance();
  if (!callbacks) {
    delete event;
    return;
  }
  event->owner = this;
  retain(); // the event's, until it comes back
  // A callback thread that has halted sends the event straight back here.
  callbacks->post(event);
}

void CameraServices::post(Vexlor::Message *message) {
  // A delivered event needs nothing of this thread but its deletion, so it is not
  // queued: it returns even after the thread has stopped.
  if (message->owner == this)
    if (auto *event = dynamic_cast<CallbackRequest *>(message)) {
      event_returned(event);
      return;
    }
  Vexlor::Thread::post(message);
}

void CameraServices::event_returned(CallbackRequest *event) {
  delete event;
  release();
}

template <typename Work>
bool CameraServices::guarded(Vexlor::Message *message, const char *format, Work &&work) {
  try {
    work();
    return true;
  } catch (const Vexlor::Exception &e) {
    logger_print(__FILE__, __LINE__, format, e.str().c_str());
  } catch (const std::exception &e) {
    logger_print(__FILE__, __LINE__, format, e.what());
  }
  message->status = 2;
  return false;
}

// Every message that has a sender or a further hop is forwarded, whatever
// happens while it is handled: no synchronous sender waits for ever. Only a
// camera notice, which ends here, lets a failure go on to the thread's loop.
void CameraServices::handle_message(Vexlor::Message *message) {
  services_here = this;
  if (message->type == Vexlor::Message::HALT) {
    if (message->owner == this)
      delete message; // the stop's own
    else
      message->forward();
    return;
  }
  if (auto *settings = dynamic_cast<_Settings *>(message)) {
    message->status = 1;
    VX_TRACE(TRACE_CAMERA_SERVICES, "Handle Settings/Command message");
    if (!guarded(message, "Exception processing CameraServices Settings message:\n  %s",
                 [this, settings] {
                   const RequestUnderWay under_way(*this);
                   settings->process();
                 }))
      settings->mark_incomplete();
    message->forward();
    return;
  }
  if (dynamic_cast<_Stream *>(message) != nullptr ||
      dynamic_cast<_DownloadMessage *>(message) != nullptr) {
    // handle_stream forwards the message itself when it completes, and throws
    // only while it still holds the message: a synchronous read it answers
    // goes straight to its sender, so no refused forward, after which the
    // sender may have destroyed the read, ends up here.
    if (!guarded(message, "Exception processing CameraServices Stream message:\n  %s",
                 [this, message] {
                   // A download session's start notice makes no WebSocket
                   // thread: with none, the session that asked is gone.
                   const bool start_notice = dynamic_cast<_DownloadMessage *>(message) != nullptr;
                   const RequestUnderWay under_way(*this, !start_notice);
                   operations_->handle_stream(message);
                 })) {
      // A failed read is no empty success.
      if (auto *read = dynamic_cast<_Stream *>(message))
        read->set_result(0, 0, STREAM_ABORTED, 0);
      message->forward();
    }
    return;
  }
  if (auto *subscription = dynamic_cast<_Subscription *>(message)) {
    message->status = 1;
    guarded(message, "Exception during subscription processing:\n  %s\n",
            [this, subscription] {
              const RequestUnderWay under_way(*this);
              operations_->subscribe(this, subscription);
            });
    message->forward();
    return;
  }
  if (auto *notice = dynamic_cast<_GvcpListenerMessage *>(message)) {
    const std::unique_ptr<Vexlor::Message> ends_here(message);
    operations_->handle_notification(this, notice);
    return;
  }
  if (dynamic_cast<CallbackRequest *>(message) != nullptr) {
    delete message;
    return;
  }
  logger_print(__FILE__, __LINE__, "Unrecognized message type\n");
  message->status = 2;
  message->forward();
}
