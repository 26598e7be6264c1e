// SPDX-License-Identifier: MIT
// The service thread of one camera: its requests and notices, one at a time.
#pragma once

#include <cstdint>
#include <string>

#include "api_interface/client_registry.h"
#include "thread/mutex.h"
#include "thread/thread.h"
#include "vexlor/vexlor.h"

class CameraOperations;
class CallbackRequest;

// Every request that needs the camera (settings and commands, subscriptions,
// download reads) and every notice the camera sends arrives here as a message and
// is carried out against the camera's register database, which this thread holds
// from construction to destruction.
//
// One object serves every handle on the camera; the handle registry counts the
// handles in it and destroys it with the last release.
//
// Lifetime. Events this thread posts come back to it once delivered. They may come
// back after the last handle was released, and the release may run on the callback
// thread itself (inside a host callback), so the release never waits for them:
// `destroy` stops the thread and releases the database at once, and the object's
// memory is freed by whichever comes last, `destroy` or the last returning event.
class CameraServices : public Vexlor::Thread {
public:
  // Starts the thread, makes sure the WebSocket thread exists and acquires the
  // camera's register database (which probes the camera and may wait for another
  // camera's probe). Throws Vexlor::RuntimeError "No database for camera %s" when
  // none can be had; the thread has then ended. Not on a camera service thread.
  CameraServices(const std::string &address, uint32_t handle);

  // Stops the thread (requests queued before are still answered), releases the
  // register database and frees the object, at once or when the last event it
  // posted comes back. Must not run on this thread. The camera's connections stay.
  static void destroy(CameraServices *services);

  // The camera address string: the name the first opener gave. Thread safe.
  const std::string &address() const { return camera_address_; }
  // The camera handle: the camera's IPv4 address in network byte order. Thread safe.
  uint32_t handle() const { return handle_; }

  // The handle count, kept by the handle exports under api_mutex.
  void add_reference() VX_REQUIRES(api_mutex) { ++ref_count_; }
  // Returns the count left.
  int32_t drop_reference() VX_REQUIRES(api_mutex) { return --ref_count_; }

  // Forwarders to the register database, on this thread only (from the settings
  // messages): each passes the record and the camera address string on.
  void get_capture_settings(VX_CAPTURE_SETTINGS *record);
  void get_camera_information(VX_CAMERA_INFORMATION *record);
  void setup_capture(VX_CAPTURE_SETTINGS *record);
  void get_download_settings(VX_DOWNLOAD_SETTINGS *record);
  void setup_download(VX_DOWNLOAD_SETTINGS *record);
  void get_playback_settings(VX_PLAYBACK_SETTINGS *record);
  void setup_playback(VX_PLAYBACK_SETTINGS *record);
  void get_command(VX_COMMAND *record);
  void command(VX_COMMAND *record);

  // Posts an event of this camera to the callback thread, with this thread as its
  // owner, and counts it until it comes back. Thread safe, but never after destroy:
  // the camera's events come from its own notices and subscriptions, on this thread.
  void post_event(CallbackRequest *event);

  // Takes returning events at once, on the thread that returns them; every other
  // message is queued as by Vexlor::Thread. Thread safe.
  void post(Vexlor::Message *message) override;

  // On this thread only: carries out one message (see camera_services.cpp).
  void handle_message(Vexlor::Message *message) override;

private:
  // Freed through destroy or the last returning event only.
  ~CameraServices() override = default;

  // Runs `work` for a message that must be answered: any exception is logged after
  // `format` (one %s: the exception's text) and gives the message status 2.
  // Returns whether `work` completed.
  template <typename Work>
  bool guarded(Vexlor::Message *message, const char *format, Work &&work);
  // Deletes a returned event and, once destroyed and with no event left out,
  // the object.
  void event_returned(CallbackRequest *event);

  int32_t ref_count_ VX_GUARDED_BY(api_mutex) = 1;
  std::string camera_address_;
  const uint32_t handle_;
  CameraOperations *operations_ = nullptr;

  Vexlor::Mutex events_lock_;
  uint32_t events_out_ VX_GUARDED_BY(events_lock_) = 0; // posted and not yet returned
  bool destroyed_ VX_GUARDED_BY(events_lock_) = false;  // destroy has run
};
