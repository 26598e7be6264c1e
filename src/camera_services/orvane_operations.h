// SPDX-License-Identifier: MIT
// The camera series' register database: register caches, readers, merges and memory formulas.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera_services/camera_operations.h"
#include "camera_services/sensor_operations.h"
#include "camera_services/setup_rules.h"
#include "thread/counted.h"

class CallbackRequest;
class CameraServices;
struct CameraNotice;
struct DownloadStart;

// The caches mirror groups of the camera's registers; each reader rebuilds one
// cached record from its cache, each merge marks in another copy of a record
// what differs from the cached one. A register may sit in several caches, each
// with its own copy.
//
// Construction and destruction run on the thread that acquires or releases the
// database; everything else on the camera's service thread.
class OrvaneOperations : public CameraOperations {
public:
  // Takes ownership of `sensor`; throws Vexlor::Exception when it is null.
  OrvaneOperations(std::unique_ptr<SensorOperations> sensor, uint32_t handle,
                   const std::string &address);
  ~OrvaneOperations() override = default;

  // Getters: capture settings, camera information and playback settings come
  // from their caches while the listener channel keeps those current (the
  // camera has a subscriber and its listener is open), else from a fresh load; download settings and the command state
  // are loaded every time. A failed load leaves the host's record unwritten.
  // Camera information from a strings reply that is not complete or leaves a
  // register out is handed out with Err in its overall flag word.
  void get_capture_settings(VX_CAPTURE_SETTINGS *settings, const std::string &address) override;
  void get_camera_information(VX_CAMERA_INFORMATION *information,
                              const std::string &address) override;
  void get_download_settings(VX_DOWNLOAD_SETTINGS *settings, const std::string &address) override;
  void get_playback_settings(VX_PLAYBACK_SETTINGS *settings, const std::string &address) override;
  void get_command(VX_COMMAND *command, const std::string &address) override;

  // Set-ups: each checks the items the record marks Set, sends the accepted
  // ones to the camera in one store request, reads the settings back and
  // rebuilds the flag words from the camera's statuses and the read-back. A
  // set-up that sent stores reads back from the camera, subscribed or not,
  // since no cache holds the stores before the camera's notice of them. A
  // refused host value gets Err, is logged and never sent. A failed load,
  // exchange or read-back throws, with the record's flags as they stand.
  //
  // While the camera has subscribers, every load of a group's cache made by
  // a getter, a set-up or a download start rebuilds the group's record at
  // once, and a record that changed is posted to the subscribers as the
  // event the camera's notice of that change would have raised; the notice,
  // arriving later, then finds nothing new. So a change is reported once,
  // whichever of the load and the notice comes first, and a notice that the
  // load's newer "sn" makes the capture cache drop loses nothing.
  void setup_capture(VX_CAPTURE_SETTINGS *settings, const std::string &address) override;
  void setup_download(VX_DOWNLOAD_SETTINGS *settings, const std::string &address) override;
  void setup_playback(VX_PLAYBACK_SETTINGS *settings, const std::string &address) override;
  void command(VX_COMMAND *command, const std::string &address) override;

  // The 0xC294 code of the last download format the camera confirmed; 1 until
  // one is. Service thread only.
  uint32_t download_format_code() const { return download_format_code_; }

  // Download streams (orvane_download_stream.cpp). A synchronous read with
  // status 0 is handed to the download session (open); one that comes back
  // from the session, which marks it and closes itself as needed, is passed
  // on. A download session's start notice starts the camera's download and
  // goes back with the range's end frame. A read refused before any session
  // held it comes back with STREAM_ABORTED. Throws Vexlor::LogicError "Wrong
  // protocol id: %s" for a read of another channel.
  void handle_stream(Vexlor::Message *message) override;
  void open_download_stream(Vexlor::Message *message);
  // Asks the camera to start sending the recording; false (and logged) when
  // it cannot or will not, or when `start` was called off before the camera
  // would have been asked. Also loads the download range, whose end frame
  // the session then closes after.
  bool start_download(const std::string &address, const DownloadStart *start = nullptr);

  // Subscriptions, counted per client. The first opens the listener channel
  // and reloads the caches, and only then is the client counted; one that
  // fails leaves the channel closed again. Each posts the current state. The
  // last unsubscription closes the channel and waits until it is gone.
  void subscribe(CameraServices *services, _Subscription *subscription) override;
  // A notice: checked whole (a malformed one throws and changes nothing),
  // applied, and the groups that changed posted as events. The end of the
  // listener channel (`stop`): the caches are no longer kept current.
  void handle_notification(CameraServices *services, _GvcpListenerMessage *notice) override;
  void services_stopped(const CameraServices *services) override;

