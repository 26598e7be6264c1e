// SPDX-License-Identifier: MIT
// The discovery thread: the database of cameras seen, and their found and lost events.
#include "discovery/discovery_protocol.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>

#include "api_interface/handle_exports.h"
#include "callback/callback_request.h"
#include "callback/callback_subsystem.h"
#include "common/camera_handle.h"
#include "discovery/camera_vetting.h"
#include "discovery/discovery_message.h"
#include "discovery/discovery_rx_tx.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "websocket/web_socket.h"

namespace {

constexpr int COUNTDOWN = 3;             // ticks without an acknowledgement before "lost"
constexpr int MAX_CALLBACK_REQUESTS = 10; // events out before new cameras wait
constexpr int POSTPONED = 5;             // acknowledgements until an unopenable camera is tried again
constexpr int BANNED = -1;

const char HANDLER[] = "DiscoveryProtocol::handle_discovery_message";

// How long discovery's own open of a camera may take: a camera that has not
// answered its probe by then is treated as one that failed it. A camera that
// answers takes a few milliseconds.
constexpr std::chrono::seconds OPEN_BOUND{5};

} // namespace

DiscoveryProtocol::DiscoveryProtocol(CallbackSubsystem *callback_subsystem)
    : Vexlor::Thread(true) {
  logger_print(__FILE__, __LINE__, "Create/start DiscoveryProtocol");
  if (VX_register(&client_, nullptr, nullptr) != 0)
    logger_print(__FILE__, __LINE__, "Could not register as an API client");
  else if (client_ == nullptr)
    logger_print(__FILE__, __LINE__, "Could not register as an API client (null handle)");
  try {
    rx_tx_ = std::make_unique<DiscoveryRxTx>(this);
  } catch (...) {
    // The thread never ran; the ticks already posted go with it.
    if (client_ != nullptr)
      VX_unregister(client_);
    throw;
  }
  // Taken only now, when nothing can fail any more: a failed construction
  // must not let go of the owner's first reference while it is being built.
  owner_ = CallbackSubsystem::Ref(callback_subsystem);
  // Last: what the ticker and the receive thread posted meanwhile waits here.
  start();
}

DiscoveryProtocol::~DiscoveryProtocol() {
  logger_print(__FILE__, __LINE__, "Shutdown/delete DiscoveryProtocol");
  rx_tx_.reset();
  drain();
  halt_and_join();
  if (client_ != nullptr)
    VX_unregister(client_);
}

void DiscoveryProtocol::drain() {
  {
    Vexlor::MutexLock lock(stop_lock_);
    stopping_ = true;
  }
  // Ends the open under way without waiting on its camera, and refuses every
  // later one: the thread is then free to take the events back.
  open_bound_.stop();
  Vexlor::MutexLock lock(stop_lock_);
  stop_changed_.wait(lock, [this]() VX_REQUIRES(stop_lock_) { return callback_requests_out_ == 0; });
}

void DiscoveryProtocol::handle_message(Vexlor::Message *message) {
  if (message->type == Vexlor::Message::HALT) {
    for (const auto &entry : database_)
      release(entry.second.handle);
    database_.clear();
    if (message->owner == this)
      delete message;
    else
      message->forward();
  } else if (auto *acknowledgement = dynamic_cast<DiscoveryMessage *>(message)) {
    if (client_ != nullptr)
      handle_discovery_message(*acknowledgement);
    else
      logger_print(__FILE__, __LINE__, "No client handle?");
    delete message;
  } else if (auto *event = dynamic_cast<CallbackRequest *>(message)) {
    handle_returned_event(event);
  } else if (dynamic_cast<DiscoveryTick *>(message) != nullptr) {
    handle_tick();
    delete message;
  } else {
    logger_print(__FILE__, __LINE__, "Unrecognized message type\n");
    message->forward();
  }
}

void DiscoveryProtocol::handle_discovery_message(const DiscoveryMessage &message) {
  char addr_buffer[INET_ADDRSTRLEN] = "";
  if (inet_ntop(AF_INET, &message.sender.sin_addr, addr_buffer, sizeof addr_buffer) == nullptr) {
    logger_print(__FILE__, __LINE__, "Could not convert IP address as expected: 0x%08X",
                 static_cast<unsigned>(message.sender.sin_addr.s_addr));
    return;
  }
  const std::string name = addr_buffer;
  const auto known = database_.find(name);
  if (known != database_.end()) {
    known->second.countdown = COUNTDOWN;
    return;
  }
  const auto lost = lost_out_.find(name);
  if (lost != lost_out_.end()) {
    // Back before the host has been told that it was lost: its found event
    // would overtake the lost one, which goes through the WebSocket thread.
    if (!lost->second)
      logger_print(__FILE__, __LINE__,
                   "Ignoring camera %s discovery (its camera-lost event is still out)", name.c_str());
    lost->second = true;
    return;
  }
  bool stopping;
  bool throttled;
  {
    Vexlor::MutexLock lock(stop_lock_);
    stopping = stopping_;
    throttled = callback_requests_out_ >= MAX_CALLBACK_REQUESTS;
  }
  if (stopping)
    return;
  if (throttled) {
    logger_print(__FILE__, __LINE__,
                 "Ignoring camera %s discovery (too many callback requests out)", name.c_str());
    return;
  }
  const auto no_fly_cam = no_fly_list_.find(name);
  if (no_fly_cam != no_fly_list_.end()) {
    if (no_fly_cam->second.countdown == BANNED || message.received < no_fly_cam->second.since ||
        --no_fly_cam->second.countdown > 0)
      return;
    no_fly_list_.erase(no_fly_cam);
  }
  vet_and_open(name, message);
}

