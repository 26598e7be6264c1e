// SPDX-License-Identifier: MIT
// The callback thread: the one place where the library calls the host.
#include "callback/callback_subsystem.h"

#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "callback/callback_holds.h"
#include "callback/callback_register.h"
#include "callback/callback_request.h"
#include "camera_services/stream.h"
#include "camera_services/subscription.h"
#include "common/camera_handle.h"
#include "discovery/discovery_protocol.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/process_objects.h"
#include "websocket/protocol_names.h"

namespace {

Vexlor::InstanceSlot<CallbackSubsystem> &slot =
    Vexlor::make_process_object<Vexlor::InstanceSlot<CallbackSubsystem>>();

// Calls the host. Whatever the host's code throws is logged and goes no
// further: the next client and the next message are served as usual.
void call_host(VX_CALLBACK callback, void *user_data, int event, VX_CLIENT_HANDLE client,
               VX_CAMERA_HANDLE camera, void *data) {
  try {
    callback(event, client, camera, data, user_data);
  } catch (const std::exception &e) {
    logger_print(__FILE__, __LINE__, "User callback generated a std::exception:\n  %s", e.what());
  } catch (...) {
    logger_print(__FILE__, __LINE__,
                 "User callback generated a non-standard exception (other than std::exception)");
  }
}

bool for_every_client(int event) {
  return event == VX_EVENT_CAMERA_FOUND || event == VX_EVENT_CAMERA_LOST;
}

bool for_subscribers(int event) {
  switch (event) {
  case VX_EVENT_CAPTURE_SETTINGS:
  case VX_EVENT_COMMAND:
  case VX_EVENT_DOWNLOAD_SETTINGS:
  case VX_EVENT_PLAYBACK_SETTINGS:
  case VX_EVENT_PROGRESS:
    return true;
  default:
    return false;
  }
}

// The event of a completed read on a streaming channel.
int stream_event(std::string_view protocol) {
  if (protocol == ProtocolNames::DOWNLOAD)
    return VX_EVENT_DOWNLOAD_DATA;
  if (protocol == ProtocolNames::PLAYBACK)
    return VX_EVENT_PLAYBACK_DATA;
  if (protocol == ProtocolNames::LIVEVIEW)
    return VX_EVENT_LIVEVIEW_DATA;
  Vexlor::LogicError error;
  error.add(__FILE__, __LINE__, "Unrecognized protocol in stream callback: \"%.*s\"",
            static_cast<int>(protocol.size()), protocol.data());
  throw error;
}

bool subscribed(const CallbackSubsystem::CallbackSpec &spec, VX_CAMERA_HANDLE camera) {
  return spec.subscribed_cameras.count(camera) != 0;
}

} // namespace

CallbackSubsystem::Ref CallbackSubsystem::get_instance() {
  return get_instance_for(nullptr, nullptr, nullptr);
}

CallbackSubsystem::Ref CallbackSubsystem::get_instance_for(VX_CLIENT_HANDLE client,
                                                           VX_CALLBACK callback, void *user_data) {
  bool created = false;
  Ref instance = slot.get([&] {
    logger_print(__FILE__, __LINE__, "Create/start CallbackSubsystem");
    created = true;
    return new CallbackSubsystem(client, callback, user_data);
  });
  if (created) {
    // Only once the instance is in its slot: a callback that unregisters its
    // client must find the thread it runs on, or its entry would stay.
    instance->start();
    CallbackHolds::pass(CallbackHolds::at_creation);
  } else if (callback != nullptr)
    instance->register_callback(client, callback, user_data);
  return instance;
}

CallbackSubsystem::Ref CallbackSubsystem::find_instance() { return slot.find(); }

CallbackSubsystem::Ref CallbackSubsystem::take_instance() { return slot.take(); }

