// SPDX-License-Identifier: MIT
// Subscriptions of the camera series: the listener channel, notices applied to the caches, and change events.
#include <cstdlib>
#include <exception>
#include <memory>

#include "callback/callback_request.h"
#include "camera_services/camera_notice.h"
#include "camera_services/camera_services.h"
#include "camera_services/orvane_operations.h"
#include "camera_services/subscription.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/sync_message.h"
#include "websocket/gvcp_listener_message.h"
#include "websocket/web_socket.h"

namespace {

// The record of an event, from the C heap (the event frees it), or null with
// a log line when there is no memory for it.
template <typename Record> Record *allocate(const char *name) {
  auto *record = static_cast<Record *>(std::malloc(sizeof(Record)));
  if (record == nullptr)
    logger_print(__FILE__, __LINE__, "Memory allocation failure for %s", name);
  return record;
}

// Writes `value` when `map` holds the register. Returns whether it does.
bool offer(RegisterMap &map, const std::string &name, uint32_t value) {
  const auto found = map.find(name);
  if (found == map.end())
    return false;
  found->second = value;
  return true;
}

Json::Value notify_request() {
  Json::Value request(Json::objectValue);
  request["action"] = "notify";
  request["fields"].append("ALL");
  return request;
}

} // namespace

std::unique_ptr<CallbackRequest> OrvaneOperations::event(int code, void *record) const {
  auto request = std::make_unique<CallbackRequest>();
  request->event = code;
  request->camera = handle_;
  request->data = record;
  return request;
}

template <typename Record>
void OrvaneOperations::add_state_event(Events &events, int code, const char *name,
                                       int (*init)(Record *, int),
                                       void (OrvaneOperations::*merge)(Record &) const) {
  auto *record = allocate<Record>(name);
  if (record == nullptr) {
    Vexlor::RuntimeError error;
    error.add(__FILE__, __LINE__, "Memory allocation failure for %s", name);
    throw error;
  }
  events.push_back(event(code, record));
  init(record, static_cast<int>(sizeof *record));
  (this->*merge)(*record);
}

OrvaneOperations::Events OrvaneOperations::state_events() {
  Events events;
  add_state_event(events, VX_EVENT_CAPTURE_SETTINGS, "VX_CAPTURE_SETTINGS", VX_capture_settings_init,
                  &OrvaneOperations::merge_capture_settings);
  add_state_event(events, VX_EVENT_DOWNLOAD_SETTINGS, "VX_DOWNLOAD_SETTINGS", VX_download_settings_init,
                  &OrvaneOperations::merge_download_settings);
  add_state_event(events, VX_EVENT_PLAYBACK_SETTINGS, "VX_PLAYBACK_SETTINGS", VX_playback_settings_init,
                  &OrvaneOperations::merge_playback_settings);
  add_state_event(events, VX_EVENT_COMMAND, "VX_COMMAND", VX_command_init, &OrvaneOperations::merge_command);
  if (cached_command_.state == 4 || cached_command_.state == 8)
    // Posted in any case; marked when a counter moved since the last reading.
    add_changed_event(events, VX_EVENT_PROGRESS, "VX_PROGRESS", cached_progress_, &OrvaneOperations::read_progress,
                      &OrvaneOperations::merge_progress, false);
  return events;
}

template <typename Record>
void OrvaneOperations::add_changed_event(Events &events, int code, const char *name, Record &cached,
                                         void (OrvaneOperations::*read)(),
                                         void (OrvaneOperations::*merge)(Record &) const,
                                         bool only_if_changed) {
  auto *before = allocate<Record>(name);
  if (before == nullptr)
    return; // the cache keeps its new values; the record is rebuilt at the next change
  std::unique_ptr<CallbackRequest> changed = event(code, before);
  *before = cached;
  try {
    (this->*read)();
  } catch (const Vexlor::Exception &exception) {
    logger_print(__FILE__, __LINE__, "Could not build the %s of %s:\n%s", name, address_.c_str(),
                 exception.str().c_str());
    return;
  } catch (const std::exception &exception) {
    logger_print(__FILE__, __LINE__, "Could not build the %s of %s:\n%s", name, address_.c_str(),
                 exception.what());
    return;
  }
  (this->*merge)(*before);
  if (!only_if_changed || (before->overall_flags & VX_FLAG_CHG) != 0)
    events.push_back(std::move(changed));
}

OrvaneOperations::LoadChanges::LoadChanges() = default;