void DiscoveryProtocol::vet_and_open(const std::string &name, const DiscoveryMessage &message) {
  if (!Vexlor::is_vexlor_manufacturer(Vexlor::field_text(message.datagram, Vexlor::MANUFACTURER_NAME))) {
    logger_print(__FILE__, __LINE__, "%s: %s is not a Vexlor camera", HANDLER, name.c_str());
    no_fly_list_[name] = {BANNED, {}};
    return;
  }
  const std::string temp_str = Vexlor::field_text(message.datagram, Vexlor::DEVICE_VERSION);
  if (!Vexlor::is_supported_version(Vexlor::parse_device_version(temp_str))) {
    logger_print(__FILE__, __LINE__, "%s: Camera %s is the wrong version %s", HANDLER, name.c_str(),
                 temp_str.c_str());
    no_fly_list_[name] = {BANNED, {}};
    return;
  }
  auto *record = static_cast<VX_CAMERA_INFORMATION *>(std::malloc(sizeof(VX_CAMERA_INFORMATION)));
  if (record == nullptr) {
    logger_print(__FILE__, __LINE__, "Could not get memory for camera info");
    return;
  }
  VX_camera_information_init(record, sizeof(VX_CAMERA_INFORMATION));

  if (!open_bound_.begin(OPEN_BOUND)) {
    // Stopping.
    std::free(record);
    return;
  }
  VX_CAMERA_HANDLE handle = nullptr;
  const int opened = get_handle_by_name(client_, &handle, name.c_str(), &open_bound_);
  // Ended by the bound or the stop, whichever wait it was in.
  const bool ended =
      open_bound_.ended() || OpenBound::Clock::now() >= open_bound_.deadline();
  open_bound_.finish();
  if (opened != 0) {
    logger_print(__FILE__, __LINE__,
                 "Could not get handle for camera %s (conditionally add to no-fly list)", name.c_str());
    no_fly_list_[name] = {POSTPONED, ended ? std::chrono::steady_clock::now()
                                           : std::chrono::steady_clock::time_point()};
    std::free(record);
    return;
  }
  Vexlor::copy_camera_information(message.datagram, *record);

  DATABASE_ENTRY db_ent{handle_to_address(handle), COUNTDOWN};
  database_[name] = db_ent;
  auto *event = new CallbackRequest;
  event->event = VX_EVENT_CAMERA_FOUND;
  event->camera = db_ent.handle;
  event->data = record;
  event->owner = this;
  if (!count_event_out()) {
    // Stopping: the HALT releases the handle with the database.
    delete event;
    return;
  }
  owner_->post(event);
}

void DiscoveryProtocol::handle_tick() {
  {
    Vexlor::MutexLock lock(stop_lock_);
    // Stopping: the HALT releases every handle still listed.
    if (stopping_)
      return;
  }
  for (auto entry = database_.begin(); entry != database_.end();) {
    if (--entry->second.countdown > 0) {
      ++entry;
      continue;
    }
    auto *event = new CallbackRequest;
    event->event = VX_EVENT_CAMERA_LOST;
    event->camera = entry->second.handle;
    event->address = entry->first;
    CallbackSubsystem::add_to_route(*event, owner_, event->route_hold);
    event->owner = this;
    const std::string name = entry->first;
    entry = database_.erase(entry);
    if (!count_event_out()) {
      event_not_posted(event);
      continue;
    }
    lost_out_.emplace(name, false);
    try {
      WebSocket::get_instance()->post(event);
    } catch (const Vexlor::Exception &error) {
      // Without a WebSocket thread there is no connection to close: the
      // event goes on to the callback thread, and comes back as any other.
      logger_print(__FILE__, __LINE__, "%s", error.str().c_str());
      event->forward();
    }
  }
}

bool DiscoveryProtocol::count_event_out() {
  Vexlor::MutexLock lock(stop_lock_);
  if (stopping_)
    return false;
  ++callback_requests_out_;
  return true;
}

void DiscoveryProtocol::count_event_back() {
  Vexlor::MutexLock lock(stop_lock_);
  --callback_requests_out_;
  stop_changed_.notify_all();
  if (callback_requests_out_ < 0)
    throw Vexlor::LogicError(__FILE__, __LINE__, "callback message count goes negative");
}

void DiscoveryProtocol::event_not_posted(CallbackRequest *event) {
  if (event->event == VX_EVENT_CAMERA_LOST)
    release(event->camera);
  delete event;
}

void DiscoveryProtocol::handle_returned_event(CallbackRequest *event) {
  if (event->event == VX_EVENT_CAMERA_LOST) {
    lost_out_.erase(event->address);
    release(event->camera);
  }
  delete event;
  count_event_back();
}

void DiscoveryProtocol::release(uint32_t handle) {
  VX_release_handle(client_, address_to_handle(handle));
}