  using Events = std::vector<std::unique_ptr<CallbackRequest>>;
  // The current state as events 3, 5, 6 and 4, every item that is not 0
  // marked Chg, and event 10 in state 4 or 8. Throws Vexlor::RuntimeError
  // when there is no memory for one of the first four.
  Events state_events();
  // Writes a notice's registers to the caches that hold them and returns an
  // event for each group whose record changed: 3, 5, 4, 6, 10 in this order.
  // A group whose record cannot be rebuilt is logged and left out.
  Events apply_notice(const CameraNotice &notice);

  // Readers: each rebuilds one cached record from its cache. The capture
  // reader throws Vexlor::LogicError for an empty ROI or a zero read-out
  // factor, leaving the items before the failing one rebuilt.
  void read_capture_settings();
  void parse_camera_information();
  void read_download_settings();
  void read_playback_settings();
  // Counters follow a state of 2 or 4 from its second reading on, state 8 at once.
  void read_progress();
  void read_command_state();

  // Merges: each item of `other` that differs from the cached record (value
  // or a read-only companion) takes the cached item and gets Chg, with its
  // group word and the overall word.
  void merge_capture_settings(VX_CAPTURE_SETTINGS &other) const;
  void merge_download_settings(VX_DOWNLOAD_SETTINGS &other) const;
  void merge_playback_settings(VX_PLAYBACK_SETTINGS &other) const;
  void merge_progress(VX_PROGRESS &other) const;
  void merge_command(VX_COMMAND &other) const;

  // Memory formulas, in qw (16 bytes), for the ROI and bit mode of the
  // capture cache. They throw Vexlor::LogicError for an empty ROI.
  uint32_t frame_qw();
  // Frames that fit in `length` qw (in KRN mode: the frame capacity).
  uint32_t frames_for_length(uint32_t length);
  // The session length that holds `frames`, whole units of 2^24 qw; a length
  // beyond 32 bits reads as 0xFFFFFFFF, more than any camera memory.
  uint32_t length_for_frames(uint32_t frames);

  // Whether sequence number `a` is newer than `b`, 8 bits wrapping.
  static bool sequence_after(uint8_t a, uint8_t b);
  // Whether `a` is `b` or newer.
  static bool sequence_current(uint8_t a, uint8_t b) { return a == b || sequence_after(a, b); }

  // The caches and cached records, for the service thread.
  RegisterMap &capture_registers() { return capture_registers_; }
  RegisterMap &download_registers() { return download_registers_; }
  RegisterMap &playback_registers() { return playback_registers_; }
  RegisterMap &progress_registers() { return progress_registers_; }
  RegisterMap &command_registers() { return command_registers_; }
  StringMap &info_strings() { return info_strings_; }
  const VX_CAPTURE_SETTINGS &cached_capture() const { return cached_capture_; }
  const VX_CAMERA_INFORMATION &cached_info() const { return cached_info_; }
  const VX_DOWNLOAD_SETTINGS &cached_download() const { return cached_download_; }
  const VX_PLAYBACK_SETTINGS &cached_playback() const { return cached_playback_; }
  const VX_PROGRESS &cached_progress() const { return cached_progress_; }
  const VX_COMMAND &cached_command() const { return cached_command_; }
  uint32_t supported_formats() const { return supported_formats_; }
  uint8_t capture_sn() const { return capture_sn_; }
  // The camera handle and address string the database was made for.
  uint32_t handle() const { return handle_; }
  const std::string &address() const { return address_; }

private:
  // A cached value, 0 when absent. Readers and checks never add names: a name
  // in a cache is asked for by every later load of it.
  static uint32_t value(const RegisterMap &regs, const char *name);

  // A getter of a record that the caches keep current while the listener
  // channel is open: `reload` loads and reads it only when needed (or
  // `fresh`), and returns whether the camera confirmed every value; an
  // unconfirmed record is never kept as valid. Returns that outcome (true
  // when nothing was reloaded). Holds the database lock across the exchange.
  template <typename Record, typename Reload>
  bool get_cached(bool &valid, const Record &cached, Record *out, bool fresh, Reload &&reload);

