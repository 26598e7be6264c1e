// SPDX-License-Identifier: MIT
// The register database of one camera: its probe, the shared registry, loads and stores.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <json/value.h>

#include "camera_services/sensor_operations.h"
#include "thread/mutex.h"
#include "vexlor/vexlor.h"

namespace Vexlor {
class Message;
}
class CameraServices;
class OpenBound;
class _Subscription;
class _GvcpListenerMessage;

// Camera-information registers whose values are text.
using StringMap = std::map<std::string, std::string>;

// The library's view of one camera's registers, with cached copies of the
// public records built from them. One database exists per camera address
// string, shared by every service thread on that address through a
// process-wide registry that counts references. The camera series implements
// the operations (OrvaneOperations).
//
// Threads: acquire and release run on the thread that creates or deletes a
// camera service thread; every other operation runs on the camera's service
// thread. The loads block that thread until the WebSocket thread completes the
// exchange; the library sets no time-out of its own.
class CameraOperations {
public:
  virtual ~CameraOperations() = default;

  CameraOperations(const CameraOperations &) = delete;
  CameraOperations &operator=(const CameraOperations &) = delete;

  // The registered database of `address` with one more reference, or a new
  // one after probing the camera; null when none can be made (every failure
  // is logged; a later acquire probes again). While an address is being
  // probed, a second acquire of it waits for that probe and shares its
  // database (after a failed one it probes afresh); acquires and releases of
  // other addresses go on meanwhile. A camera that never answers therefore
  // holds up only its own openers. With `bound`, neither wait outlasts it
  // (see OpenBound): an ended wait on another acquire's probe returns null
  // and leaves that probe alone. Never throws. Thread safe.
  static CameraOperations *acquire(const std::string &address, uint32_t handle,
                                   OpenBound *bound = nullptr);
  // Wakes every acquire waiting on another's probe, so that one whose bound
  // was stopped gives up. Thread safe.
  static void wake_probe_waiters();
  // What the probe reply of the camera at `address` makes of it: a new
  // database, not registered, or null for a reply that is not complete or a
  // sensor of no known family; throws for a camera in KRN mode and for a reply
  // of the wrong shape. Thread safe.
  static CameraOperations *from_probe_reply(const Json::Value &reply, const std::string &address,
                                            uint32_t handle);
  // Drops one reference; the last one unregisters and deletes the database.
  // A database not in the registry, and null, are left alone. Thread safe.
  static void release(CameraOperations *database);

  // The operations of the camera's service thread; `address` is the camera's
  // connection address (dotted, from its handle), which names its connections.
  // Failures are exceptions.
  virtual void get_capture_settings(VX_CAPTURE_SETTINGS *settings, const std::string &address) = 0;
  virtual void get_camera_information(VX_CAMERA_INFORMATION *information,
                                      const std::string &address) = 0;
  virtual void setup_capture(VX_CAPTURE_SETTINGS *settings, const std::string &address) = 0;
  virtual void get_download_settings(VX_DOWNLOAD_SETTINGS *settings,
                                     const std::string &address) = 0;
  virtual void setup_download(VX_DOWNLOAD_SETTINGS *settings, const std::string &address) = 0;
  virtual void get_playback_settings(VX_PLAYBACK_SETTINGS *settings,
                                     const std::string &address) = 0;
  virtual void setup_playback(VX_PLAYBACK_SETTINGS *settings, const std::string &address) = 0;
  virtual void get_command(VX_COMMAND *command, const std::string &address) = 0;
  virtual void command(VX_COMMAND *command, const std::string &address) = 0;
  // Takes over a stream read or a download-session notice and forwards it when done.
  virtual void handle_stream(Vexlor::Message *message) = 0;
  virtual void subscribe(CameraServices *services, _Subscription *subscription) = 0;
  virtual void handle_notification(CameraServices *services, _GvcpListenerMessage *notice) = 0;
  // Forgets what `services`, a service thread that has stopped, leaves in the
  // database: the listener it opened, with its subscribers (the session no
  // longer reports to anyone, not even its own end). A later service thread
  // of the camera may share the database; it then opens a listener of its
  // own. On the thread that stopped `services`, before it releases the
  // database.
  virtual void services_stopped(const CameraServices *services) = 0;

  // Reads every register of `map` from the camera into it, and the reply's
  // "sn" through `sn` when that is not null. The reply must name each register
  // asked for exactly once; otherwise, and for a reply that is not complete,
  // Vexlor::RuntimeError "Bad JSON response: missing or extra fields in
  // response". A failed exchange (no reply, or one that did not parse) throws
  // Vexlor::RuntimeError naming the camera; a reply of the wrong shape throws
  // a standard exception. Any failure leaves `map` and `*sn` as they were.
  // Service thread only.
  static void load_registers(RegisterMap &map, const std::string &address, uint8_t *sn);
  // The same for text registers. Elements the reply leaves out keep their
  // old text, and a reply that is not complete changes nothing; only a failed
  // exchange or a malformed reply throws. Returns whether the reply was
  // complete and named every register of `map`: otherwise some of its texts
  // are not the camera's current ones. Service thread only.
  static bool load_strings(StringMap &map, const std::string &address, uint8_t *sn);