void CallbackSubsystem::stop_instance(Ref instance) {
  if (!instance)
    return;
  logger_print(__FILE__, __LINE__, "Shutdown/delete CallbackSubsystem");
  instance->halt_and_join();
  // After this thread has stopped: the events discovery still has out come
  // back to it refused, and it unregisters its own client on the way out.
  instance->discovery_.reset();
}

void CallbackSubsystem::shutdown_instance() { stop_instance(take_instance()); }

void CallbackSubsystem::add_to_route(Vexlor::Message &message, Ref instance, Ref &hold) {
  message.route.push_back(instance.get());
  hold = std::move(instance);
}

CallbackSubsystem::CallbackSubsystem(VX_CLIENT_HANDLE client, VX_CALLBACK callback,
                                     void *user_data)
    : Vexlor::Thread(true) {
  // The discovery thread is created last, with this object to post to: the
  // registry, with the creating client's entry in it, must exist before
  // discovery can report a camera.
  if (callback != nullptr)
    register_callback(client, callback, user_data);
  discovery_ = std::make_unique<DiscoveryProtocol>(this);
  discovery_client_ = discovery_->client();
}

CallbackSubsystem::~CallbackSubsystem() { halt_and_join(); }

std::uint64_t CallbackSubsystem::register_callback(VX_CLIENT_HANDLE client, VX_CALLBACK callback,
                                                  void *user_data) {
  Vexlor::MutexLock lock(specs_lock_);
  if (callback == nullptr) {
    const auto entry = callback_specs_.find(client);
    if (entry == callback_specs_.end())
      return 0;
    const std::uint64_t registration = entry->second.registration;
    callback_specs_.erase(entry);
    return registration;
  }
  CallbackSpec &spec = callback_specs_[client];
  if (spec.registration == 0)
    spec.registration = ++last_registration_;
  spec.callback = callback;
  spec.user_data = user_data;
  return spec.registration;
}

void CallbackSubsystem::wait_for_callback(std::uint64_t registration) {
  if (registration == 0 || on_worker())
    return;
  CallbackHolds::pass(CallbackHolds::before_callback_wait);
  Vexlor::MutexLock lock(specs_lock_);
  if (calling_ != registration)
    return;
  ++callback_waiters_;
  call_ended_.wait(lock, [&]() VX_NO_THREAD_SAFETY_ANALYSIS { return calling_ != registration; });
  --callback_waiters_;
}

bool CallbackSubsystem::subscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, bool on) {
  Vexlor::MutexLock lock(specs_lock_);
  const auto entry = callback_specs_.find(client);
  if (entry == callback_specs_.end()) {
    Vexlor::RuntimeError error;
    error.add(__FILE__, __LINE__, "No callback registered for client; cannot %s camera",
              on ? "subscribe" : "unsubscribe");
    throw error;
  }
  if (on)
    return entry->second.subscribed_cameras.insert(camera).second;
  return entry->second.subscribed_cameras.erase(camera) != 0;
}

CallbackSubsystem::Registry CallbackSubsystem::copy_registry() const {
  Vexlor::MutexLock lock(specs_lock_);
  return callback_specs_;
}

void CallbackSubsystem::handle_message(Vexlor::Message *message) {
  if (message->type == Vexlor::Message::HALT) {
    if (message->owner == this)
      delete message;
    else
      message->forward();
    return;
  }
  // A stream read ends here, delivered or not: it has no further hop.
  auto *stream = dynamic_cast<_Stream *>(message);
  try {
    if (stream != nullptr) {
      dispatch_stream(*message, *stream);
    } else if (auto *registration = dynamic_cast<CallbackRegister *>(message)) {
      register_callback(registration->client, registration->callback, registration->user_data);
    } else if (auto *subscription = dynamic_cast<_Subscription *>(message)) {
      subscribe(subscription->client(), address_to_handle(subscription->camera()),
                subscription->on());
      message->status = 1;
    } else if (auto *event = dynamic_cast<CallbackRequest *>(message)) {
      for (const auto &[client, spec] : copy_registry())
        dispatch_event(spec, client, *event);
    } else {
      logger_print(__FILE__, __LINE__, "Unrecognized message type\n");
      message->status = 2;
    }
  } catch (const Vexlor::Exception &e) {
    logger_print(__FILE__, __LINE__, "Exception processing callback message:\n  %s",
                 e.str().c_str());
    message->status = 2;
  } catch (const std::exception &e) {
    logger_print(__FILE__, __LINE__, "Exception processing callback message:\n  %s", e.what());
    message->status = 2;
  }
  if (stream != nullptr)
    delete stream;
  else
    message->forward();
}