  // The change events that loads found while the camera had subscribers, and
  // the service thread that posts the camera's events. Declared first in an
  // operation, so that its destructor posts them at the operation's end with
  // no lock held; also when the operation fails, since the records changed.
  struct LoadChanges {
    LoadChanges();
    LoadChanges(const LoadChanges &) = delete;
    LoadChanges &operator=(const LoadChanges &) = delete;
    ~LoadChanges();
    Vexlor::CountedRef<CameraServices> poster;
    Events events;
  };
  // The groups whose caches getters and set-ups load.
  enum class Group { capture, download, playback, command };
  // After a load of `group`'s cache: while the camera has subscribers,
  // rebuilds the group's record and keeps its event in `changes` when it
  // changed; otherwise rebuilds it only when `always`. Throws what the
  // group's reader throws.
  void reread(LoadChanges &changes, Group group, bool always) VX_REQUIRES(database_lock_);
  template <typename Record>
  void reread(LoadChanges &changes, int code, const char *name, Record &cached,
              void (OrvaneOperations::*read)(), void (OrvaneOperations::*merge)(Record &) const,
              bool always) VX_REQUIRES(database_lock_);
  // The getters, with the changes of the operation that reads; `fresh` asks
  // the camera even while the cache is current.
  void read_capture(LoadChanges &changes, VX_CAPTURE_SETTINGS *settings, const std::string &address,
                    bool fresh);
  void read_download(LoadChanges &changes, VX_DOWNLOAD_SETTINGS *settings, const std::string &address);
  void read_playback(LoadChanges &changes, VX_PLAYBACK_SETTINGS *settings, const std::string &address,
                     bool fresh);
  void read_command(LoadChanges &changes, VX_COMMAND *command, const std::string &address);

  // The capture set-up's validators, one per group: each queues the accepted
  // Set items of its group and refuses the rest.
  void queue_geometry_settings(VX_CAPTURE_SETTINGS &settings);
  void queue_timing_settings(VX_CAPTURE_SETTINGS &settings);
  void queue_exposure_setting(VX_CAPTURE_SETTINGS &settings);
  // The confirmations of the set-ups; capture's also rebuilds the group words.
  static void check_capture_status(VX_CAPTURE_SETTINGS &settings,
                                   const VX_CAPTURE_SETTINGS &read_back,
                                   const StoreResults &results);
  static void check_download_status(VX_DOWNLOAD_SETTINGS &settings,
                                    const VX_DOWNLOAD_SETTINGS &read_back,
                                    const StoreResults &results);
  static void check_playback_status(VX_PLAYBACK_SETTINGS &settings,
                                    const VX_PLAYBACK_SETTINGS &read_back,
                                    const StoreResults &results);
  static void check_command_status(VX_COMMAND &command, const VX_COMMAND &read_back,
                                   const StoreResults &results);

  std::unique_ptr<CallbackRequest> event(int code, void *record) const;
  template <typename Record>
  void add_state_event(Events &events, int code, const char *name, int (*init)(Record *, int),
                       void (OrvaneOperations::*merge)(Record &) const);
  // Rebuilds `cached` with `read` and adds an event of its record as it was,
  // marked where the new one differs: only when it does, if so asked.
  template <typename Record>
  void add_changed_event(Events &events, int code, const char *name, Record &cached,
                         void (OrvaneOperations::*read)(), void (OrvaneOperations::*merge)(Record &) const,
                         bool only_if_changed = true);
  void start_listening(CameraServices *services) VX_REQUIRES(database_lock_);
  void unsubscribe(VX_CLIENT_HANDLE client, CameraServices *services);
  void close_listener(CameraServices *services);
  void listener_ended();
  void stop_listening();

  RegisterMap capture_registers_;
  uint8_t capture_sn_ = 0;
  RegisterMap download_registers_;
  uint8_t download_sn_ = 0;
  RegisterMap playback_registers_;
  uint8_t playback_sn_ = 0;
  RegisterMap progress_registers_; // loaded by subscriptions, refreshed by notices
  uint8_t progress_sn_ = 0;
  RegisterMap command_registers_;
  uint8_t command_sn_ = 0;
  StringMap info_strings_;
  uint8_t info_sn_ = 0;

  const uint32_t handle_;      // copied into the events this database posts
  const std::string address_;  // the camera address string
  const std::unique_ptr<SensorOperations> sensor_;
  uint32_t last_state_ = 0;    // camera state (0xE854) of the previous progress reading

  // The stores the last set-up queued: the plain list that every set-up uses,
  // and the capture writes sent between 0xC24C = 1 and 0xC24C = 0.
  StoreList plain_stores_;
  StoreList bracketed_stores_;
  uint32_t download_format_code_ = 1;

  uint32_t download_end_frame_ = 0; // of the download started last
  // The generation of the listener session opened last (0: none yet); the
  // end of an earlier one is not this session's. Service thread only.
  uint32_t listener_generation_ = 0;
  // The service thread that opened the listener last, whose subscribers
  // subscribers_ counts, and which posts the changes that loads find.
  CameraServices *listener_owner_ VX_GUARDED_BY(database_lock_) = nullptr;
};