  // What a load reply does to a cache, without the exchange; the string form
  // returns what load_strings returns. Thread safe on objects of the caller's own.
  static void apply_register_reply(RegisterMap &map, const Json::Value &reply, uint8_t *sn);
  static bool apply_string_reply(StringMap &map, const Json::Value &reply, uint8_t *sn);

  // result[name] = 0 for each register the store reply accepted ("Complete"),
  // else 4 (the Err flag). Thread safe on objects of the caller's own.
  static void parse_store_response(std::map<std::string, uint32_t> &result,
                                   const Json::Value &reply);

  // A load request for the names of `map`, in map order.
  template <typename Map> static Json::Value load_request(const Map &map) {
    Json::Value request(Json::objectValue);
    request["action"] = "load";
    Json::Value &fields = request["fields"] = Json::Value(Json::arrayValue);
    for (const auto &entry : map)
      fields.append(entry.first);
    return request;
  }

  // Sends `request` to the control channel of the camera at `address` (its
  // connection address: dotted, so that no name is resolved on the WebSocket
  // thread, and the key that a camera-lost event closes) and waits. Returns the
  // parsed reply (an object or an array), or null when the exchange failed
  // (no reply, or one that did not parse, or no WebSocket thread: the exchange
  // finds it and never makes it, see thread/thread.h); then `failure`, when
  // given, is set to why the connection failed (empty when that is not known).
  // Service thread, or the probing thread.
  static Json::Value exchange(const Json::Value &request, const std::string &address,
                              std::string *failure = nullptr);

  // A register value as the camera writes it: unsigned with base detection
  // ("0x" hexadecimal, leading 0 octal, else decimal); past 32 bits or
  // negative, 0xFFFFFFFF.
  static uint32_t parse_register_value(const std::string &text);

  // Zeroes the record and writes version 1.0; returns 0.
  static int progress_init(VX_PROGRESS *progress);

protected:
  CameraOperations();

  uint32_t supported_formats_ = 0; // VX_FORMAT_* mask, set by the series
  // The clients subscribed to the camera, each counted once.
  std::set<VX_CLIENT_HANDLE> subscribers_;
  // The listener channel is open and keeps the caches current: while it is
  // not, every read asks the camera.
  bool listening_ = false;

  // Serialises the cached getters and the subscription changes, across their
  // exchanges with the camera; those find the WebSocket thread and never make
  // it (see the lock order in thread/thread.h).
  Vexlor::Mutex database_lock_;

  // The cached records and whether each may be handed out without asking the
  // camera. Service thread only.
  bool info_valid_ = false;
  VX_CAMERA_INFORMATION cached_info_;
  bool capture_valid_ = false;
  VX_CAPTURE_SETTINGS cached_capture_;
  bool download_valid_ = false;
  VX_DOWNLOAD_SETTINGS cached_download_;
  bool playback_valid_ = false;
  VX_PLAYBACK_SETTINGS cached_playback_;
  bool progress_valid_ = false;
  VX_PROGRESS cached_progress_;
  bool command_valid_ = false;
  VX_COMMAND cached_command_;

private:
  // Probes the camera and builds its database (see from_probe_reply); a
  // failed exchange throws. With `bound`, the probe ends at its deadline or
  // stop, as a failed exchange.
  static CameraOperations *probe(const std::string &address, uint32_t handle, OpenBound *bound);
  // The probe's exchange under `bound`: null when it failed or was ended,
  // with why in `failure`, as exchange.
  static Json::Value bounded_exchange(const Json::Value &request, const std::string &address,
                                      OpenBound &bound, std::string *failure);
  // The exchange of a load: its reply, or Vexlor::RuntimeError naming the
  // camera when there is none.
  static Json::Value load_exchange(const Json::Value &request, const std::string &address);

  // Held for look-ups and count changes only, never across a probe.
  static Vexlor::Mutex registry_lock_;
  static Vexlor::ConditionVariable &probe_ended_; // a process object, like the registry
  // By address; null while that address is being probed. A process object
  // (thread/process_objects.h): service threads may still release at process exit.
  static std::map<std::string, CameraOperations *> *const registry_
      VX_PT_GUARDED_BY(registry_lock_);

  uint32_t ref_count_ VX_GUARDED_BY(registry_lock_) = 0;
};