void CallbackSubsystem::dispatch_event(const CallbackSpec &spec, VX_CLIENT_HANDLE client,
                                       const CallbackRequest &request) {
  const VX_CAMERA_HANDLE camera = address_to_handle(request.camera);
  const bool to_subscribers = for_subscribers(request.event);
  if (!for_every_client(request.event) && !to_subscribers) {
    logger_print(__FILE__, __LINE__, "Unrecognized callback event: %d\n", request.event);
    return;
  }
  if (to_subscribers && !::subscribed(spec, camera))
    return;
  // The copy may be out of date: the client may have left since it was taken.
  const CallTarget target = begin_call(client, spec.registration, to_subscribers ? &camera : nullptr);
  const CallUnderWay call(*this, target);
  if (target.callback != nullptr)
    call_host(target.callback, target.user_data, request.event, client, camera,
              (request.event == VX_EVENT_CAMERA_FOUND || to_subscribers) ? request.data : nullptr);
}

CallbackSubsystem::CallTarget CallbackSubsystem::begin_call(VX_CLIENT_HANDLE client,
                                                            std::uint64_t registration,
                                                            const VX_CAMERA_HANDLE *camera) {
  Vexlor::MutexLock lock(specs_lock_);
  CallTarget target;
  const auto entry = callback_specs_.find(client);
  if (entry == callback_specs_.end())
    return target;
  const CallbackSpec &spec = entry->second;
  if (spec.registration != registration || (camera != nullptr && !::subscribed(spec, *camera)))
    return target;
  target.callback = spec.callback;
  target.user_data = spec.user_data;
  calling_ = spec.registration;
  return target;
}

void CallbackSubsystem::end_call() {
  bool waited_for;
  {
    Vexlor::MutexLock lock(specs_lock_);
    calling_ = 0;
    waited_for = callback_waiters_ != 0;
  }
  if (waited_for)
    call_ended_.notify_all();
}

bool CallbackSubsystem::subscribed(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) const {
  bool subscribed = false;
  registration_of(client, camera, subscribed);
  return subscribed;
}

std::uint64_t CallbackSubsystem::registration_of(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                                 bool &subscribed) const {
  Vexlor::MutexLock lock(specs_lock_);
  const auto entry = callback_specs_.find(client);
  if (entry == callback_specs_.end()) {
    subscribed = false;
    return 0;
  }
  subscribed = ::subscribed(entry->second, camera);
  return entry->second.registration;
}

void CallbackSubsystem::dispatch_stream(Vexlor::Message &message, _Stream &request) {
  if (message.status == 0) {
    // Refused on its way before any session held it: no empty success.
    request.set_result(0, 0, STREAM_ABORTED, 0);
    message.status = 2;
  }
  const int event = stream_event(request.protocol());
  const VX_CAMERA_HANDLE camera = address_to_handle(request.camera());
  // The read's own registration only: its client may have left, and a new
  // client may have its handle now.
  const CallTarget target = begin_call(request.client(), request.registration, &camera);
  const CallUnderWay call(*this, target);
  if (target.callback == nullptr)
    return;
  if (request.stop()) {
    call_host(target.callback, target.user_data, event, request.client(), camera, nullptr);
    return;
  }
  request.copy_out(request.record());
  call_host(target.callback, target.user_data, event, request.client(), camera, request.record());
}
