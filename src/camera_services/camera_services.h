// SPDX-License-Identifier: MIT
// The service thread of one camera: its requests and notices, one at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "thread/counted.h"
#include "thread/thread.h"
#include "vexlor/vexlor.h"

class CameraOperations;
class CallbackRequest;
class OpenBound;

// Every request that needs the camera (settings and commands, subscriptions,
// download starts, synchronous download reads) and every notice the camera
// sends arrives here as a message and is carried out against the camera's
// register database, which this thread holds from construction to destruction.
//
// One object serves every handle on the camera; the handle registry counts the
// handles in it and stops it with the last release.
//
// Lifetime (see the threading model in thread/thread.h). The thread is stopped
// at the last release; the object's memory lives until its last counted
// reference is gone. References are held by the handle registry (until the
// thread has been stopped and joined, so the last one never goes on this
// thread), by each request export while its request runs, by each event this
// thread posted until it comes back, and by whatever later channel work holds
// the camera (listener sessions, stream reads, download start notices). A
// reopen of the camera makes a new object; a stopped one never runs again.
class CameraServices : public Vexlor::Thread, public Vexlor::Counted<CameraServices> {
public:
  using Ref = Vexlor::CountedRef<CameraServices>;

  // A new service thread: starts the thread, makes sure the WebSocket thread
  // exists and acquires the camera's register database (which probes the
  // camera and may wait for another probe of the same address). Throws
  // Vexlor::RuntimeError "No database for camera %s" when none can be had; the
  // thread has then ended. With `bound`, the acquire is bounded by it (see
  // OpenBound). Not on a camera service thread.
  static Ref open(const std::string &address, uint32_t handle, OpenBound *bound = nullptr);

  // Stops the thread and releases the register database, which first forgets
  // this thread's listener and subscribers: another service thread of the
  // camera (an open race's loser) may share it. The HALT goes in first, so
  // that later requests are refused ("Message received after HALT"); the
  // requests queued before it are still answered, but never wait on the
  // camera: when one is under way, or starts before the thread has ended, the
  // camera's control connection is closed, so that its exchange fails with
  // status 2, and every exchange of this thread from then on fails at once.
  // With no request under way the connection stays. Must not run on this thread.
  void stop();
  // At the last release of the camera, after stop: asks the WebSocket thread
  // to close the camera's listener and download sessions, without waiting for
  // that; live-view and playback connections stay. Thread safe.
  void close_released_sessions() const;

  // A counted reference on this object in a form that code without this
  // class's header can keep (the listener channel). Thread safe.
  std::shared_ptr<void> hold();

  // The camera address string: the name the first opener gave. Thread safe.
  const std::string &address() const { return camera_address_; }
  // The camera handle: the camera's IPv4 address in network byte order. Thread safe.
  uint32_t handle() const { return handle_; }
  // The camera's dotted address, from the handle: the key of its connections,
  // and where they connect to. Thread safe.
  const std::string &connection_address() const { return connection_address_; }

  // The handle count, kept by the handle exports, only ever under api_mutex
  // (the camera services do not see that lock).
  void add_reference() { ++ref_count_; }
  // Returns the count left.
  int32_t drop_reference() { return --ref_count_; }

  // Whether the exchanges of the service thread running on the calling thread
  // must fail at once, since its stop closed the camera's control connection
  // (see stop); null on any other thread. The flag outlives every exchange of
  // that thread. Thread safe.
  static const std::atomic<bool> *exchanges_closed_here();

  // Forwarders to the register database, on this thread only (from the settings
  // messages): each passes the record and the camera's connection address on.
  void get_capture_settings(VX_CAPTURE_SETTINGS *record);
  void get_camera_information(VX_CAMERA_INFORMATION *record);
  void setup_capture(VX_CAPTURE_SETTINGS *record);
  void get_download_settings(VX_DOWNLOAD_SETTINGS *record);
  void setup_download(VX_DOWNLOAD_SETTINGS *record);
  void get_playback_settings(VX_PLAYBACK_SETTINGS *record);
  void setup_playback(VX_PLAYBACK_SETTINGS *record);
  void get_command(VX_COMMAND *record);
  void command(VX_COMMAND *record);

  // Posts an event of this camera to the callback thread, with this object as
  // its owner and a counted reference on it until the event comes back. With
  // no callback thread nobody could receive it: it is freed, and no callback
  // thread is started for it. Thread safe.
  void post_event(CallbackRequest *event);

  // Takes returning events at once, on the thread that returns them; every other
  // message is queued as by Vexlor::Thread. Thread safe.
  void post(Vexlor::Message *message) override;

  // On this thread only: carries out one message (see camera_services.cpp).
  void handle_message(Vexlor::Message *message) override;

private:
  friend class Vexlor::Counted<CameraServices>;
  class RequestUnderWay;

  CameraServices(const std::string &address, uint32_t handle, OpenBound *bound);
  // By the last reference only, once stopped.
  ~CameraServices() override;

  // Runs `work` for a message that must be answered: any exception is logged after
  // `format` (one %s: the exception's text) and gives the message status 2.
  // Returns whether `work` completed.
  template <typename Work>
  bool guarded(Vexlor::Message *message, const char *format, Work &&work);
  // Deletes a returned event and drops its reference.
  void event_returned(CallbackRequest *event);
  // Asks the WebSocket thread to close the camera's control connection, once;
  // from then on this thread's exchanges fail at once. Thread safe.
  void close_control_connection();

  int32_t ref_count_ = 1; // under api_mutex
  std::string camera_address_;
  const uint32_t handle_;
  const std::string connection_address_;
  CameraOperations *operations_ = nullptr;
  // The stop's HALT is in, a request is being carried out, and the control
  // connection has been closed under this thread: see stop. Each is set by
  // one side and read by the other, the stopping thread and the worker.
  std::atomic<bool> halting_{false};
  std::atomic<bool> request_under_way_{false};
  std::atomic<bool> exchanges_closed_{false};
};