OrvaneOperations::LoadChanges::~LoadChanges() {
  for (auto &changed : events)
    poster->post_event(changed.release());
}

void OrvaneOperations::reread(LoadChanges &changes, Group group, bool always) {
  switch (group) {
  case Group::capture:
    reread(changes, VX_EVENT_CAPTURE_SETTINGS, "VX_CAPTURE_SETTINGS", cached_capture_,
           &OrvaneOperations::read_capture_settings, &OrvaneOperations::merge_capture_settings, always);
    break;
  case Group::download:
    reread(changes, VX_EVENT_DOWNLOAD_SETTINGS, "VX_DOWNLOAD_SETTINGS", cached_download_,
           &OrvaneOperations::read_download_settings, &OrvaneOperations::merge_download_settings, always);
    break;
  case Group::playback:
    reread(changes, VX_EVENT_PLAYBACK_SETTINGS, "VX_PLAYBACK_SETTINGS", cached_playback_,
           &OrvaneOperations::read_playback_settings, &OrvaneOperations::merge_playback_settings, always);
    break;
  case Group::command:
    reread(changes, VX_EVENT_COMMAND, "VX_COMMAND", cached_command_, &OrvaneOperations::read_command_state,
           &OrvaneOperations::merge_command, always);
    break;
  }
}

template <typename Record>
void OrvaneOperations::reread(LoadChanges &changes, int code, const char *name, Record &cached,
                              void (OrvaneOperations::*read)(),
                              void (OrvaneOperations::*merge)(Record &) const, bool always) {
  if (subscribers_.empty() || listener_owner_ == nullptr) {
    if (always)
      (this->*read)();
    return;
  }
  Record before = cached; // flag words 0, as in every cached record
  (this->*read)();
  (this->*merge)(before);
  if ((before.overall_flags & VX_FLAG_CHG) == 0)
    return;
  auto *record = allocate<Record>(name);
  if (record == nullptr)
    return; // the record stands rebuilt: only this event is lost
  *record = before;
  if (!changes.poster)
    changes.poster = Vexlor::CountedRef<CameraServices>(listener_owner_);
  changes.events.push_back(event(code, record));
}

OrvaneOperations::Events OrvaneOperations::apply_notice(const CameraNotice &notice) {
  if (!notice.complete)
    return {};
  // Only the capture cache orders notices against its loads; the others take
  // them as they come, a later one correcting an earlier one.
  const bool capture_open = !notice.has_sn || (capture_valid_ && sequence_current(notice.sn, capture_sn_));
  bool capture = false, download = false, command = false, playback = false, progress = false;
  for (const auto &field : notice.fields) {
    capture |= capture_open && offer(capture_registers_, field.first, field.second);
    download |= offer(download_registers_, field.first, field.second);
    command |= offer(command_registers_, field.first, field.second);
    playback |= offer(playback_registers_, field.first, field.second);
    progress |= offer(progress_registers_, field.first, field.second);
  }
  if (notice.has_sn && capture)
    capture_sn_ = notice.sn;
  if (notice.has_sn && command)
    command_sn_ = notice.sn;

  Events events;
  if (capture)
    add_changed_event(events, VX_EVENT_CAPTURE_SETTINGS, "VX_CAPTURE_SETTINGS", cached_capture_,
                      &OrvaneOperations::read_capture_settings, &OrvaneOperations::merge_capture_settings);
  if (download)
    add_changed_event(events, VX_EVENT_DOWNLOAD_SETTINGS, "VX_DOWNLOAD_SETTINGS", cached_download_,
                      &OrvaneOperations::read_download_settings, &OrvaneOperations::merge_download_settings);
  if (command)
    add_changed_event(events, VX_EVENT_COMMAND, "VX_COMMAND", cached_command_, &OrvaneOperations::read_command_state,
                      &OrvaneOperations::merge_command);
  if (playback)
    add_changed_event(events, VX_EVENT_PLAYBACK_SETTINGS, "VX_PLAYBACK_SETTINGS", cached_playback_,
                      &OrvaneOperations::read_playback_settings, &OrvaneOperations::merge_playback_settings);
  if (progress)
    add_changed_event(events, VX_EVENT_PROGRESS, "VX_PROGRESS", cached_progress_, &OrvaneOperations::read_progress,
                      &OrvaneOperations::merge_progress);
  return events;
}

