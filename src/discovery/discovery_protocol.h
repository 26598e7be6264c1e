// SPDX-License-Identifier: MIT
// The discovery thread: the database of cameras seen, and their found and lost events.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "callback/callback_subsystem.h"
#include "camera_services/open_bound.h"
#include "thread/mutex.h"
#include "thread/thread.h"
#include "vexlor/vexlor.h"

class CallbackRequest;
class DiscoveryMessage;
class DiscoveryRxTx;

// Turns discovery acknowledgements into camera events. A new camera is vetted
// (maker, firmware), opened through the library's own exports with the
// thread's own client, entered in the database and reported found (event 1,
// to the callback thread); a camera without an acknowledgement for three
// ticks is reported lost (event 2, through the WebSocket thread, which closes
// its connections first). Each event comes back here after delivery; the
// handle of a lost camera is released then, so that the callbacks still see
// it open.
//
// Created by the callback thread's constructor, last, and deleted by its
// destructor after the callback thread has stopped. Everything below runs on
// the discovery thread except construction and destruction; the exports it
// calls take the API lock, so it holds no lock of its own across them.
//
// A camera is opened under a bound of its own (OpenBound): one that has not
// answered its probe by then is treated as one that failed it (postponed),
// and discovery goes on with the others. A camera whose lost event is still
// out is not vetted again before the event is back, so that the host sees
// its events in the order they happened.
//
// Stopping never waits on a camera: the destructor ends the open under way
// (see OpenBound), waits until every event it posted has come back, and only
// then stops the thread, which releases the handles still listed.
class DiscoveryProtocol : public Vexlor::Thread {
public:
  // Registers the thread's client and starts the receive thread and the
  // ticker. Throws RuntimeError when the receive thread cannot be made, with
  // the client unregistered again and nothing left running.
  explicit DiscoveryProtocol(CallbackSubsystem *callback_subsystem);
  ~DiscoveryProtocol() override;

  // The client the thread registered for itself, null if that failed.
  // Thread safe: it does not change after construction.
  VX_CLIENT_HANDLE client() const { return client_; }

  // Discovery thread only.
  void handle_message(Vexlor::Message *message) override;

private:
  struct DATABASE_ENTRY {
    uint32_t handle; // the camera handle's address, in network byte order
    int countdown;   // ticks left before the camera is declared lost
  };

  void handle_discovery_message(const DiscoveryMessage &message);
  // Vetting steps 5 to 10 for a camera not yet known.
  void vet_and_open(const std::string &name, const DiscoveryMessage &message);
  void handle_tick();
  void handle_returned_event(CallbackRequest *event);
  // Counts an event out unless the thread is stopping; false when it is.
  bool count_event_out();
  // Counts back an event that came back or was never posted, and wakes the
  // drain that waits for the last one.
  void count_event_back();
  void event_not_posted(CallbackRequest *event);
  void release(uint32_t handle);
  // The destructor's part: ends the open under way and waits for the events out.
  void drain();

  // A reference on the owner, where the camera-found events go and the routes
  // of the camera-lost events lead; the owner deletes this thread before it
  // lets go of its own memory.
  CallbackSubsystem::Ref owner_;
  std::unique_ptr<DiscoveryRxTx> rx_tx_;
  VX_CLIENT_HANDLE client_ = nullptr;
  // Discovery thread only.
  std::unordered_map<std::string, DATABASE_ENTRY> database_;
  struct NO_FLY_ENTRY {
    int countdown; // acknowledgements until the camera is tried again, or BANNED
    // After an open ended at its bound: the acknowledgements that came while
    // it ran do not count, so that a device answering each command many times
    // cannot hold discovery again at once.
    std::chrono::steady_clock::time_point since;
  };
  std::unordered_map<std::string, NO_FLY_ENTRY> no_fly_list_;
  // Cameras whose lost event is out; true once an acknowledgement was ignored.
  std::unordered_map<std::string, bool> lost_out_;
  // Discovery's open; stopped by the destructor.
  OpenBound open_bound_;

  // Shared by the discovery thread and the destructor.
  Vexlor::Mutex stop_lock_;
  Vexlor::ConditionVariable stop_changed_;
  int callback_requests_out_ VX_GUARDED_BY(stop_lock_) = 0;
  bool stopping_ VX_GUARDED_BY(stop_lock_) = false; // no new event
};