void OrvaneOperations::handle_notification(CameraServices *services, _GvcpListenerMessage *notice) {
  if (notice->stop()) {
    // The end of an older session (one closed before this subscription
    // opened its own) arrives after the new one began: it changes nothing.
    if (notice->generation() == listener_generation_)
      listener_ended();
    return;
  }
  for (auto &changed : apply_notice(CameraNotice::check(notice->json(), address_)))
    services->post_event(changed.release());
}

void OrvaneOperations::listener_ended() {
  if (!listening_)
    return;
  // The subscribers stay counted, and nobody else tells them: the next
  // subscription opens the channel again.
  logger_print(__FILE__, __LINE__,
               "GVCP Listener session of %s ended; its subscribers get no more change events until a "
               "client subscribes again, and reads ask the camera",
               address_.c_str());
  stop_listening();
}

void OrvaneOperations::stop_listening() {
  listening_ = false;
  capture_valid_ = download_valid_ = playback_valid_ = command_valid_ = progress_valid_ = false;
}

void OrvaneOperations::subscribe(CameraServices *services, _Subscription *subscription) {
  Vexlor::MutexLock lock(database_lock_);
  if (!subscription->on()) {
    unsubscribe(subscription->client(), services);
    return;
  }
  if (!listening_)
    start_listening(services);
  Events events;
  try {
    events = state_events();
  } catch (...) {
    if (subscribers_.empty())
      close_listener(services);
    throw;
  }
  subscribers_.insert(subscription->client());
  for (auto &state : events)
    services->post_event(state.release());
}

void OrvaneOperations::start_listening(CameraServices *services) {
  GvcpListenerMessage<Vexlor::SyncMessage> request(notify_request(), services->connection_address(), false);
  request.set_generation(++listener_generation_);
  // The listener channel sends the camera's notices to this thread, and
  // keeps its memory while it may still post to it.
  request.owner = services;
  request.owner_hold() = services->hold();
  // A stop that closed this thread's exchanges opens no listener connection
  // either: the request fails as one that was not written.
  request.fail_when(CameraServices::exchanges_closed_here());
  // Found, never made, under the database lock (see CameraOperations::exchange).
  if (const WebSocket::Ref web_socket = WebSocket::find_instance(); web_socket && !request.closed())
    request.send(web_socket.get());
  if (request.status != 1) {
    Vexlor::RuntimeError error;
    error.add(__FILE__, __LINE__, "The subscription request was not written to camera %s", address_.c_str());
    throw error;
  }
  const std::string &address = services->connection_address();
  try {
    load_registers(capture_registers_, address, &capture_sn_);
    read_capture_settings();
    capture_valid_ = true;
    load_registers(download_registers_, address, &download_sn_);
    read_download_settings();
    download_valid_ = true;
    load_registers(playback_registers_, address, &playback_sn_);
    read_playback_settings();
    playback_valid_ = true;
    load_registers(command_registers_, address, &command_sn_);
    read_command_state();
    command_valid_ = true;
    load_registers(progress_registers_, address, &progress_sn_);
    read_progress();
    progress_valid_ = true;
  } catch (...) {
    close_listener(services);
    throw;
  }
  listening_ = true;
  listener_owner_ = services;
}

void OrvaneOperations::services_stopped(const CameraServices *services) {
  Vexlor::MutexLock lock(database_lock_);
  if (listener_owner_ == services) {
    stop_listening();
    subscribers_.clear();
    listener_owner_ = nullptr;
  }
}

void OrvaneOperations::unsubscribe(VX_CLIENT_HANDLE client, CameraServices *services) {
  if (subscribers_.empty()) {
    logger_print(__FILE__, __LINE__, "Found subscribed == 0");
    return;
  }
  if (subscribers_.erase(client) == 0 || !subscribers_.empty())
    return;
  logger_print(__FILE__, __LINE__, "Begin GVCP Listener session shutdown for %s", address_.c_str());
  close_listener(services);
}

void OrvaneOperations::close_listener(CameraServices *services) {
  stop_listening();
  // Waits until the session is gone: a subscription right after this one
  // makes a new connection, which writes its request.
  GvcpListenerMessage<Vexlor::SyncMessage> stop(Json::Value(), services->connection_address(), true);
  // With no WebSocket thread the session has gone with the one that stopped.
  const WebSocket::Ref web_socket = WebSocket::find_instance();
  if (!web_socket)
    return;
  try {
    stop.send(web_socket.get());
  } catch (const Vexlor::Exception &exception) {
    // The WebSocket thread has stopped: its sessions are no longer served.
    logger_print(__FILE__, __LINE__, "Could not close the listener of %s: %s", address_.c_str(),
                 exception.str().c_str());
  }
}
